/*
 * Checks deleting several tasks and changing their state, in the store, on disk and in the events
 * sent to the windows. The fixture makes three tasks, two of them with files in three places and
 * one with none, plus files that belong to the project itself. Some tests call the half that takes
 * a data folder and returns the files left behind; others call the desktop command, which gets the
 * folder from the app handle and emits events. The order is what matters throughout: the store
 * commits first, then files are removed, then the windows are told, so a refusal by the store
 * costs no file.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/bulk_todos.h"
#include "commands/todo_attachments.h"
#include "data_folder_store.h"

namespace {

namespace bt = commands::bulk_todos;
using data_folder_store::write_file;

// Makes a folder's entries impossible to remove, also for root (which permissions do not bind).
bool set_undeletable(const std::filesystem::path& folder, bool on) {
    // Taking away write permission on the folder is enough for an ordinary user, as removing an
    // entry writes to the folder that holds it. Root needs the immutable attribute instead.
    if (::geteuid() != 0) return ::chmod(folder.c_str(), on ? 0500 : 0700) == 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // The current attributes are read first so that only the immutable bit changes and the
    // folder's others survive both switching on and off.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // False where the file system has no such attributes, which lets the caller skip its test.
    return ok;
}

// One text per event in the order of emission, so a single comparison covers content, order and
// number.
std::vector<std::string> payloads(const commands::FakeAppHandle& app) {
    std::vector<std::string> out;
    for (const auto& e : app.emitted()) out.push_back(e.event + " " + e.payload);
    return out;
}

// Compared as text, so the order of the keys counts too.
std::string todo_event(std::int64_t id, const std::string& change) {
    return "todos:changed {\"todoId\":" + std::to_string(id) + ",\"changeType\":\"" + change + "\"}";
}

class BulkDelete : public data_folder_store::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        project_ = add_project("App", "APP", "/tmp/app");
        first_ = add_todo(project_, "First");
        second_ = add_todo(project_, "Second");
        bare_ = add_todo(project_, "Bare");
        // bare_ is left out on purpose: it stands for a task whose folders and artifact were never
        // made.
        for (const auto& todo : {first_, second_}) {
            write_file(attachments(todo) / "a.png", "png");
            write_file(artifact_images(todo) / "b.png", "png");
            write_file(artifact(todo), "# artifact");
        }
        // These belong to the project and not to a task, so they must outlast even its last task.
        write_file(project_dir() / "project-notes/n.png", "png");
        write_file(project_dir() / "background/bg.png", "png");
    }

    std::filesystem::path project_dir() { return data_dir() / "attachments" / ("project-" + std::to_string(project_)); }
    std::filesystem::path attachments(const core::Todo& t) {
        return commands::todo_attachment_directory(data_dir(), project_, t.display_id);
    }
    std::filesystem::path artifact_images(const core::Todo& t) {
        return commands::todo_artifact_attachment_directory(data_dir(), project_, t.display_id);
    }
    std::filesystem::path artifact(const core::Todo& t) {
        return data_dir() / "artifacts" / ("project-" + std::to_string(project_)) / (t.display_id + ".md");
    }
    // Not the opposite of has_no_files: with one of the three places gone both are false, so a
    // partial removal fails either check.
    bool has_files(const core::Todo& t) {
        return std::filesystem::exists(attachments(t)) && std::filesystem::exists(artifact_images(t)) &&
               std::filesystem::exists(artifact(t));
    }
    bool has_no_files(const core::Todo& t) {
        return !std::filesystem::exists(attachments(t)) && !std::filesystem::exists(artifact_images(t)) &&
               !std::filesystem::exists(artifact(t));
    }
    std::int64_t todos_left() { return count("SELECT COUNT(*) FROM todos"); }

    std::int64_t project_ = 0;
    core::Todo first_, second_, bare_;
};

TEST_F(BulkDelete, DeletesEachTaskOnceWithItsFilesAndLeavesTheProjectFolders) {
    // second_ is listed twice, so four ids stand for three tasks. The repeat must not be taken for
    // a missing task once the first one has gone.
    const std::vector<std::int64_t> ids = {second_.id, first_.id, second_.id, bare_.id};
    auto deleted = bt::delete_todos_with_attachment_cleanup(db(), {ids}, data_dir());
    ASSERT_TRUE(deleted) << deleted.error();
    // bare_ had no files at all, and what was never there does not count as left behind.
    EXPECT_TRUE(deleted->files_left.empty());
    EXPECT_EQ(deleted->snapshot.selected_project_id, project_);
    EXPECT_EQ(todos_left(), 0);
    EXPECT_TRUE(has_no_files(first_));
    EXPECT_TRUE(has_no_files(second_));
    EXPECT_TRUE(std::filesystem::exists(project_dir() / "project-notes/n.png"));
    EXPECT_TRUE(std::filesystem::exists(project_dir() / "background/bg.png"));
}

TEST_F(BulkDelete, ASelectionTheStoreRefusesKeepsEveryTaskAndEveryFile) {
    struct Case {
        std::string name;
        std::vector<std::int64_t> ids;
    };
    // In the two cases that mix ids, the valid task stands before the bad one. Deleting one by one
    // without a way back would already have removed it, and the count below would be 2 instead of
    // 3.
    const std::vector<Case> cases = {
        {"missing task", {first_.id, 4242}},
        {"empty selection", {}},
        {"zero id", {first_.id, 0}},
    };
    for (const auto& c : cases) {
        auto deleted = bt::delete_todos_with_attachment_cleanup(db(), {c.ids}, data_dir());
        ASSERT_FALSE(deleted) << c.name;
        EXPECT_FALSE(deleted.error().empty()) << c.name;
        EXPECT_EQ(todos_left(), 3) << c.name;
        EXPECT_TRUE(has_files(first_)) << c.name;
    }

    // The store's transaction failing on the second task undoes the first one too; the files of
    // both must still be there.
    {
        // The block gives the lock back before the deletion, which needs the same database.
        auto locked = db().lock_conn();
        // In SQLite, ABORT undoes only the statement that hit the trigger. If the tasks are
        // deleted by separate statements, first_ comes back only when the whole transaction is
        // rolled back.
        ASSERT_TRUE(locked.conn().execute_batch(
            "CREATE TRIGGER keep_second BEFORE DELETE ON todos WHEN OLD.id = " + std::to_string(second_.id) +
            " BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    }
    const std::vector<std::int64_t> ids = {first_.id, second_.id};
    auto refused = bt::delete_todos_with_attachment_cleanup(db(), {ids}, data_dir());
    ASSERT_FALSE(refused);
    EXPECT_EQ(todos_left(), 3);
    EXPECT_TRUE(has_files(first_));
    EXPECT_TRUE(has_files(second_));
}

// The tasks are gone once the store committed: the windows must hear of it, and of the files
// that stayed behind, while the command itself succeeds.
TEST_F(BulkDelete, AFileThatCannotBeRemovedIsReportedAfterTheTasksAreGone) {
    // With its folder pinned, a.png cannot be removed, while the files of second_ remain free to
    // go.
    if (!set_undeletable(attachments(first_), true)) GTEST_SKIP() << "this file system cannot pin a folder";
    const std::vector<std::int64_t> ids = {first_.id, second_.id};
    testing::internal::CaptureStderr();
    auto snapshot = bt::delete_todos(app(), db(), {ids});
    const std::string warned = testing::internal::GetCapturedStderr();
    // Lifted before the checks that could end the test early, or the folder would stay behind
    // undeletable.
    ASSERT_TRUE(set_undeletable(attachments(first_), false));
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(todos_left(), 1);
    EXPECT_TRUE(has_no_files(second_));
    // The system's error text follows the colon and depends on how the folder was pinned, so the
    // comparison stops there.
    const std::string reason = "cannot remove attachment directory " + attachments(first_).string() + ": ";
    EXPECT_TRUE(warned.starts_with("warning: " + reason)) << warned;
    const auto shown = payloads(app());
    // One notification for the files left behind comes first, then one event for each id.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].starts_with("notifications:show {\"body\":\"The task was deleted, but some of its files "
                                     "could not be removed:\\n" + reason))
        << shown[0];
    // This part of the payload comes after the varying error text, so it is searched for instead
    // of compared from the start.
    EXPECT_NE(shown[0].find(R"("kind":"warning","title":"Files left behind")"), std::string::npos) << shown[0];
    EXPECT_EQ(shown[1], todo_event(first_.id, "todo_deleted"));
    EXPECT_EQ(shown[2], todo_event(second_.id, "todo_deleted"));
}

TEST_F(BulkDelete, RemovingFilesSkipsWhatIsAbsent) {
    ASSERT_TRUE(commands::remove_todo_files(data_dir(), bare_));
    // With the artifact already gone, the removal must still go on to the two attachment folders
    // and report success.
    std::filesystem::remove(artifact(first_));
    ASSERT_TRUE(commands::remove_todo_files(data_dir(), first_));
    EXPECT_TRUE(has_no_files(first_));
    EXPECT_TRUE(has_files(second_));
}

TEST_F(BulkDelete, TheDesktopCommandAnnouncesEveryIdAsSentAndSelectsTheFirstTasksProject) {
    const std::vector<std::int64_t> ids = {second_.id, first_.id, second_.id};
    auto snapshot = bt::delete_todos(app(), db(), {ids});
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->selected_project_id, project_);
    // With the other two deleted, bare_ is the only task left to select.
    EXPECT_EQ(snapshot->selected_todo_id, bare_.id);
    // The ids are announced as they were sent, repeats included: the store deletes second_ once,
    // but its event comes twice.
    EXPECT_EQ(payloads(app()),
              (std::vector<std::string>{todo_event(second_.id, "todo_deleted"), todo_event(first_.id, "todo_deleted"),
                                        todo_event(second_.id, "todo_deleted")}));
    EXPECT_TRUE(has_no_files(first_));
}

TEST_F(BulkDelete, TheDesktopCommandStopsWithoutADataFolderAndReportsAFailedEmission) {
    // The data folder is asked for before the store is touched, so this failure still finds three
    // tasks and their files.
    app().fail_data_dir_with = "no data folder";
    const std::vector<std::int64_t> ids = {first_.id};
    EXPECT_EQ(bt::delete_todos(app(), db(), {ids}).error(), "no data folder");
    EXPECT_EQ(todos_left(), 3);
    EXPECT_TRUE(has_files(first_));

    app().fail_data_dir_with.reset();
    // An emission that fails comes too late to undo anything: the command returns the error, yet
    // the count goes from 3 to 2.
    app().fail_emit_with = "window gone";
    EXPECT_EQ(bt::delete_todos(app(), db(), {ids}).error(), "window gone");
    EXPECT_EQ(todos_left(), 2);
    // The fake handle records the event even when told to fail, so this shows that one was
    // attempted.
    EXPECT_EQ(app().emitted().size(), 1u);

    // Emptied so that the check below sees only what the refused deletion emits.
    app().clear_emitted();
    const std::vector<std::int64_t> missing = {second_.id, 4242};
    EXPECT_FALSE(bt::delete_todos(app(), db(), {missing}));
    EXPECT_TRUE(app().emitted().empty());
    EXPECT_TRUE(has_files(second_));
}

TEST_F(BulkDelete, ASingleDeletionRemovesTheTaskThenItsFiles) {
    auto deleted = commands::delete_todo_with_attachment_cleanup(db(), first_.id, data_dir());
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(deleted->snapshot.selected_project_id, project_);
    EXPECT_TRUE(deleted->files_left.empty());
    EXPECT_TRUE(has_no_files(first_));
    EXPECT_TRUE(has_files(second_));
    EXPECT_EQ(todos_left(), 2);

    // An unknown id is an error and not a deletion of nothing.
    EXPECT_FALSE(commands::delete_todo_with_attachment_cleanup(db(), 4242, data_dir()));
    {
        auto locked = db().lock_conn();
        ASSERT_TRUE(
            locked.conn().execute_batch("CREATE TRIGGER keep_all BEFORE DELETE ON todos BEGIN "
                                        "SELECT RAISE(ABORT, 'kept'); END;"));
    }
    // The trigger makes the store refuse, and then the file removal must not be reached.
    auto refused = commands::delete_todo_with_attachment_cleanup(db(), second_.id, data_dir());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(has_files(second_));
}

TEST_F(BulkDelete, BulkStateChangeRecordsTheHumanActorAndSelectsTheFirstIdAsSent) {
    struct Case {
        std::optional<std::string> actor_name;
        std::string want_actor;
    };
    // Only an absent name becomes You. An empty or padded one is stored exactly as sent, without
    // trimming.
    const std::vector<Case> cases = {{std::nullopt, "You"}, {"", ""}, {"  Ada ", "  Ada "}};
    for (const auto& c : cases) {
        app().clear_emitted();
        commands::models::UpdateTodosStateCommand input;
        input.todo_ids = {second_.id, first_.id, second_.id};
        input.state = core::TodoState::Done;
        input.actor_name = c.actor_name;
        input.message = "shipped";
        auto snapshot = bt::update_todos_state(app(), db(), input);
        ASSERT_TRUE(snapshot) << snapshot.error();
        // The selection follows the order sent, so it is second_ although first_ was created
        // earlier.
        EXPECT_EQ(snapshot->selected_todo_id, second_.id);
        EXPECT_EQ(payloads(app()), (std::vector<std::string>{todo_event(second_.id, "state_changed"),
                                                             todo_event(first_.id, "state_changed"),
                                                             todo_event(second_.id, "state_changed")}));
        // Taken after the update and released at the end of each round, so the next update can use
        // the database.
        auto locked = db().lock_conn();
        // The newest two human events are those of this round, one for each of the two tasks. From
        // the second round on the tasks are already Done, and an event must still be recorded:
        // otherwise the newest names would be You where the case wants an empty one.
        auto names = core::sql::query_all(locked.conn(),
                                          "SELECT actor_name FROM events WHERE event_type = 'state_changed' AND "
                                          "actor_type = 'human' ORDER BY id DESC LIMIT 2",
                                          core::sql::first_text);
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, (std::vector<std::string>{c.want_actor, c.want_actor}));
    }
    EXPECT_EQ(db().get_todo(first_.id).value().state, core::TodoState::Done);

    app().clear_emitted();
    // Nothing is filled in, so the list of ids is empty and the command refuses before it emits
    // anything.
    commands::models::UpdateTodosStateCommand empty;
    auto refused = bt::update_todos_state(app(), db(), empty);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "at least one todo id is required");
    EXPECT_TRUE(app().emitted().empty());
}

}  // namespace
