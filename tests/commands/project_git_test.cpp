#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/project_git.h"
#include "data_folder_store.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

namespace pg = commands::project_git;
using data_folder_store::read_file;
using data_folder_store::write_file;

// The first line names the shell and the owner gets execute permission; without both, a lookup
// through PATH could not start the file as a program.
void write_script(const std::filesystem::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(GitHubRemoteSummary, ReadsTheThreeGitHubAddressForms) {
    struct Case {
        std::string address;
        std::optional<std::string> want_full_name;
    };
    const std::vector<Case> cases = {
        {"git@github.com:ada/app.git", "ada/app"},
        {"https://github.com/ada/app.git/", "ada/app"},
        {"https://github.com/ada/app//", "ada/app"},
        {"http://github.com/ada/app", "ada/app"},
        {"ssh://git@github.com/ada/app.git", std::nullopt},
        {"https://github.com/ada/app/tree", std::nullopt},
        {"https://github.com/ada", std::nullopt},
        {"https://github.com//app", std::nullopt},
        {"https://GitHub.com/ada/app", std::nullopt},
        {"https://gitlab.com/ada/app", std::nullopt},
        {"/srv/git/app.git", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = pg::github_remote_summary(c.address);
        if (!c.want_full_name) {
            EXPECT_EQ(got, std::nullopt) << c.address;
            continue;
        }
        ASSERT_TRUE(got) << c.address;
        // The page address is rebuilt from the full name, while the remote address is returned as
        // it was given, with its ".git" or trailing slashes.
        EXPECT_EQ(*got, (pg::ProjectGitRepositorySummary{*c.want_full_name, "https://github.com/" + *c.want_full_name,
                                                         c.address}));
    }
    EXPECT_EQ(base::dump_compact(pg::github_remote_summary("git@github.com:a/b")->to_json()),
              R"({"fullName":"a/b","htmlUrl":"https://github.com/a/b","remoteUrl":"git@github.com:a/b"})");
}

TEST(EnsureSuccess, NamesTheLabelAndTheErrorOutputElseTheStandardOutput) {
    struct Case {
        platform::ProcessOutput output;
        std::optional<std::string> want;
    };
    // Success ignores whatever was printed. On failure the error output is trimmed first, so " \n"
    // counts as empty and the message falls back to the trimmed standard output, "out". With both
    // empty, the label and colon still stand, followed by nothing.
    const std::vector<Case> cases = {
        {{{0, 0, false}, "out", "err"}, std::nullopt},
        {{{1, 0, false}, "out", "  fatal: no\n"}, "git push failed: fatal: no"},
        {{{1, 0, false}, " out \n", " \n"}, "git push failed: out"},
        {{{-1, 9, false}, "", ""}, "git push failed: "},
    };
    for (const auto& c : cases) {
        auto got = pg::ensure_success("git push", c.output);
        if (!c.want) {
            EXPECT_TRUE(got);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), *c.want);
        }
    }
}

// A project whose folder is a real git repository, with `git` wrapped and `gh` faked first on
// PATH so every child's arguments and prompt settings can be read back.
class ProjectGit : public data_folder_store::Fixture {
protected:
    // The base setup must run first because it provides the data folder that the paths here are
    // built from. The scripts and git settings are written before any test body starts a child
    // process.
    void SetUp() override {
        Fixture::SetUp();
        tools_ = data_dir() / "tools";
        std::filesystem::create_directories(tools_);
        const char* real_path = std::getenv("PATH");
        // The wrapper notes the prompt setting and the arguments, then hands over to git by
        // absolute path. A plain "git" would find this wrapper again through PATH and never end.
        write_script(tools_ / "git",
                     "echo \"git $GIT_TERMINAL_PROMPT $*\" >> \"$TOOL_LOG\"\nexec /usr/bin/git \"$@\"\n");
        // FAKE_GH chooses a failure with a message, a silent failure, or a create that adds no
        // remote. For "repo create" the third argument is the full name and the sixth the folder
        // after --source, so changing the order of the real arguments breaks the script. Its own
        // git call goes through PATH and thus shows up in the log.
        write_script(tools_ / "gh",
                     "echo \"gh $GH_PROMPT_DISABLED $*\" >> \"$TOOL_LOG\"\n"
                     "case \"$FAKE_GH\" in\n"
                     "  fail) echo 'HTTP 422: name already exists' >&2; exit 1 ;;\n"
                     "  quiet-fail) exit 1 ;;\n"
                     "esac\n"
                     "case \"$1 $2\" in\n"
                     "  'api user') printf ' ada \\r\\n' ;;\n"
                     "  'api user/orgs') if [ -n \"$ORGS_FILE\" ]; then cat \"$ORGS_FILE\"; else printf "
                     "'zeta\\n\\nada\\nacme\\n'; fi ;;\n"
                     "  'repo create') [ \"$FAKE_GH\" = no-remote ] || git -C \"$6\" remote add origin "
                     "\"git@github.com:$3.git\" ;;\n"
                     "esac\n");
        // The tools folder comes first so that its git and gh win over installed ones; the old
        // PATH follows because the scripts still need programs such as cat.
        path_.emplace("PATH", tools_.string() + ":" + (real_path ? real_path : "/usr/bin:/bin"));
        log_.emplace("TOOL_LOG", (data_dir() / "tools.log").string());
        // HOME points at the data folder for two reasons: git reads the .gitconfig written below,
        // which gives commits an author and names the first branch main, and the project path
        // "~/work" expands to the folder made here.
        home_.emplace("HOME", data_dir().string());
        write_file(data_dir() / ".gitconfig",
                   "[user]\n\tname = Ada\n\temail = ada@example.com\n[init]\n\tdefaultBranch = main\n");
        folder_ = data_dir() / "work";
        std::filesystem::create_directories(folder_);
        project_ = add_project("App", "APP", "~/work");
    }

    // Calls git by its absolute path, past the wrapper, so preparation leaves no lines in the tool
    // log. The ASSERT lines end only this helper: after a failure the calling test is marked as
    // failed but runs on.
    void git(const std::vector<std::string>& args, const std::filesystem::path& where) {
        platform::ProcessOptions options;
        options.argv = {"/usr/bin/git", "-C", where.string()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        auto out = platform::run_process(options);
        ASSERT_TRUE(out) << out.error().message();
        ASSERT_TRUE(out->exit.success()) << out->stderr_text;
    }

    // A repository in the project folder whose GitHub origin pushes to a local bare remote.
    void make_repo_with_bare_remote(bool with_commit) {
        git({"init", "--bare", (data_dir() / "remote.git").string()}, data_dir());
        git({"init"}, folder_);
        git({"remote", "add", "origin", "https://github.com/ada/app.git"}, folder_);
        // Only pushes are redirected to the bare repository. Asking for the origin address still
        // gives the GitHub one, so the project is recognised as a GitHub repository while nothing
        // leaves the machine.
        git({"config", "url." + (data_dir() / "remote.git").string() + ".pushInsteadOf",
             "https://github.com/ada/app.git"},
            folder_);
        if (with_commit) {
            write_file(folder_ / "README.md", "hello\n");
            git({"add", "README.md"}, folder_);
            git({"commit", "-m", "first"}, folder_);
        }
        std::filesystem::remove(data_dir() / "tools.log");
    }

    // A log that was never written reads as an empty string, which is how a test shows that no
    // tool was started.
    std::string tool_log() { return read_file(data_dir() / "tools.log"); }

    std::filesystem::path tools_;
    std::filesystem::path folder_;
    std::int64_t project_ = 0;
    // Filled in during setup, once the data folder is known, and kept as members so that the
    // settings last through the whole test body and not just through SetUp.
    std::optional<test_support::ScopedEnv> path_;
    std::optional<test_support::ScopedEnv> log_;
    std::optional<test_support::ScopedEnv> home_;
};

TEST_F(ProjectGit, AProjectWithoutAGitHubOriginHasNoRepository) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
    };
    // Each step changes the folder left by the one before: it starts plain, becomes a repository,
    // gains a GitLab origin and is finally deleted. The rows cannot be reordered, since adding a
    // remote needs the earlier init.
    const std::vector<Case> cases = {
        {"not a repository", [] {}},
        {"no origin", [&] { git({"init"}, folder_); }},
        {"origin elsewhere",
         [&] {
             git({"remote", "add", "origin", "https://gitlab.com/ada/app.git"}, folder_);
         }},
        {"missing folder", [&] { std::filesystem::remove_all(folder_); }},
    };
    for (const auto& c : cases) {
        c.prepare();
        // Having no repository is a normal answer, a success holding an empty optional, even when
        // the folder is missing. Pushing in the same state is an error, and so is asking about an
        // unknown project, as the last check shows.
        auto got = pg::get_project_git_repository(db(), project_);
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        EXPECT_EQ(*got, std::nullopt) << c.name;
        auto pushed = pg::push_project_git_repository(app(), db(), project_);
        ASSERT_FALSE(pushed) << c.name;
        EXPECT_EQ(pushed.error(), "GitHub origin remote not found") << c.name;
    }
    EXPECT_TRUE(app().emitted().empty());
    EXPECT_FALSE(pg::get_project_git_repository(db(), 999));
}

