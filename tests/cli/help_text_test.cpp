/*
 * Rebuilds the whole usage text from a table of indents and line texts and compares it with
 * cli::kHelpText, so a change to the help has to be made in the table and in the two expected
 * counts as well.
 */
#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The usage text as lines of (leading spaces, text); agents and people parse it by eye and by
// script, so every space counts.
struct Line {
    int indent;
    std::string_view text;
};

// Rows stand in output order, and the indents keep the option columns aligned. Long names start at
// column 8, which is where they land after a four-space indent and a short form such as "-t, ".
// Descriptions start at column 26: 8 plus the 18 characters of "--project <ID>" and its padding.
// An option too long for that, such as "--conversation-id <ID>", which would end at column 30, has
// its description on a row of its own with indent 26.
constexpr Line kLines[] = {
    {0, "kestrovan \u2014 update a Kestrovan task from the command line"},
    {0, ""},
    {0, "Task reads/writes go straight to the app's database, so they work with no port,"},
    {0, "no token, and whether or not the desktop app is running."},
    {0, ""},
    {0, "USAGE:"},
    {4, "kestrovan state <STATE> [-m <MESSAGE>] [OPTIONS]"},
    {4, "kestrovan message <TEXT> [-s <STATE>] [OPTIONS]"},
    {4, "kestrovan get [OPTIONS]"},
    {4, "kestrovan list [--project <ID>] [OPTIONS]"},
    {4, "kestrovan create <TITLE> [--project <ID>] [--parent <ID>] [OPTIONS]"},
    {4, "kestrovan codex [--todo <ID>] [--prompt <TEXT>] [OPTIONS]"},
    {4, "kestrovan claude [--todo <ID>] [--prompt <TEXT>] [OPTIONS]"},
    {0, ""},
    {0, "COMMANDS:"},
    {4, "state      Set the task state, optionally with a message"},
    {4, "message    Leave a message on the task, optionally changing state"},
    {4, "get        Print the task and its messages"},
    {4, "list       List tasks, optionally for one project"},
    {4, "create     Create a task, optionally under a parent task"},
    {4, "codex      Start Codex CLI for a task (needs the running app)"},
    {4, "claude     Start Claude Code CLI for a task (needs the running app)"},
    {0, ""},
    {0, "OPTIONS:"},
    {4, "-t, --todo <ID>       Task display id (e.g. K-7) or numeric id."},
    {26, "Defaults to $KESTROVAN_TODO_DISPLAY_ID / $KESTROVAN_TODO_ID."},
    {8, "--project <ID>    Numeric project id for list/create. Defaults to selected project."},
    {8, "--parent <ID>     Parent task display id or numeric id for create."},
    {4, "-d, --description <TEXT>"},
    {26, "Task description Markdown for create."},
    {8, "--position <N>    Insert position for create."},
    {8, "--prompt <TEXT>   Extra instructions for codex/claude."},
    {4, "-m, --message <TEXT>  Message text (for the state command)."},
    {4, "-s, --state <STATE>   State to set (for the message command)."},
    {8, "--sender-name <N> Display name for the update. Defaults to \"Agent CLI\"."},
    {8, "--conversation-id <ID>"},
    {26, "Provider/Kestrovan conversation id for message threading."},
    {8, "--port <PORT>     Override the codex/claude control port (auto-discovered otherwise)."},
    {8, "--token <TOKEN>   Override the codex/claude control token (auto-discovered otherwise)."},
    {26, "--port/--token are ignored by state/message/get/list/create."},
    {0, ""},
    {0, "ENVIRONMENT:"},
    {4, "KESTROVAN_DB          Explicit path to the SQLite database file."},
    {4, "KESTROVAN_DATA_DIR    Directory holding the database (overrides the default app-data dir)."},
    {0, ""},
    {0, "STATES:"},
    {4, "Icebox, To Do, Doing, Blocked, Delegated, Waiting,"},
    {4, "Ready to Test, Needs Feedback, Done, Archived"},
};

TEST(HelpText, IsTheUsageTextByteForByte) {
    std::string want;
    for (const auto& line : kLines) {
        // The row {4, "kestrovan get [OPTIONS]"} becomes 4 + 23 + 1 = 28 bytes. An empty row adds
        // just its newline, and the last row gets one too, so the text must end in a newline.
        want += std::string(static_cast<std::size_t>(line.indent), ' ');
        want += line.text;
        want += '\n';
    }
    // The size pins every run of spaces inside the lines as well.
    ASSERT_EQ(std::size(kLines), 48U);
    // Counts bytes of the table's text, not of the program's, so a slip in the table shows up
    // apart from a changed help text. The dash in the first row takes three bytes in UTF-8.
    EXPECT_EQ(want.size(), 2459U);
    EXPECT_EQ(cli::kHelpText, want);
}

}  // namespace
