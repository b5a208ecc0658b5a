/*
 * Runs the project commands against a temporary store and checks both what they answer and what
 * they announce. Each command takes an app handle and the database, and a fake handle records the
 * emitted events so a test can compare them exactly. A successful change is expected to emit one
 * "projects:changed" event naming the project and the kind of change, while a refusal emits none.
 * Where a snapshot comes back, its rows are looked up by project id. Some case tables share one
 * database from row to row, so their rows depend on the order in which they stand.
 */
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_store.h"
#include "support/app_handle_fake.h"
#include "commands/command_frame.h"
#include "commands/project_commands.h"
#include "base/text.h"

namespace {

using namespace command_store;
using commands::CommandResult;
using commands::FakeAppHandle;
namespace models = commands::models;

// The pointer refers to an element inside the snapshot, so it is valid only while that snapshot
// lives and its project list is unchanged. An id that is not there gives nullptr, which the
// callers in the tables below dereference unchecked because they ask for seeded projects.
const core::ProjectSummary* find_project(const core::AppSnapshot& snapshot, std::int64_t id) {
    for (const auto& project : snapshot.projects) {
        if (project.id == id) return &project;
    }
    return nullptr;
}

// Returns a copy, not a pointer: the records are held in a local that is gone when the function
// returns, so a pointer from the other overload would dangle.
std::optional<core::ProjectSummary> find_project(const core::SnapshotAnswer& answer, std::int64_t id) {
    const auto snapshot = answer.records();
    if (const auto* found = find_project(snapshot, id)) return *found;
    return std::nullopt;
}

// Members are built in the order they are declared, so the folder must come before the database
// and the database before the three seeded projects. They are destroyed in reverse, which releases
// the database before its folder. Every test gets its own store holding three projects and no
// links.
class ProjectCommands : public ::testing::Test {
protected:
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    std::int64_t alpha = seed_project(db, "alpha", "AL");
    std::int64_t beta = seed_project(db, "beta", "BE");
    std::int64_t gamma = seed_project(db, "gamma", "GA");
};

TEST_F(ProjectCommands, CreationNormalisesThePrefixAndSelectsTheNewProject) {
    struct Case {
        std::string name;
        models::CreateProjectCommand input;
        std::string want_prefix;
        std::string want_working_directory;
    };
    // The prefix keeps only ASCII letters and digits and is upper-cased: " ab-1 " loses its spaces
    // and dash and becomes "AB1", and "é-x_9" leaves "X9". In the last row the blank folder is
    // allowed because the new project inherits alpha's, which comes back as "/tmp/alpha".
    const std::vector<Case> cases = {
        {"prefix cleaned", {"  Delta ", " /tmp/delta ", " ab-1 "}, "AB1", "/tmp/delta"},
        {"letters outside ASCII dropped", {"Epsilon", "/tmp/e", "é-x_9"}, "X9", "/tmp/e"},
        {"inheriting subproject", {"Zeta", "", "ze", alpha, true}, "ZE", "/tmp/alpha"},
    };
    // The handle is new for each case, so the expected list holds one event, but the database is
    // shared and the created projects pile up. A further row therefore needs a prefix that no
    // earlier row or seed has taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppHandle app;
        auto snapshot = commands::create_project(app, db, c.input);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        const auto project = find_project(*snapshot, snapshot->selected_project_id);
        ASSERT_TRUE(project.has_value());
        EXPECT_EQ(project->name, std::string(base::text::trim(c.input.name)));
        EXPECT_EQ(project->display_id_prefix, c.want_prefix);
        EXPECT_EQ(project->working_directory, c.want_working_directory);
        EXPECT_EQ(project->actions_directory, "actions");
        EXPECT_EQ(project->status, "Active");
        EXPECT_EQ(project->project_folder_open_app, "cursor");
        EXPECT_EQ(snapshot->selected_todo_id, 0);
        EXPECT_EQ(app.emitted(), (std::vector<FakeAppHandle::Emitted>{
                                     {"projects:changed", projects_changed(project->id, "project_created")}}));
    }
    // Creation records the folder path as text and does not make the directory on disk.
    EXPECT_FALSE(std::filesystem::exists("/tmp/delta"));
}