TEST_F(ProjectGit, PushesHeadToOriginWithoutPromptsAndAnnouncesIt) {
    make_repo_with_bare_remote(true);
    auto got = pg::get_project_git_repository(db(), project_);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->full_name, "ada/app");

    auto pushed = pg::push_project_git_repository(app(), db(), project_);
    ASSERT_TRUE(pushed) << pushed.error();
    EXPECT_EQ(pushed->remote_url, "https://github.com/ada/app.git");
    const auto folder = folder_.string();
    // The first line comes from the lookup above and the other three from the push, which reads
    // the origin again, asks for one commit on any ref, and then pushes HEAD. The 0 in each line
    // shows that git's terminal prompt was turned off, so a push needing a password fails instead
    // of waiting.
    EXPECT_EQ(tool_log(), "git 0 -C " + folder + " remote get-url origin\n" + "git 0 -C " + folder +
                              " remote get-url origin\n" + "git 0 -C " + folder + " rev-list -n 1 --all\n" +
                              "git 0 -C " + folder + " push -u origin HEAD\n");
    // Looks in the bare repository itself: with --verify git fails when the branch is not there,
    // and the helper turns that into a test failure.
    git({"rev-parse", "--verify", "refs/heads/main"}, data_dir() / "remote.git");
    EXPECT_EQ(app().emitted(), (std::vector<commands::FakeAppHandle::Emitted>{
                                   {"projects:changed", "{\"projectId\":" + std::to_string(project_) +
                                                            ",\"changeType\":\"git_repository_pushed\"}"}}));
}

