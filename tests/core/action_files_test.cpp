/*
 * Exercises project action scripts on disk: parsing their header comments, then listing, sorting,
 * naming, creating and deleting the files. Parsing tests pass strings straight in, while file
 * tests build a folder in a TempDir, call the functions on it and compare summaries, paths or
 * exact error texts. Parsed headers feed the summaries, and the listing orders those summaries by
 * the last-run times handed in, so a parsing change can also show up in the listing tests. Many
 * tests loop over a table of cases, so a new rule usually means a new row.
 */
#include "core/worktrees/action_files.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace core::actions;

// Binary mode keeps "\r\n" and invalid UTF-8 bytes exactly as given. The stream closes on return,
// so the content is on disk before the next call reads it. The parent folder must already exist,
// because ofstream does not create it.
void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

using test_support::read_file;

std::string lines(size_t count, std::string_view line) {
    std::string s;
    for (size_t i = 0; i < count; ++i) (s += line) += '\n';
    return s;
}

// Keeps the order of the input, so comparing the names checks both which actions are present and
// how they are sorted.
std::vector<std::string> file_names(const std::vector<ProjectActionSummary>& actions) {
    std::vector<std::string> names;
    for (const auto& a : actions) names.push_back(a.file_name);
    return names;
}

// The optionals separate two outcomes: nullopt means no matching line was found, while an empty
// string means the line was there with nothing after the colon.
TEST(ActionHeader, ReadsTitleDescriptionAndIconLines) {
    struct Case {
        std::string content;
        std::optional<std::string> title;
        std::optional<std::string> description = std::nullopt;
        std::optional<std::string> icon = std::nullopt;
    };
    const Case cases[] = {
        {"#title: Build", "Build"},
        {"#  title:  Build  ", "Build"},
        {"#title:Build", "Build"},
        {"# Title: Build", std::nullopt},
        {"## title: Build", std::nullopt},
        {"# titles: Build", std::nullopt},
        {"title: Build", std::nullopt},
        {"   \t# title: Indented", "Indented"},
        {"\u00a0\u3000# title: Unicode blanks", "Unicode blanks"},
        {"# title: Windows\r\n# description: lines\r\n", "Windows", "lines"},
        {"# title:", ""},
        {"# title: First\n# title: Second", "Second"},
        {"#!/usr/bin/env bash\nset -e\n\n# title: After code\necho hi\n# description: Late", "After code", "Late"},
        {"# icon: Rocket", std::nullopt, std::nullopt, "Rocket"},
        {"# icon:", std::nullopt, std::nullopt, ""},
        {lines(39, "echo x") + "# title: Line 40", "Line 40"},
        {lines(40, "echo x") + "# title: Line 41", std::nullopt},
        {lines(40, "") + "# title: After blank lines", std::nullopt},
    };
    // A line that fails to match is ordinary script text, so even the rejected rows must leave the
    // arguments empty and report no validation error.
    for (const auto& c : cases) {
        const ActionHeader header = parse_action_header(c.content);
        EXPECT_EQ(header.title, c.title) << c.content;
        EXPECT_EQ(header.description, c.description) << c.content;
        EXPECT_EQ(header.icon, c.icon) << c.content;
        EXPECT_TRUE(header.arguments.empty()) << c.content;
        EXPECT_FALSE(header.validation_error) << c.content;
    }
}

