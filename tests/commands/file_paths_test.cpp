/*
 * Follows path text from a user through to what gets opened, and checks where it is refused on the
 * way. Files and local folders end at the app handle, whose fake records each opening; a folder on
 * a remote host ends in a started editor process instead. Most tests are tables of inputs and
 * wanted results, and the two path tables mark a wanted error with a leading exclamation mark. The
 * last tests cover the text helpers for app names, command lines and required values.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_handle_fake.h"
#include "commands/file_paths.h"
#include "commands/process_command.h"
#include "data_folder_store.h"
#include "support/temp_dir.h"

namespace {

using commands::FakeAppHandle;
using data_folder_store::read_file;
using data_folder_store::write_file;

// owner_all replaces the whole mode with 0700, so the file counts as executable and can be found
// on PATH.
void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(ResolveOpenableFilePath, AcceptsAbsoluteAndHomePathsOnly) {
    // A fixed HOME makes the expanded path predictable. The test creates none of these files, so
    // resolving works on the text without needing them to exist.
    test_support::ScopedEnv home("HOME", "/home/ada");
    struct Case {
        std::string path;
        std::string want;  // "!" + error text
    };
    // Outer spaces are trimmed, but a control character inside is an error. U+0085 takes two bytes
    // in UTF-8, both above the ASCII range, so a test for low byte values would miss it, while é
    // must still pass. A tilde counts only when a slash follows: ~ alone and ~ada/x are refused.
    const std::vector<Case> cases = {
        {"   ", "!File path is required."},
        {"/tmp/a\tb", "!File path contains unsupported control characters."},
        {"/tmp/a\nb", "!File path contains unsupported control characters."},
        {"/tmp/a\u0085b", "!File path contains unsupported control characters."},
        {"notes/a.md", "!Only absolute paths and ~/ paths can be opened."},
        {"~", "!Only absolute paths and ~/ paths can be opened."},
        {"~ada/x", "!Only absolute paths and ~/ paths can be opened."},
        {"  ~/notes.md  ", "/home/ada/notes.md"},
        {"/tmp/é file.md", "/tmp/é file.md"},
    };
    for (const auto& c : cases) {
        auto got = commands::file_paths::resolve_openable_file_path({c.path});
        if (c.want.starts_with("!")) {
            ASSERT_FALSE(got) << c.path;
            // substr(1) drops the exclamation mark, leaving the exact error text.
            EXPECT_EQ(got.error(), c.want.substr(1)) << c.path;
        } else {
            ASSERT_TRUE(got) << c.path << ": " << got.error();
            EXPECT_EQ(got->string(), c.want);
        }
    }
    // With HOME unset the path is returned with its tilde and no error. This override is destroyed
    // before the outer one, so the two unwind in the right order.
    test_support::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(commands::file_paths::resolve_openable_file_path({"~/notes.md"}).value(), "~/notes.md");
}

TEST(OpenFilePath, HandsExistingFilesAndFoldersToTheOpenerAndRefusesWhatWouldRun) {
    test_support::TempDir dir;
    // HOME is the temporary folder, so that ~/notes.md in the first case names the file written
    // below.
    test_support::ScopedEnv home("HOME", dir.path().string());
    write_file(dir / "notes.md", "# notes");
    std::filesystem::create_directories(dir / "folder");
    write_script(dir / "run.sh", "echo hi\n");
    // Neither launcher file has an execute bit, so their refusal cannot come from the check that
    // stops run.sh. The upper-case name must be caught as well.
    write_file(dir / "app.desktop", "[Desktop Entry]\nExec=true\n");
    write_file(dir / "APP.DESKTOP", "[Desktop Entry]\nExec=true\n");
    // Both links have harmless names and have to be judged by what they point to.
    std::filesystem::create_symlink(dir / "app.desktop", dir / "innocent.txt");
    std::filesystem::create_symlink(dir / "run.sh", dir / "link-to-script");
    // A fifo exists but is neither a file nor a folder, so it gets its own message instead of the
    // one for a missing path.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string want;  // opened path, or "!" + error text
    };
    // The folder is accepted although directories normally carry execute bits, so the executable
    // rule must apply to files alone.
    const std::vector<Case> cases = {
        {" ~/notes.md ", (dir / "notes.md").string()},
        {(dir / "folder").string(), (dir / "folder").string()},
        {(dir / "missing.md").string(), "!File path does not exist."},
        {(dir / "run.sh").string(), "!Executable files cannot be opened."},
        {(dir / "link-to-script").string(), "!Executable files cannot be opened."},
        {(dir / "app.desktop").string(), "!Launcher files cannot be opened."},
        {(dir / "APP.DESKTOP").string(), "!Launcher files cannot be opened."},
        {(dir / "innocent.txt").string(), "!Launcher files cannot be opened."},
        {(dir / "fifo").string(), "!Only files and folders can be opened."},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh handle, so opened() holds nothing from earlier rows.
        FakeAppHandle app(dir.path());
        auto got = commands::file_paths::open_file_path(app, {c.path});
        if (c.want.starts_with("!")) {
            ASSERT_FALSE(got) << c.path;
            EXPECT_EQ(got.error(), c.want.substr(1)) << c.path;
            // A refused path must not reach the opener at all.
            EXPECT_TRUE(app.opened().empty()) << c.path;
        } else {
            ASSERT_TRUE(got) << c.path << ": " << got.error();
            // The empty second field means that no particular app was asked for.
            EXPECT_EQ(app.opened(), (std::vector<FakeAppHandle::Opened>{{c.want, std::nullopt}})) << c.path;
        }
    }

    FakeAppHandle failing(dir.path());
    // An error from the opener itself is passed on word for word.
    failing.fail_open_with = "no application for text/markdown";
    EXPECT_EQ(commands::file_paths::open_file_path(failing, {(dir / "notes.md").string()}).error(),
              "no application for text/markdown");
}

TEST(FolderOpenCommand, BuildsTheOpenerFormLocallyAndTheEditorWithItsRemoteArguments) {
    using commands::OpenerFolderCommand;
    using commands::ProcessCommandSpec;
    struct Case {
        std::string name;
        std::string app;
        std::string folder;
        // No host means a local folder, whereas a host that is present but blank is an error.
        std::optional<std::string_view> host;
        std::optional<std::string_view> remote_path;
        std::optional<commands::FolderOpenCommand> want;
        std::string want_error;
    };
    // Without a host the remote path is ignored. With one, a missing remote path falls back to the
    // folder, but an empty one is an error. A path such as --help becomes ./--help so that the
    // editor cannot read it as an option. The working folder stays the local one in each remote
    // row, and the last field is the command as text, where the plus sign is enough to cause
    // quoting.
    const std::vector<Case> cases = {
        {"default app", "", " /work/app ", std::nullopt, std::nullopt, OpenerFolderCommand{"/work/app", std::nullopt},
         ""},
        {"named app", " code ", "/work/app", std::nullopt, "ignored", OpenerFolderCommand{"/work/app", "code"}, ""},
        {"remote, folder as path", "code", "/work/app", "H", std::nullopt,
         ProcessCommandSpec{"code",
                            {"--remote", "ssh-remote+H", "/work/app"},
                            "/work/app",
                            "code --remote \"ssh-remote+H\" /work/app"},
         ""},
        {"remote path given", "code", "/work/app", " H ", " /srv/my app ",
         ProcessCommandSpec{"code",
                            {"--remote", "ssh-remote+H", "/srv/my app"},
                            "/work/app",
                            "code --remote \"ssh-remote+H\" \"/srv/my app\""},
         ""},
        {"remote path read as an option", "code", "/work/app", "H", "--help",
         ProcessCommandSpec{
             "code", {"--remote", "ssh-remote+H", "./--help"}, "/work/app", "code --remote \"ssh-remote+H\" ./--help"},
         ""},
        {"blank folder", "code", "  ", "H", std::nullopt, std::nullopt, "folder path is required"},
        {"no app for remote", " ", "/work/app", "H", std::nullopt, std::nullopt, "folder open app is required"},
        {"blank host", "code", "/work/app", "  ", std::nullopt, std::nullopt, "remote host is required"},
        {"empty remote path", "code", "/work/app", "H", "", std::nullopt, "remote path is required"},
    };
    for (const auto& c : cases) {
        auto got = commands::build_folder_open_command(c.app, c.folder, c.host, c.remote_path);
        // A row with no wanted command is an error row, and want_error applies instead.
        if (c.want) {
            ASSERT_TRUE(got) << c.name << ": " << got.error();
            EXPECT_EQ(*got, *c.want) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.want_error) << c.name;
        }
    }
}

TEST(OpenFolderWithApp, UsesTheOpenerLocallyWithAbsoluteFolders) {
    test_support::TempDir dir;
    struct Case {
        std::string app;
        std::optional<std::string> want_app;
    };
    // inAppBrowser is treated like an empty name here and goes to the default opener, although
    // configured_project_folder_open_app hands it back unchanged.
    const std::vector<Case> cases = {{"", std::nullopt}, {"inAppBrowser", std::nullopt}, {" code ", "code"}};
    for (const auto& c : cases) {
        FakeAppHandle app(dir.path());
        ASSERT_TRUE(commands::open_folder_with_app(app, c.app, dir.path(), std::nullopt, std::nullopt));
        EXPECT_EQ(app.opened(), (std::vector<FakeAppHandle::Opened>{{dir.path().string(), c.want_app}})) << c.app;
    }

    FakeAppHandle app(dir.path());
    // A relative folder is joined to the current directory: from /w, -rf becomes /w/-rf. The
    // opener then gets a path that cannot pass for an option.
    ASSERT_TRUE(commands::open_folder_with_app(app, "code", "-rf", std::nullopt, std::nullopt));
    ASSERT_EQ(app.opened().size(), 1u);
    EXPECT_EQ(app.opened()[0].path, (std::filesystem::current_path() / "-rf").string());

    {
        test_support::ScopedEnv home("HOME", dir.path().string());
        FakeAppHandle home_app(dir.path());
        // A leading ~/ is expanded from HOME before the folder reaches the opener.
        ASSERT_TRUE(commands::open_folder_with_app(home_app, "code", "~/project", std::nullopt, std::nullopt));
        EXPECT_EQ(home_app.opened()[0].path, (dir / "project").string());
    }

    app.fail_open_with = "cannot open";
    EXPECT_EQ(commands::open_folder_with_app(app, "code", dir.path(), std::nullopt, std::nullopt).error(),
              "cannot open");
    // The handle is still set to fail, so getting this message shows that the blank folder is
    // caught before the opener is called.
    EXPECT_EQ(commands::open_folder_with_app(app, "code", " ", std::nullopt, std::nullopt).error(),
              "folder path is required");
}

TEST(OpenFolderWithApp, StartsTheEditorForARemoteHostWithoutWaiting) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "project");
    // The script writes its folder and arguments to a temporary name and then renames it. The log
    // therefore appears complete, and the loop below cannot read half of it.
    write_script(dir / "bin/fake-editor",
                 "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$EDITOR_LOG.tmp\"\n"
                 "mv \"$EDITOR_LOG.tmp\" \"$EDITOR_LOG\"\n");
    // The old PATH stays behind the new folder because the script still needs mv.
    test_support::ScopedEnv path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
    test_support::ScopedEnv log("EDITOR_LOG", (dir / "editor.log").string());
    FakeAppHandle app(dir.path());

    // With no remote path given, the project folder serves as both the working folder and the last
    // argument.
    ASSERT_TRUE(commands::open_folder_with_app(app, "fake-editor", dir / "project", "build-host", std::nullopt));
    // The call returns without waiting for the editor, so the test polls, for at most 200 steps of
    // 20 ms, about four seconds of sleeping.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir / "editor.log"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(dir / "editor.log"),
              (dir / "project").string() + "\n--remote\nssh-remote+build-host\n" + (dir / "project").string() + "\n");
    // The remote route must not open the folder through the app handle as well.
    EXPECT_TRUE(app.opened().empty());

    // A program that cannot start names itself and the setting that chose it.
    auto missing = commands::open_folder_with_app(app, "no-such-editor-here", dir / "project", "h", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot run `no-such-editor-here`: not found on PATH; set the folder app in Project Settings");
    // The program exists this time and the working folder does not, so the message has to name the
    // folder and not blame PATH.
    auto gone = commands::open_folder_with_app(app, "fake-editor", dir / "gone", "h", std::nullopt);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "cannot run `fake-editor`: working folder " + (dir / "gone").string() + " does not exist");
}

TEST(ConfiguredProjectFolderOpenApp, TrimsAndTreatsBlankAsNone) {
    EXPECT_EQ(commands::configured_project_folder_open_app("  "), std::nullopt);
    EXPECT_EQ(commands::configured_project_folder_open_app(" cursor "), "cursor");
    // The special name is kept at this stage; open_folder_with_app is where it turns into the
    // default opener.
    EXPECT_EQ(commands::configured_project_folder_open_app("inAppBrowser"), "inAppBrowser");
}

TEST(ShellJoin, QuotesWhatIsNotAPlainWord) {
    struct Case {
        std::vector<std::string> args;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{"--cd", "/my dir", ""}, "codex --cd \"/my dir\" "},
        {{"a\"b"}, "codex \"a\\\"b\""},
        {{"it's"}, "codex \"it's\""},
        {{"a\\b\tc\n\r"}, "codex \"a\\\\b\\tc\\n\\r\""},
        {{std::string("x\0y", 3)}, "codex \"x\\0y\""},
        {{"bell\x07", "e\u0301", "caf\u00e9"}, "codex \"bell\\u{7}\" \"e\\u{301}\" \"caf\u00e9\""},
        {{"plain-word_1.2/x:y=z"}, "codex plain-word_1.2/x:y=z"},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::shell_join("codex", c.args), c.want);
    // The label is placed in the error text, and a good value comes back trimmed.
    EXPECT_EQ(commands::required_command_text("Codex path", "  ").error(), "Codex path is required");
    EXPECT_EQ(commands::required_command_text("Codex path", " codex ").value(), "codex");
}

}  // namespace