TEST_F(ProjectCommands, CreationRefusals) {
    struct Case {
        std::string name;
        models::CreateProjectCommand input;
        std::string want;
    };
    // Several rows break one rule while satisfying those checked earlier, so they also fix the
    // order of the checks. With neither folder nor parent, the answer is the missing working
    // directory; once "/tmp/x" is supplied, the missing parent is reported instead. "al" is
    // compared after normalising, hence the message names "AL".
    const std::vector<Case> cases = {
        {"blank name", {"  ", "/tmp/x", "XX"}, "project name is required"},
        {"blank folder", {"X", "  ", "XX"}, "working directory is required"},
        {"blank prefix", {"X", "/tmp/x", "   "}, "display id prefix is required"},
        {"prefix of dashes", {"X", "/tmp/x", "--"}, "display id prefix is required"},
        {"prefix taken in another case", {"X", "/tmp/x", "al"}, "display id prefix already exists: AL"},
        {"inherit without parent and folder", {"X", "", "XX", std::nullopt, true}, "working directory is required"},
        {"inherit without parent",
         {"X", "/tmp/x", "XX", std::nullopt, true},
         "inherit_parent requires a parent project"},
        {"unknown parent", {"X", "/tmp/x", "XX", 999}, "parent project not found: 999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppHandle app;
        auto answer = commands::create_project(app, db, c.input);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), c.want);
        EXPECT_TRUE(app.emitted().empty());
    }
    // The count is still that of the three seeded projects, so none of the refusals left a row
    // behind.
    EXPECT_EQ(int_of(db, "SELECT count(*) FROM projects"), 3);
}