// An argument reads as name, kind, an optional requirement word, then an optional quoted label and
// choices. Each row expects either a parsed value or an error text, and leaving want empty selects
// the error branch below.
TEST(ActionHeader, ArgumentGrammar) {
    struct Case {
        std::string_view text;
        std::optional<ProjectActionArgument> want;
        std::string_view error = {};
    };
    // Blanks end the choices list, so "choices=dev, prod" yields just "dev". In "choices=a,,b,
    // choices=c" the empty entries are dropped and the first list wins, giving a and b. A missing
    // or unclosed label falls back to the name, but an explicit "" stays empty. The third word has
    // to be a requirement if it is present at all, which is why a label or choices in that place
    // is an error rather than being accepted as optional.
    const Case cases[] = {
        {R"(env choice required "Target env" choices=dev, prod)",
         ProjectActionArgument{"env", "choice", true, "Target env", {"dev"}}},
        {"flag boolean", ProjectActionArgument{"flag", "boolean", false, "flag", {}}},
        {"  name string optional  ", ProjectActionArgument{"name", "string", false, "name", {}}},
        {R"(x string optional "Unclosed)", ProjectActionArgument{"x", "string", false, "x", {}}},
        {R"(x string required "")", ProjectActionArgument{"x", "string", true, "", {}}},
        {"mode choice optional choices=a,,b, choices=c",
         ProjectActionArgument{"mode", "choice", false, "mode", {"a", "b"}}},
        {"mode choice optional choices=", ProjectActionArgument{"mode", "choice", false, "mode", {}}},
        {"mode string optional xchoices=a", ProjectActionArgument{"mode", "string", false, "mode", {}}},
        {"env\u3000string", ProjectActionArgument{"env", "string", false, "env", {}}},
        {"", std::nullopt, "action arg is missing a name"},
        {"env", std::nullopt, "action arg is missing a kind"},
        {"env text", std::nullopt, "unknown action arg kind: text"},
        {"env String", std::nullopt, "unknown action arg kind: String"},
        {R"(env string "Label")", std::nullopt, R"(unknown action arg requirement: "Label")"},
        {"env string choices=a,b", std::nullopt, "unknown action arg requirement: choices=a,b"},
    };
    // The ASSERT lines leave the test before a result without a value is dereferenced, or before
    // error() is read from a successful one.
    for (const auto& c : cases) {
        const auto got = parse_action_argument(c.text);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            // Failures must also be classed as invalid input, so the error category is checked
            // along with the text.
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_TRUE(got.error().is_invalid_input());
            EXPECT_EQ(got.error().message(), c.error) << c.text;
        }
    }
}

