/*
 * Pins down the text rules that turn a generator's answer or a task description into a title,
 * using tables of inputs and expected results. Cleaning an answer yields no value when no text is
 * left, whereas the local fallback then gives "Untitled". The last test covers how the titler
 * setting is matched.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/task_titles_local.h"

namespace {

using commands::task_titles::clean_generated_task_title;
using commands::task_titles::local_fallback_task_title;
using commands::task_titles::normalized_task_titler;

TEST(CleanGeneratedTaskTitle, KeepsTheFirstNonBlankLineMadeFitForATitle) {
    const std::string long_line(90, 'a');
    // The 77-character cut ends on the first of the two spaces, which is trimmed before the dots
    // go on: 76 letters plus "..." make 79 characters.
    const std::string cut_with_space = std::string(76, 'b') + "  tail of the line that goes on";
    struct Case {
        std::string input;
        std::optional<std::string> want;
    };
    // Leading heading and bullet marks go as one run that a space ends, so "#-dash" loses both
    // marks while "# - heading" keeps its dash. Only the first non-blank line counts: when it
    // cleans to nothing, as a bare pair of quotes does, the second line is not tried. 80 letters
    // pass whole; 90 become 77 plus "...".
    const Case cases[] = {
        {"## Fix login redirect", "Fix login redirect"},
        {"\n  \r\n  Ship it\nsecond line", "Ship it"},
        {"- [ ] Check the export", "Check the export"},
        {"* [x][x] done item", "done item"},
        {"[ ][x][X] mixed boxes", "mixed boxes"},
        {"\"Quoted title.\"", "Quoted title."},
        {"`'\"Nested quotes\"'`", "Nested quotes"},
        {"# - heading then dash", "- heading then dash"},
        {"#-dash right after hash", "dash right after hash"},
        {"Label: keeps its colon", "Label: keeps its colon"},
        {"tab\there", "tabhere"},
        {"delete\x7f char", "delete char"},
        {"Überprüfung der Ausgabe", "Überprüfung der Ausgabe"},
        {long_line, std::string(77, 'a') + "..."},
        {cut_with_space, std::string(76, 'b') + "..."},
        {std::string(80, 'c'), std::string(80, 'c')},
        {"", std::nullopt},
        {"   \n\t\n", std::nullopt},
        {"###", std::nullopt},
        {"\"\"\n real title on line two", std::nullopt},
        {"\x01\x02", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_generated_task_title(c.input), c.want) << c.input;
}

TEST(CleanGeneratedTaskTitle, CutsByCharactersNotBytes) {
    std::string wide;
    for (int i = 0; i < 50; ++i) wide += "é";  // 100 bytes, 50 characters
    std::string many;
    for (int i = 0; i < 90; ++i) many += "é";
    std::string want;
    for (int i = 0; i < 77; ++i) want += "é";
    // Over 80 bytes but under 77 characters: nothing is cut, yet the ellipsis is added.
    EXPECT_EQ(clean_generated_task_title(wide), wide + "...");
    // Ninety two-byte characters are 180 bytes; a cut after 77 bytes would split the 39th one and
    // leave broken UTF-8.
    EXPECT_EQ(clean_generated_task_title(many), want + "...");
}

TEST(LocalFallbackTaskTitle, SkipsImagesAndBlankLinesElseUntitled) {
    struct Case {
        std::string description;
        std::string want;
    };
    // An image that is not closed counts as plain text and becomes the title.
    const Case cases[] = {
        {"# Fix login redirect\nmore text", "Fix login redirect"},
        {"![shot](images/a.png)\n- [ ] Check the export", "Check the export"},
        {"<img src=\"a.png\">\r\nSecond line", "Second line"},
        {"\n\n   \n", "Untitled"},
        {"![a](b.png)\n<img src=x>\n###\n", "Untitled"},
        {"", "Untitled"},
        {"![not closed](x\nreal", "![not closed](x"},
    };
    for (const auto& c : cases) EXPECT_EQ(local_fallback_task_title(c.description), c.want) << c.description;
}

TEST(NormalizedTaskTitler, AcceptsTheTwoTitlersInAnyCase) {
    struct Case {
        std::string setting;
        std::optional<std::string> want;
        std::string want_error;
    };
    // The error repeats the setting trimmed and in lower case, so " Other " is reported as "other"
    // and an empty setting leaves the text ending in a space.
    const Case cases[] = {
        {"codex-spark", "codex-spark", ""},          {"  Local-Fallback \n", "local-fallback", ""},
        {"CODEX-SPARK", "codex-spark", ""},          {" Other ", std::nullopt, "unknown task titler: other"},
        {"", std::nullopt, "unknown task titler: "},
    };
    for (const auto& c : cases) {
        auto got = normalized_task_titler(c.setting);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.setting;
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got.has_value()) << c.setting;
            EXPECT_EQ(got.error(), c.want_error);
        }
    }
}

}  // namespace