TEST_F(ProjectGit, RefusesToPushWithoutCommitsAndReportsAFailedPush) {
    make_repo_with_bare_remote(false);
    auto empty = pg::push_project_git_repository(app(), db(), project_);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "project has no commits to push");
    // The missing commit is noticed before git push is started, so the message is the command's
    // own and not git's.
    EXPECT_EQ(tool_log().find(" push "), std::string::npos);

    write_file(folder_ / "a.txt", "a");
    git({"add", "a.txt"}, folder_);
    git({"commit", "-m", "a"}, folder_);
    // A commit now exists, so the check for commits passes and the push itself fails on the
    // deleted remote. Git's wording varies, so the test asks just for the label and some text
    // after it.
    std::filesystem::remove_all(data_dir() / "remote.git");
    auto failed = pg::push_project_git_repository(app(), db(), project_);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("git push failed: ")) << failed.error();
    EXPECT_GT(failed.error().size(), std::string("git push failed: ").size());
    EXPECT_TRUE(app().emitted().empty());
}

TEST_F(ProjectGit, ConnectRefusesBadNamesAndVisibilityBeforeRunningAnything) {
    struct Case {
        std::string owner;
        std::string repo;
        std::string visibility;
        std::string want;
    };
    // Each row has one fault, and the messages tell a wrong character from a wrong form: a space
    // or slash is named as such, while capitals, underscores, dots and misplaced dashes share the
    // general rule. Names are not lower-cased to make them fit. Visibility must match exactly, so
    // " public" is refused, although owner and repository names are trimmed.
    const std::vector<Case> cases = {
        {"  ", "app", "public", "owner is required"},
        {"ada lovelace", "app", "public", "owner must not contain spaces or slashes"},
        {"ada/x", "app", "public", "owner must not contain spaces or slashes"},
        {"--help", "app", "public", "owner must not start with a dash"},
        {"ada", "", "public", "repo name is required"},
        {"ada", "my app", "public", "repo name must not contain spaces or slashes"},
        {"ada", "My-App", "public", "repo name must use lowercase letters, numbers, and dashes"},
        {"ada", "my_app", "public", "repo name must use lowercase letters, numbers, and dashes"},
        {"ada", "my.app", "public", "repo name must use lowercase letters, numbers, and dashes"},
        {"ada", "-app", "public", "repo name must use lowercase letters, numbers, and dashes"},
        {"ada", "my--app", "public", "repo name must use lowercase letters, numbers, and dashes"},
        {"ada", "app-", "public", "repo name must use lowercase letters, numbers, and dashes"},
        {"ada", "app", "Public", "visibility must be public or private"},
        {"ada", "app", " public", "visibility must be public or private"},
    };
    for (const auto& c : cases) {
        auto got = pg::connect_project_github_repository(app(), db(), {project_, c.owner, c.repo, c.visibility});
        ASSERT_FALSE(got) << c.owner << " " << c.repo;
        EXPECT_EQ(got.error(), c.want) << c.owner << " " << c.repo << " " << c.visibility;
    }
    EXPECT_EQ(tool_log(), "");

    // A missing folder is reported with the path as stored, "~/work", not in its expanded form.
    std::filesystem::remove_all(folder_);
    EXPECT_EQ(pg::connect_project_github_repository(app(), db(), {project_, "ada", "app", "public"}).error(),
              "project working directory does not exist: ~/work");
}