// A bad argument line is skipped without stopping the scan. Here "broken" first sets a
// missing-kind error, then "worse text" replaces it with the unknown-kind one, while the three
// good arguments and the title between them are still collected.
TEST(ActionHeader, ArgumentsAppendInOrderAndTheLastBadOneIsTheError) {
    const ActionHeader header = parse_action_header(
        "#!/usr/bin/env bash\n"
        "# arg: first string\n"
        "# arg: broken\n"
        "# arg: second boolean required\n"
        "# arg: worse text\n"
        "# title: Still read\n"
        "# arg: third choice optional choices=x,y\n");
    // Has to be an ASSERT, since the lines below index up to element 2.
    ASSERT_EQ(header.arguments.size(), 3u);
    EXPECT_EQ(header.arguments[0].name, "first");
    EXPECT_EQ(header.arguments[1].name, "second");
    EXPECT_EQ(header.arguments[2].choices, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(header.validation_error, "unknown action arg kind: text");
    EXPECT_EQ(header.title, "Still read");
}

// Covers how a summary is filled: header values where the file supplies them, and defaults derived
// from the file name where it does not.
TEST(ActionFiles, ScriptActionTakesHeaderValuesOrDefaults) {
    test_support::TempDir dir;
    write_file(dir / "a-b_c.py", "print('no header')\n");
    write_file(dir / "deploy-prod_db.sh",
               "#!/usr/bin/env bash\n# title: Deploy\n# description: Ship it\n# icon: Rocket\n"
               "# arg: target choice required \"Target\" choices=dev,prod\n");
    // The lone byte 0xE9 followed by a newline is not valid UTF-8. The title line before the break
    // therefore does not count, and the check below expects the name-derived title.
    write_file(dir / "latin1.sh", "# title: Caf\xe9\n");
    write_file(dir / "bad-arg.sh", "# arg: x\n");

    // Without a header the title comes from the file name: the extension goes and '-' and '_'
    // become spaces, so "a-b_c.py" gives "a b c". The description defaults to an empty string,
    // while the icon stays unset. Comparing the whole struct also catches a wrong default in the
    // remaining fields.
    const auto plain = script_action_from_path("a-b_c.py", dir / "a-b_c.py", "python");
    EXPECT_EQ(
        plain,
        (ProjectActionSummary{
            "a-b_c.py", (dir / "a-b_c.py").string(), "a b c", "", std::nullopt, false, "python", {}, std::nullopt}));

    const auto full = script_action_from_path("deploy-prod_db.sh", dir / "deploy-prod_db.sh", "shell");
    EXPECT_EQ(full.title, "Deploy");
    EXPECT_EQ(full.description, "Ship it");
    EXPECT_EQ(full.icon, "Rocket");
    // The flag is set because the header itself names an icon; the built-in action further down
    // carries an icon with its bool field false.
    EXPECT_TRUE(full.icon_configured);
    ASSERT_EQ(full.arguments.size(), 1u);
    EXPECT_EQ(full.arguments[0], (ProjectActionArgument{"target", "choice", true, "Target", {"dev", "prod"}}));

    // Not UTF-8, or not readable at all: listed with the name-derived title.
    EXPECT_EQ(script_action_from_path("latin1.sh", dir / "latin1.sh", "shell").title, "latin1");
    // This file is not created, yet the call still returns a summary instead of an error, so a
    // script that vanishes while a folder is being listed does not fail the listing.
    EXPECT_EQ(script_action_from_path("gone-file.sh", dir / "gone-file.sh", "shell").title, "gone file");
    // An invalid argument does not suppress the action. The problem travels in validation_error,
    // which lets a caller show the script and still refuse to run it.
    EXPECT_EQ(script_action_from_path("bad-arg.sh", dir / "bad-arg.sh", "shell").validation_error,
              "action arg is missing a kind");
}

// The header is taken from at most kActionHeaderReadLimit bytes of the file. These cases place
// newlines, invalid bytes and a multi-byte character around that bound to fix what counts when the
// file is longer.
TEST(ActionFiles, HeaderReadStopsAtTheBound) {
    test_support::TempDir dir;
    struct Case {
        std::string name;
        std::string content;
        std::string title;
    };
    const std::string huge_tail = lines(200000, "echo filler");  // a few MiB
    // The cut falls inside a two-byte character; only whole lines before it count.
    std::string split_char = "# title: Kept\n# ";
    // The prefix is 16 bytes long and the characters after it take two bytes each. If the limit is
    // even, a space moves them to odd offsets (17, 19, ...); if it is odd, they stay on even ones.
    // Either way the limit falls between the two bytes of one character. The loop then runs past
    // the limit, so the cut really lands inside that run.
    if (split_char.size() % 2 == kActionHeaderReadLimit % 2) split_char += ' ';
    while (split_char.size() <= kActionHeaderReadLimit + 10) split_char += "\xc3\xa9";
    // The position of the 0xFF byte decides the outcome. In late-invalid.sh it lies beyond the
    // limit, so the title survives; in small-invalid.sh it is within the limit, so the whole
    // header is dropped and the name is used. In one-long-line.sh no newline occurs before the
    // limit, which leaves no complete line to parse.
    const Case cases[] = {
        {"huge.sh", "# title: Huge\n" + huge_tail, "Huge"},
        {"split.sh", split_char + "\n", "Kept"},
        {"late-invalid.sh", "# title: Early\n" + std::string(kActionHeaderReadLimit, 'x') + "\xff\n", "Early"},
        {"one-long-line.sh", std::string(kActionHeaderReadLimit * 2, '#') + "\n# title: Lost\n", "one long line"},
        {"small-invalid.sh", "# title: Early\n\xff\n", "small invalid"},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.content);
        // Checks the size of the text itself, because a correct title alone would not show that
        // the read was bounded.
        EXPECT_LE(read_action_header_text(dir / c.name).size(), kActionHeaderReadLimit) << c.name;
        EXPECT_EQ(script_action_from_path(c.name, dir / c.name, "shell").title, c.title) << c.name;
    }
}

// Listing is a filter: entries that do not qualify are left out silently, and none of them turns
// the call into an error.
TEST(ActionFiles, ListingKeepsOnlyActionFiles) {
    test_support::TempDir dir;
    // The extension match is case-sensitive, so "Deploy.SH" is left out. "sh" has no extension and
    // "x.sh.bak" has the wrong last one, while "py.py" is an ordinary script.
    for (const char* name : {"Deploy.SH", ".hidden.sh", "notes.txt", "a-b_c.py", "build.sh", "x.sh.bak", "sh", "py.py"})
        write_file(dir / name, "");
    // A matching name is not enough, since a folder is skipped. Links are judged by their target:
    // linked.sh leads to a regular file and is listed, dangling.sh leads nowhere and is not.
    fs::create_directory(dir / "folder.sh");
    fs::create_symlink(dir / "build.sh", dir / "linked.sh");
    fs::create_symlink(dir / "nowhere", dir / "dangling.sh");
    // A name that is not valid UTF-8 is left out as well, although its extension matches.
    write_file(dir / std::string("bad\xff.sh"), "");

    // With no recorded runs the built-in action comes first and the rest follow by title, here "a
    // b c", "build", "linked" and "py".
    auto listed = list_actions_in_directory(dir.path(), {});
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(file_names(*listed),
              (std::vector<std::string>{"kestrovan:open-folder", "a-b_c.py", "build.sh", "linked.sh", "py.py"}));
    EXPECT_EQ(listed->at(1).runtime, "python");
    EXPECT_EQ(listed->at(2).runtime, "shell");
    EXPECT_EQ(listed->at(2).path, (dir / "build.sh").string());
}

