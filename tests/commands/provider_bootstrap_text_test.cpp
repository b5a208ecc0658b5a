/*
 * Checks the functions that read a command-line tool's terminal output and decide what to type
 * back. They recognise a ready prompt or a trust question, pull out a session id, and list the
 * writes for submitting a prompt. All are called with plain strings, so no terminal or process is
 * needed, and colour codes and box-drawing characters are placed in the inputs on purpose.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/provider_bootstraps.h"

namespace {

using commands::session_id_from_labeled_output;
using Writes = std::vector<std::string>;

const std::string kUuid = "0199a3f2-7c1e-7d40-9b2a-5c3e8f1a2b3c";

TEST(BootstrapText, StripsCsiSequencesWholeAndOtherEscapesAlone) {
    struct Case {
        std::string in, out;
    };
    // A sequence opened by escape and "[" goes up to its final letter, or to the end of the text
    // when it is cut off, as in "cut". Any other escape loses just its own byte, so the title
    // sequence leaves "]0;title" behind.
    for (const auto& c : std::vector<Case>{
             {"\x1b[1mbold\x1b[0m", "bold"},
             {"a\x1b[38;5;2mb", "ab"},
             {"\x1b]0;title\x07rest", "]0;title\x07rest"},
             {"x\x1b\x1b[31my", "xy"},
             {"cut\x1b[12;3", "cut"},
             {"end\x1b", "end"},
         }) {
        EXPECT_EQ(commands::strip_ansi_sequences(c.in), c.out);
    }
}

TEST(BootstrapText, LoadedWhenTheInputPromptShows) {
    // Either the prompt arrow, here wrapped in colour codes, or the corners of a drawn box count
    // as loaded. An ordinary ">" or "$" does not, since it can appear in loading text.
    EXPECT_TRUE(commands::managed_cli_loaded_from_output("banner\n\x1b[1m\u276F\x1b[0m "));
    EXPECT_TRUE(commands::managed_cli_loaded_from_output("\u256D\u2500\u256E\n\u2570\u2500\u256F"));
    EXPECT_FALSE(commands::managed_cli_loaded_from_output("loading... > $ "));
}

TEST(BootstrapText, TrustQuestionNeedsBothPhrasesAcrossLinesAndColours) {
    // Colours, line breaks, repeated spaces and the no-break space must not split a phrase, and
    // letter case is ignored. The first phrase alone is not enough.
    EXPECT_TRUE(commands::codex_first_load_trust_prompt_from_output(
        "\x1b[1mDo you trust the contents\r\n  of this\u00A0directory?\x1b[0m\nWorking with UNTRUSTED   contents ..."));
    EXPECT_FALSE(commands::codex_first_load_trust_prompt_from_output("Do you trust the contents of this directory?"));
}

TEST(BootstrapText, LabelledSessionIdTable) {
    struct Case {
        const char* name;
        std::string output, label;
        std::optional<std::string> id;
    };
    // The label must be the whole text before the colon, so "session" does not match "Session
    // ID:". The first line with the label settles the result: a bad value there gives no id, even
    // when a good one follows.
    for (const auto& c : std::vector<Case>{
             {"box_line", "\u2502  Session:  " + kUuid + "  \u2502\n", "session", kUuid},
             {"tree_line_claude", "  \u2514 Session ID: " + kUuid + "\r\n", "session id", kUuid},
             {"colours_and_quotes", "\x1b[2mSession\x1b[0m: \"" + kUuid + "\"", "session", kUuid},
             {"carriage_returns_split", "junk\rSession: " + kUuid + "\rmore", "session", kUuid},
             {"first_match_decides", "Session: short\nSession: " + kUuid + "\n", "session", std::nullopt},
             {"too_short", "Session: 0123456789abcde\n", "session", std::nullopt},
             {"not_hex", "Session: 0199a3f2-7c1e-7d40-9b2a-5c3e8f1a2bzz\n", "session", std::nullopt},
             {"other_label", "Session ID: " + kUuid + "\n", "session", std::nullopt},
             {"no_value", "Session:\n", "session", std::nullopt},
             {"nothing", "no ids here", "session id", std::nullopt},
         }) {
        EXPECT_EQ(session_id_from_labeled_output(c.output, c.label), c.id) << c.name;
    }
}

TEST(BootstrapText, OmpIdOnlyInsideSessionInfo) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> id;
    };
    // The search opens at the "Session Info" line and closes at "Provider". In the first row the
    // id made of f's stands before the section and is passed over.
    for (const auto& c : std::vector<Case>{
             {"section", "ID: ffffffffffffffffff\nSession Info\r\n  File: x\n  ID: " + kUuid + "\nProvider\n", kUuid},
             {"session_id_label", "session info\nSession ID: '" + kUuid + "'\n", kUuid},
             {"before_section_ignored", "ID: " + kUuid + "\n", std::nullopt},
             {"provider_ends_search", "Session Info\nProvider\nID: " + kUuid + "\n", std::nullopt},
             {"bad_value_decides", "Session Info\nID: nope\nSession ID: " + kUuid + "\n", std::nullopt},
         }) {
        EXPECT_EQ(commands::omp_session_id_from_output(c.output), c.id) << c.name;
    }
}

TEST(BootstrapText, WritesOfSubmitAndTimeout) {
    // The prompt is sent unchanged, spaces included, and the carriage return that submits it is a
    // separate write. On a discovery timeout, claude gets an escape key first.
    EXPECT_EQ(commands::provider_prompt_submit_writes(" fix it "), (Writes{" fix it ", "\r"}));
    EXPECT_EQ(commands::provider_session_discovery_timeout_writes("claude", "p"), (Writes{"\x1b", "p", "\r"}));
    EXPECT_EQ(commands::provider_session_discovery_timeout_writes("codex", "p"), (Writes{"p", "\r"}));
    EXPECT_EQ(commands::provider_session_discovery_timeout_writes("omp", "p"), (Writes{"p", "\r"}));
}

TEST(BootstrapText, ShellProgramsAreRecognisedByName) {
    // Only the last part of the path is compared, so a shell is recognised with or without its
    // folder.
    EXPECT_TRUE(commands::is_shell_program("/bin/bash"));
    EXPECT_TRUE(commands::is_shell_program("zsh"));
    EXPECT_FALSE(commands::is_shell_program("codex"));
    EXPECT_FALSE(commands::is_shell_program("/usr/local/bin/claude"));
}

}  // namespace