TEST_F(ProjectGit, ConnectInitialisesTheFolderCreatesTheRepositoryAndReadsTheOriginBack) {
    auto got = pg::connect_project_github_repository(app(), db(), {project_, " ada ", " my-app2 ", "private"});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (pg::ProjectGitRepositorySummary{"ada/my-app2", "https://github.com/ada/my-app2",
                                                     "git@github.com:ada/my-app2.git"}));
    const auto folder = folder_.string();
    // The folder was no repository, so init comes first, since gh is given it as its source. The
    // "remote add" line is made by the scripted gh. The final line is the command reading the
    // origin back, which explains why the result holds the git@ address and not one built from the
    // names.
    EXPECT_EQ(tool_log(), "git 0 -C " + folder + " init\n" + "gh 1 repo create ada/my-app2 --private --source " +
                              folder + " --remote origin\n" + "git 0 -C " + folder +
                              " remote add origin git@github.com:ada/my-app2.git\n" + "git 0 -C " + folder +
                              " remote get-url origin\n");
    EXPECT_EQ(app().emitted(), (std::vector<commands::FakeAppHandle::Emitted>{
                                   {"projects:changed", "{\"projectId\":" + std::to_string(project_) +
                                                            ",\"changeType\":\"git_repository_connected\"}"}}));
}

TEST_F(ProjectGit, ConnectFallsBackToTheCloneAddressAndKeepsTheInitAfterAFailedCreate) {
    // With this setting the scripted gh succeeds but adds no origin, so there is no address to
    // read back and the answer is the https clone address built from owner and name.
    test_support::ScopedEnv no_remote("FAKE_GH", "no-remote");
    git({"init"}, folder_);
    std::filesystem::remove(data_dir() / "tools.log");
    auto got = pg::connect_project_github_repository(app(), db(), {project_, "ada", "app", "public"});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->remote_url, "https://github.com/ada/app.git");
    EXPECT_EQ(tool_log().find(" init"), std::string::npos);  // an existing repository is kept as it is

    // Without .git the next connect has to initialise the folder again. The create then fails, and
    // the new .git stays, so a retry starts from an existing repository. The single event counted
    // at the end belongs to the earlier success.
    std::filesystem::remove_all(folder_ / ".git");
    test_support::ScopedEnv failing("FAKE_GH", "fail");
    auto failed = pg::connect_project_github_repository(app(), db(), {project_, "ada", "app", "public"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "gh repo create failed: HTTP 422: name already exists");
    EXPECT_TRUE(std::filesystem::exists(folder_ / ".git"));
    EXPECT_EQ(app().emitted().size(), 1u);
}

TEST_F(ProjectGit, ListsTheLoginFirstThenTheSortedOrganisationsOnce) {
    auto owners = pg::list_project_github_owners();
    ASSERT_TRUE(owners) << owners.error();
    // The login arrives as " ada \r\n" and is trimmed. The organisations arrive as zeta, a blank
    // line, ada and acme: the blank is dropped, ada is already listed as the login, and the other
    // two are sorted after it.
    EXPECT_EQ(*owners, (std::vector<std::string>{"ada", "acme", "zeta"}));
    EXPECT_EQ(tool_log(), "gh 1 api user --jq .login\ngh 1 api user/orgs --jq .[].login\n");

    // More than a pipe buffer holds, with quotes kept as they are.
    std::string many;
    // Each line is 13 bytes, so 6000 of them make 78,000, above the usual 65,536 of a Linux pipe;
    // a parent that waited for gh to exit before reading would hang. The numbers all have six
    // digits, so text order equals number order, and the login makes the total 6001.
    for (int i = 0; i < 6000; ++i) many += "org-\"" + std::to_string(100000 + i) + "\"\n";
    write_file(data_dir() / "orgs.txt", many);
    {
        test_support::ScopedEnv orgs("ORGS_FILE", (data_dir() / "orgs.txt").string());
        auto big = pg::list_project_github_owners();
        ASSERT_TRUE(big) << big.error();
        ASSERT_EQ(big->size(), 6001u);
        EXPECT_EQ((*big)[1], "org-\"100000\"");
        EXPECT_EQ(big->back(), "org-\"105999\"");
    }
    {
        write_file(data_dir() / "empty.txt", "");
        test_support::ScopedEnv orgs("ORGS_FILE", (data_dir() / "empty.txt").string());
        EXPECT_EQ(pg::list_project_github_owners().value(), (std::vector<std::string>{"ada"}));
    }
    {
        // A gh that runs but fails, as when nobody is signed in, counts as having no owners and
        // gives an empty list. The next step differs: with PATH pointing at a folder that does not
        // exist, gh cannot be started at all, and that is an error.
        test_support::ScopedEnv signed_out("FAKE_GH", "quiet-fail");
        EXPECT_EQ(pg::list_project_github_owners().value(), std::vector<std::string>{});
    }
    test_support::ScopedEnv no_gh("PATH", (data_dir() / "nowhere").string());
    auto missing = pg::list_project_github_owners();
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
}

}  // namespace