// A missing folder is a normal state for a project without scripts, so it yields just the built-in
// action. A path that exists but is a regular file is reported as an error carrying the system's
// text.
TEST(ActionFiles, ListingAMissingFolderOrAFile) {
    test_support::TempDir dir;
    auto missing = list_actions_in_directory(dir / "absent", {});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, std::vector<ProjectActionSummary>{native_open_folder_action()});

    write_file(dir / "file", "");
    auto file = list_actions_in_directory(dir / "file", {});
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message(), "cannot read actions directory: Not a directory");
}

// The built-in action has no script behind it, hence the unset path. Its runtime "native" is also
// what the sort tests use to mark it.
TEST(ActionFiles, NativeAction) {
    EXPECT_EQ(native_open_folder_action(), (ProjectActionSummary{"kestrovan:open-folder",
                                                                 std::nullopt,
                                                                 "Open Folder",
                                                                 "Open this project folder.",
                                                                 "Folder",
                                                                 false,
                                                                 "native",
                                                                 {},
                                                                 std::nullopt}));
}

// Fills the fields the ordering tests depend on and leaves the others at their defaults.
ProjectActionSummary titled(std::string file_name, std::string title, std::string runtime = "shell") {
    ProjectActionSummary a;
    a.file_name = std::move(file_name);
    a.title = std::move(title);
    a.runtime = std::move(runtime);
    return a;
}

TEST(ActionFiles, SortOrder) {
    // The two "Beta" entries expose whether ties keep their input order. The lowercase "alpha"
    // exposes byte comparison: 'a' sorts after 'Z', so it lands behind "Zeta".
    const std::vector<ProjectActionSummary> input = {
        titled("z.sh", "Zeta"),  titled("a.sh", "alpha"),
        titled("b1.sh", "Beta"), titled("kestrovan:open-folder", "Open Folder", "native"),
        titled("b2.sh", "Beta"), titled("c.py", "Gamma"),
    };
    struct Case {
        const char* what;
        RecentActionRuns runs;
        std::vector<std::string> want;
    };
    // In the tie case three actions share one run time. The native one leads, then "Beta" precedes
    // "alpha" by byte value; the never-run b1.sh, c.py and z.sh follow by title. In the
    // newest-first case the built-in action drops behind both scripts that have run, but stays
    // ahead of those that have not.
    const Case cases[] = {
        {"no runs: built-in first, then titles by byte, ties in folder order",
         {},
         {"kestrovan:open-folder", "b1.sh", "b2.sh", "c.py", "z.sh", "a.sh"}},
        {"run actions first, newest first",
         {{"z.sh", "2024-01-01T10:00:00+00:00"}, {"c.py", "2024-02-01T10:00:00+00:00"}},
         {"c.py", "z.sh", "kestrovan:open-folder", "b1.sh", "b2.sh", "a.sh"}},
        {"equal run times fall through to native, then title",
         {{"a.sh", "2024-01-01T10:00:00+00:00"},
          {"kestrovan:open-folder", "2024-01-01T10:00:00+00:00"},
          {"b2.sh", "2024-01-01T10:00:00+00:00"}},
         {"kestrovan:open-folder", "b2.sh", "a.sh", "b1.sh", "c.py", "z.sh"}},
        {"runs of files no longer listed change nothing but switch the rule on",
         {{"deleted.sh", "2024-01-01T10:00:00+00:00"}},
         {"kestrovan:open-folder", "b1.sh", "b2.sh", "c.py", "z.sh", "a.sh"}},
    };
    for (const auto& c : cases) {
        // Sorting works in place, so each case needs a fresh copy; otherwise the order of ties
        // would depend on the case before it.
        auto actions = input;
        sort_project_actions(actions, c.runs);
        EXPECT_EQ(file_names(actions), c.want) << c.what;
    }
}