// Every other command reports its project (the parent for the link commands).
TEST_F(ProjectCommands, DesktopCommandsSelectAndReportTheirProject) {
    struct Case {
        std::string change_type;
        std::function<CommandResult<core::SnapshotAnswer>(commands::AppHandle&)> run;
        std::int64_t want_project;
        std::function<void(const core::AppSnapshot&)> check;
    };
    // The rows run in order on one database and build on each other. The links of alpha go from
    // beta, to beta and gamma, to gamma and beta after the reorder, and back to gamma alone after
    // the unlink. Moving a link row or running it alone breaks its check.
    const std::vector<Case> cases = {
        {"project_linked",
         [&](auto& app) {
             return commands::link_project(app, db, {alpha, beta});
         },
         alpha, [&](const auto& s) { EXPECT_EQ(find_project(s, alpha)->subprojects.size(), 1U); }},
        {"project_linked",
         [&](auto& app) {
             return commands::link_project(app, db, {alpha, gamma});
         },
         alpha, [&](const auto& s) { EXPECT_EQ(find_project(s, alpha)->subprojects.back().child_project_id, gamma); }},
        {"project_link_reordered",
         [&](auto& app) {
             // Alpha has two links here, so index 50 is past the end; the command accepts it and
             // beta lands last.
             return commands::reorder_project_link(app, db, {alpha, beta, 50});
         },
         alpha, [&](const auto& s) { EXPECT_EQ(find_project(s, alpha)->subprojects.back().child_project_id, beta); }},
        {"project_unlinked",
         [&](auto& app) {
             return commands::unlink_project(app, db, {alpha, beta});
         },
         alpha, [&](const auto& s) { EXPECT_EQ(find_project(s, alpha)->subprojects.size(), 1U); }},
        {"notes_changed",
         [&](auto& app) {
             // Notes are kept exactly as given, outer spaces included, unlike the status in the
             // next row, where " blocked " is trimmed and stored as "Blocked".
             return commands::update_project_notes(app, db, {beta, "  # Notes "});
         },
         beta, [&](const auto& s) { EXPECT_EQ(find_project(s, beta)->notes_markdown, "  # Notes "); }},
        {"project_status_changed",
         [&](auto& app) {
             return commands::update_project_status(app, db, {beta, " blocked "});
         },
         beta, [&](const auto& s) { EXPECT_EQ(find_project(s, beta)->status, "Blocked"); }},
        {"settings_changed",
         [&](auto& app) {
             // The project passes its own prefix "BE" again, which must not count as a duplicate.
             // The settings also leave the inclusion of project notes off, so the following row
             // can show it being switched on.
             return commands::update_project_settings(
                 app, db,
                 {beta, "Beta 2", "", "/tmp/beta2", "BE", "actions", "code", "main", false, true, "claude", false});
         },
         beta,
         [&](const auto& s) {
             const auto* p = find_project(s, beta);
             EXPECT_EQ(p->name, "Beta 2");
             EXPECT_EQ(p->ai_default_provider, std::nullopt);
             EXPECT_FALSE(p->ai_default_include_project_notes);
         }},
        {"prompt_settings_changed",
         [&](auto& app) {
             return commands::update_project_prompt_settings(app, db, {beta, " Ancestry ", true});
         },
         beta,
         [&](const auto& s) {
             EXPECT_EQ(find_project(s, beta)->ai_task_description_mode, "ancestry");
             EXPECT_TRUE(find_project(s, beta)->ai_default_include_project_notes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change_type);
        FakeAppHandle app;
        auto snapshot = c.run(app);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(snapshot->selected_project_id, c.want_project);
        EXPECT_EQ(app.emitted(), (std::vector<FakeAppHandle::Emitted>{
                                     {"projects:changed", projects_changed(c.want_project, c.change_type)}}));
        // The snapshot is a temporary that lives until this call ends, so the pointers that the
        // checks take into it are valid inside them but must not be kept.
        c.check(snapshot->records());
    }
}

TEST_F(ProjectCommands, ProjectUseAnswersNothingAndRefusalsEmitNothing) {
    FakeAppHandle app;
    ASSERT_TRUE(commands::record_project_use(app, db, {gamma}).has_value());
    EXPECT_EQ(app.emitted(),
              (std::vector<FakeAppHandle::Emitted>{{"projects:changed", projects_changed(gamma, "project_used")}}));
    auto snapshot = commands::app_snapshot(db);
    ASSERT_TRUE(snapshot.has_value());
    // Recording a use moves gamma to the front, although it was seeded last.
    EXPECT_EQ(snapshot->records().projects.front().id, gamma);

    struct Case {
        std::string name;
        std::function<std::optional<std::string>(commands::AppHandle&)> run;  // the error text
        std::string want;
    };
    // The commands answer with different result types, so this reduces each to its error text and
    // lets them share one table. Success becomes an empty optional, which fails the comparison
    // with the wanted message.
    auto error_of = [](const auto& answer) -> std::optional<std::string> {
        if (answer) return std::nullopt;
        return answer.error();
    };
    // No links exist in this test's store. The negative index is therefore refused before the link
    // is looked up, since otherwise the missing link would be reported. The settings command
    // rejects "ab-1" outright, whereas creation cleans the same text to "AB1".
    const std::vector<Case> cases = {
        {"use of id 0", [&](auto& a) { return error_of(commands::record_project_use(a, db, {0})); },
         "project id is required"},
        {"use of unknown", [&](auto& a) { return error_of(commands::record_project_use(a, db, {999})); },
         "project not found: 999"},
        {"link to itself",
         [&](auto& a) {
             return error_of(commands::link_project(a, db, {alpha, alpha}));
         },
         "cannot link a project to itself"},
        {"unlink missing",
         [&](auto& a) {
             return error_of(commands::unlink_project(a, db, {alpha, gamma}));
         },
         "project link not found"},
        {"negative index",
         [&](auto& a) {
             return error_of(commands::reorder_project_link(a, db, {alpha, beta, -1}));
         },
         "new index must be non-negative"},
        {"unknown status",
         [&](auto& a) {
             return error_of(commands::update_project_status(a, db, {beta, "gone"}));
         },
         "invalid project status: gone"},
        {"prefix with a dash",
         [&](auto& a) {
             return error_of(commands::update_project_settings(
                 a, db, {beta, "Beta", "", "/tmp/beta", "ab-1", "actions", "code", "main", false, false, {}, false}));
         },
         "display id prefix must use only letters and numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppHandle refused;
        EXPECT_EQ(c.run(refused), c.want);
        EXPECT_TRUE(refused.emitted().empty());
    }

    FakeAppHandle broken;
    // The event goes out after the notes are stored, so a failing emit makes the command return an
    // error while the change stays. A caller cannot take this error to mean that nothing was
    // written.
    broken.fail_emit_with = "no windows";
    auto answer = commands::update_project_notes(broken, db, {gamma, "kept"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "no windows");
    EXPECT_EQ(find_project(*commands::app_snapshot(db), gamma)->notes_markdown, "kept");
}

TEST(AppSnapshotCommand, SelectsNothingOnAnEmptyStoreElseTheMostRecentlyUsedProject) {
    test_support::TempDir dir;
    core::AppDb db = open_store(dir);
    auto empty = commands::app_snapshot(db);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(empty->selected_project_id, 0);
    EXPECT_EQ(empty->selected_todo_id, 0);

    seed_project(db, "old", "OL", "2026-01-01T00:00:00Z");
    // The most recent project is inserted between the two others, so picking the first or the last
    // row inserted would give the wrong id.
    const auto recent = seed_project(db, "recent", "RE", "2026-05-01T00:00:00Z");
    seed_project(db, "older", "OD", "2025-01-01T00:00:00Z");
    auto snapshot = commands::app_snapshot(db);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->selected_project_id, recent);
}

}  // namespace