// Checks that the listing hands its run times on to the sort. deploy.sh has run and moves ahead of
// the built-in action, while build.sh has not and stays behind it.
TEST(ActionFiles, ListingPutsRunActionsBeforeTheNeverRunBuiltIn) {
    test_support::TempDir dir;
    write_file(dir / "deploy.sh", "# title: Deploy\n");
    write_file(dir / "build.sh", "# title: Build\n");
    auto listed = list_actions_in_directory(dir.path(), {{"deploy.sh", "2024-05-01T00:00:00+00:00"}});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(file_names(*listed), (std::vector<std::string>{"deploy.sh", "kestrovan:open-folder", "build.sh"}));
}

// Two entry points share these rules: action_file_name demands one given extension, while
// script_action_file_name accepts .sh or .py and also refuses the built-in action.
TEST(ActionFiles, FileNameRules) {
    struct Case {
        std::string_view name;
        std::string_view extension;  // empty: script_action_file_name
        // Holds the trimmed name when ok is true and the error text otherwise.
        std::string_view want;
        bool ok;
    };
    // Some rows fix the order of checks. "../run.sh" also begins with a dot but reports traversal,
    // not a hidden file. The built-in name is matched before trimming, so with a leading space it
    // fails on its extension instead. ".." is refused even inside a name such as "a..b.sh". The
    // explicit length 5 keeps the NUL in its row, since a plain literal would end at "a". The
    // bytes C2 85 encode the control character U+0085, whereas C3 A9 is a letter and is allowed.
    const Case cases[] = {
        {" deploy.sh ", "sh", "deploy.sh", true},
        {"tool.py", "py", "tool.py", true},
        {"  ", "sh", "action file name is required", false},
        {"../x.sh", "sh", "action file name cannot contain path separators or traversal", false},
        {"a/b.sh", "sh", "action file name cannot contain path separators or traversal", false},
        {"a\\b.sh", "sh", "action file name cannot contain path separators or traversal", false},
        {"a..b.sh", "sh", "action file name cannot contain path separators or traversal", false},
        {std::string_view("a\0.sh", 5), "sh", "action file name cannot contain control characters", false},
        {"de\nploy.sh", "sh", "action file name cannot contain control characters", false},
        {"de\tploy.sh", "sh", "action file name cannot contain control characters", false},
        {"de\rploy.sh", "sh", "action file name cannot contain control characters", false},
        {"de\x1bploy.sh", "sh", "action file name cannot contain control characters", false},
        {"de\x7fploy.sh", "sh", "action file name cannot contain control characters", false},
        {"de\xc2\x85ploy.sh", "sh", "action file name cannot contain control characters", false},
        {"d\xc3\xa9ploy.sh", "sh", "d\xc3\xa9ploy.sh", true},
        {"run\n.py", "", "action file name cannot contain control characters", false},
        {".hidden.sh", "sh", "action file name cannot be hidden", false},
        {"build.sh", "py", "action file must use .py", false},
        {"build.SH", "sh", "action file must use .sh", false},
        {"build", "sh", "action file must use .sh", false},
        {"kestrovan:open-folder", "", "native project actions cannot be deleted or edited", false},
        {" kestrovan:open-folder", "", "action file must use .sh or .py", false},
        {"", "", "action file name is required", false},
        {"notes.txt", "", "action file must use .sh or .py", false},
        {" run.py ", "", "run.py", true},
        {"../run.sh", "", "action file name cannot contain path separators or traversal", false},
        {".run.sh", "", "action file name cannot be hidden", false},
    };
    for (const auto& c : cases) {
        const auto got = c.extension.empty() ? script_action_file_name(c.name) : action_file_name(c.name, c.extension);
        if (c.ok) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_TRUE(got.error().is_invalid_input());
            EXPECT_EQ(got.error().message(), c.want) << c.name;
        }
    }
}

// States are trimmed before matching but compared case-sensitively. The error quotes the trimmed
// text, so " Running" is reported as "Running".
TEST(ActionFiles, RunStates) {
    struct Case {
        std::string_view state;
        std::string_view want;
        bool ok;
    };
    const Case cases[] = {
        {"starting", "starting", true},
        {" running ", "running", true},
        {"succeeded", "succeeded", true},
        {"failed", "failed", true},
        {"closed", "closed", true},
        {"done", "unknown action run state: done", false},
        {" Running", "unknown action run state: Running", false},
    };
    for (const auto& c : cases) {
        const auto got = action_run_state(c.state);
        // Once this holds, got has a value exactly when ok is true, which makes the dereference in
        // the next line valid.
        ASSERT_EQ(got.has_value(), c.ok) << c.state;
        EXPECT_EQ(c.ok ? *got : got.error().message(), c.want) << c.state;
    }
}

TEST(ActionFiles, CreateWritesTheTemplate) {
    test_support::TempDir dir;
    const fs::path folder = dir / "deep" / "actions";
    // Neither "deep" nor "actions" exists yet, so creating the file must also create both folders.
    // The name, title and description arrive with blanks around them and are stored trimmed.
    ASSERT_TRUE(create_action_file(folder, " build.sh ", "shell", "  Build  ", "  Compile it ").has_value());
    ASSERT_TRUE(create_action_file(folder, "test.py", "python", "Test", "").has_value());
    EXPECT_EQ(read_file(folder / "build.sh"), "#!/usr/bin/env bash\n# title: Build\n# description: Compile it\n\n");
    // An empty description still gets its header line, including the blank after the colon, so
    // that there is a line to fill in later.
    EXPECT_EQ(read_file(folder / "test.py"), "#!/usr/bin/env python3\n# title: Test\n# description: \n\n");
    struct stat st {};
    ASSERT_EQ(::stat((folder / "build.sh").c_str(), &st), 0);
    // The mask 0111 covers the execute bits of owner, group and others.
    EXPECT_EQ(st.st_mode & 0111, 0u) << "not made executable";

    // What is written reads back as the same header.
    auto listed = list_actions_in_directory(folder, {});
    ASSERT_TRUE(listed.has_value());
    // Index 0 is the built-in action, and "Build" sorts before "Test".
    EXPECT_EQ(listed->at(1).title, "Build");
    EXPECT_EQ(listed->at(1).description, "Compile it");
}

// A line break inside a title would end the comment and turn the rest into a script command. Each
// '\r' and each '\n' becomes one space, so "a\r\nb" is written with two spaces between the
// letters.
TEST(ActionFiles, CreatedTitlesStayOnTheirHeaderLine) {
    test_support::TempDir dir;
    ASSERT_TRUE(create_action_file(dir.path(), "x.sh", "shell", "Build\nrm -rf ~", "a\r\nb").has_value());
    EXPECT_EQ(read_file(dir / "x.sh"), "#!/usr/bin/env bash\n# title: Build rm -rf ~\n# description: a  b\n\n");
}

TEST(ActionFiles, CreateRefusals) {
    test_support::TempDir dir;
    write_file(dir / "exists.sh", "original");
    // The link's target does not exist, so a check that follows links would see a free name and
    // could create the file through the link. The name has to count as taken.
    fs::create_symlink(dir / "target-of-link", dir / "dangling.sh");
    struct Case {
        std::string_view file_name;
        std::string_view runtime;
        std::string_view title;
        std::string_view message;
    };
    const Case cases[] = {
        {"build.sh", "ruby", "T", "unknown action runtime: ruby"},
        {"build.sh", "Shell", "T", "unknown action runtime: Shell"},
        {"build.sh", "python", "T", "action file must use .py"},
        {"../build.sh", "shell", "T", "action file name cannot contain path separators or traversal"},
        {"two\nlines.sh", "shell", "T", "action file name cannot contain control characters"},
        {"build.sh", "shell", "   ", "action title is required"},
        {"exists.sh", "shell", "T", "action already exists: exists.sh"},
        {"dangling.sh", "shell", "T", "action already exists: dangling.sh"},
    };
    // The description is empty in each call and is not a reason for refusal, as the template test
    // shows.
    for (const auto& c : cases) {
        const auto got = create_action_file(dir.path(), c.file_name, c.runtime, c.title, "");
        ASSERT_FALSE(got.has_value()) << c.file_name;
        EXPECT_TRUE(got.error().is_invalid_input());
        EXPECT_EQ(got.error().message(), c.message);
    }
    // A refused call must leave the disk as it was: the existing script is unchanged, nothing was
    // written through the dangling link, and no file appeared under the refused names.
    EXPECT_EQ(read_file(dir / "exists.sh"), "original");
    EXPECT_FALSE(fs::exists(dir / "target-of-link"));
    EXPECT_FALSE(fs::exists(dir / "build.sh"));
    EXPECT_FALSE(fs::exists(dir / "two\nlines.sh"));

    // A regular file stands where a parent folder is needed, so creating the folder fails. The
    // check stops at the fixed prefix because the rest is system text.
    write_file(dir / "blocker", "");
    const auto blocked = create_action_file(dir / "blocker" / "actions", "b.sh", "shell", "T", "");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().message().starts_with("cannot create actions directory: "))
        << blocked.error().message();
}

TEST(ActionFiles, ResolveAndDelete) {
    test_support::TempDir dir;
    write_file(dir / "deploy.sh", "# title: Deploy\n");
    write_file(dir / "notes.txt", "");

    auto path = action_file_path_in_directory(dir.path(), " deploy.sh ");
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_EQ(*path, dir / "deploy.sh");

    struct Case {
        std::string_view name;
        std::string_view message;
    };
    // notes.txt exists on disk but is refused for its extension, so these calls cannot reach files
    // that the listing would leave out.
    const Case cases[] = {
        {"kestrovan:open-folder", "native project actions cannot be deleted or edited"},
        {"missing.sh", "action not found: missing.sh"},
        {"notes.txt", "action file must use .sh or .py"},
        {"../deploy.sh", "action file name cannot contain path separators or traversal"},
    };
    // Resolving and deleting must refuse with the same message, so a caller sees one set of rules
    // for both.
    for (const auto& c : cases) {
        const auto resolved = action_file_path_in_directory(dir.path(), c.name);
        ASSERT_FALSE(resolved.has_value()) << c.name;
        EXPECT_EQ(resolved.error().message(), c.message);
        const auto deleted = delete_action_file(dir.path(), c.name);
        ASSERT_FALSE(deleted.has_value()) << c.name;
        EXPECT_EQ(deleted.error().message(), c.message);
    }

    ASSERT_TRUE(delete_action_file(dir.path(), "deploy.sh").has_value());
    EXPECT_FALSE(fs::exists(dir / "deploy.sh"));
    // Deleting twice is an error, not a silent success.
    const auto again = delete_action_file(dir.path(), "deploy.sh");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "action not found: deploy.sh");
}

TEST(ActionFiles, ProjectActionDirectory) {
    // Gives "~" a known value, so the expected paths do not depend on who runs the test.
    test_support::ScopedEnv home("HOME", "/home/ann");
    struct Case {
        std::string_view actions_directory;
        std::string_view working_directory;
        std::string_view want;
    };
    // An absolute actions directory replaces the working directory. "~/" is expanded at the start
    // of the working directory but not in the actions directory, so "~/x" stays a literal part of
    // the path. A bare "~" as working directory is left unexpanded too.
    const Case cases[] = {
        {"actions", "/work/app", "/work/app/actions"},
        {"actions", "~/code/app", "/home/ann/code/app/actions"},
        {"/srv/shared/actions", "~/code/app", "/srv/shared/actions"},
        {"~/x", "/work/app", "/work/app/~/x"},
        {"tools/actions", "~", "~/tools/actions"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(project_action_directory(c.actions_directory, c.working_directory).string(), c.want)
            << c.actions_directory << " in " << c.working_directory;
}

TEST(ActionFiles, ActionsDirectoryStatusAndCreation) {
    test_support::TempDir dir;
    const fs::path folder = dir / "a" / "actions";
    // Asking for the status must not create the folder; it reports the path with exists set to
    // false.
    const auto before = actions_directory_status(folder);
    EXPECT_EQ(before.path, folder.string());
    EXPECT_FALSE(before.exists);

    auto created = create_actions_directory(folder);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->exists);
    EXPECT_TRUE(create_actions_directory(folder).has_value()) << "an existing folder is fine";

    write_file(dir / "file", "");
    // A regular file at the path does not count as an existing actions directory.
    EXPECT_FALSE(actions_directory_status(dir / "file").exists);
    const auto blocked = create_actions_directory(dir / "file" / "actions");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().message().starts_with("cannot create actions directory " +
                                                      (dir / "file" / "actions").string() + ": "))
        << blocked.error().message();
}

}  // namespace
