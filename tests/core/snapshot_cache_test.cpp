/*
 * Holds the store's snapshot_answer, which reuses texts from earlier answers, to a snapshot built
 * from scratch on the same connection. The fixture opens one database file twice and carries its
 * own clock, which it passes to both reads so that ages agree. Everything goes through
 * expect_same: a test writes, moves the clock if it needs to, calls expect_same, and may then ask
 * snapshot_work how the last answer was made. That order matters, because snapshot_work speaks of
 * the latest answer alone. Random runs look for ties nobody thought of, and the tables of named
 * cases pin down which tasks are made again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/timestamp.h"
#include "core/db.h"
#include "core/read/read_records.h"
#include "core/read/snapshot.h"
#include "core/tasks/artifacts.h"
#include "platform/process.h"
#include "support/temp_dir.h"

// The kept snapshot against the snapshot read afresh, at the same instant, byte for byte in
// both key orders: after random runs of every writing store operation (some through a second
// connection, as the command line writes), after artifact files change by hand, and as the
// clock moves across the horizons of ages, staleness and running time.
namespace {

using core::AppDb;
using Rng = std::mt19937_64;

const core::Actor kHuman{"human", "Alex"};
const core::Actor kAgent{"external", "Agent CLI"};

// Builds the text of a failed comparison: the byte where the two part and a stretch of each around
// it, since whole snapshots are too long to print. When one text is the beginning of the other,
// the position is the length of the shorter.
std::string first_difference(const std::string& got, const std::string& want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    // From the start of the record that differs, so the task can be told.
    std::size_t from = got.rfind("{\"id\":", at);
    // Without a record start within 2000 bytes, the excerpt begins 200 bytes before the
    // difference, or at the start of the text. With the difference at 5000 and a record starting
    // at 4600, it begins at 4600; with the record at 2500, it begins at 4800. Testing for npos
    // first keeps it out of the subtraction.
    if (from == std::string::npos || at - from > 2000) from = at > 200 ? at - 200 : 0;
    // The start is never past the difference, which is never past the end of either text, so both
    // substr calls begin within range. The length may run over the end, and substr cuts it there.
    return "first difference at byte " + std::to_string(at) + "\n  kept:  " + got.substr(from, at - from + 200) +
           "\n  fresh: " + want.substr(from, at - from + 200);
}

// Keeps two connections to one database file and the instant at which snapshots are taken. The
// instant moves when a test moves it, so ages and running times do not depend on how fast the test
// runs.
class CachedSnapshot : public ::testing::Test {
public:
    void SetUp() override {
        // The first connection goes through open_path before the second attaches with
        // connect_path, so the second finds a database that is already there.
        db_.emplace(AppDb::open_path(dir_ / "kestrovan.sqlite3").value());
        other_.emplace(AppDb::connect_path(dir_ / "kestrovan.sqlite3").value());
        now_ = base::now_instant();
    }

    AppDb& db() { return *db_; }

    // The kept answer and the fresh read for one selection must agree in both forms. The
    // sorted form is checked against the printed JSON tree, or (`tree` false, to keep long runs
    // quick) against the direct sorted writer, which the record tests hold to the tree.
    void expect_same(std::optional<std::int64_t> project, std::optional<std::int64_t> todo,
                     const std::string& context, bool tree = true) {
        // The kept answer is taken before the fresh one. ASSERT leaves just this function when it
        // fails, so callers that go on afterwards ask HasFatalFailure themselves.
        auto kept = db().snapshot_answer(project, todo, now_);
        ASSERT_TRUE(kept) << context << ": " << kept.error().message();
        core::AppSnapshot fresh;
        {
            // The lock lives in its own block, so the connection is free again before the texts
            // are compared. The fresh read gets the same selection and instant as the kept one,
            // because a different second could change an age.
            auto locked = db().lock_conn();
            auto built = core::snapshot::build_locked(locked.conn(), db().data_dir(), project, todo, now_);
            ASSERT_TRUE(built) << context << ": " << built.error().message();
            fresh = std::move(*built);
        }
        const std::string fresh_ipc = core::ipc_text(fresh);
        const std::string kept_ipc = kept->ipc_text();
        // The comparison is turned into a bool so that a failure prints the short excerpt and not
        // two complete snapshots.
        ASSERT_EQ(kept_ipc == fresh_ipc, true) << context << " (field order)\n" << first_difference(kept_ipc, fresh_ipc);
        const std::string fresh_sorted = tree ? base::dump_compact(core::json_value(fresh)) : core::sorted_text(fresh);
        const std::string kept_sorted = kept->sorted_text();
        ASSERT_EQ(kept_sorted == fresh_sorted, true) << context << " (sorted)\n"
                                                     << first_difference(kept_sorted, fresh_sorted);
        // Written a part at a time, as a large answer leaves: the same bytes, as many as told
        // before the first part (an answer's length goes out ahead of it).
        const auto shared = std::make_shared<const core::SnapshotAnswer>(*kept);
        for (const bool sorted : {false, true}) {
            core::SnapshotAnswer::Text text(shared, sorted);
            // The size has to be asked before anything is written, because it is the promise that
            // the collected bytes are checked against.
            const std::size_t told = text.size();
            std::string parts;
            // The call in the condition does the work, so the body is empty. The small step makes
            // the writer stop and resume many times within one answer, which is where a byte could
            // be lost or written twice.
            while (text.append_some(parts, 97)) {
            }
            EXPECT_EQ(told, parts.size()) << context << (sorted ? " (sorted length)" : " (length)");
            ASSERT_EQ(parts == (sorted ? kept_sorted : kept_ipc), true) << context << " (in parts)";
        }
        // The selection is also held outside the texts, so equal bytes do not prove these two
        // fields.
        EXPECT_EQ(kept->selected_todo_id, fresh.selected_todo_id) << context;
        EXPECT_EQ(kept->selected_project_id, fresh.selected_project_id) << context;
    }

    // A failing query gives an empty list, the same as no rows, and the random steps then skip
    // their write or fall back to creating something. The lock ends with the function, so the
    // caller can write straight afterwards.
    std::vector<std::int64_t> ids(const std::string& sql) {
        auto locked = db().lock_conn();
        return core::sql::query_all(locked.conn(), sql, core::sql::first_int64).value_or(std::vector<std::int64_t>{});
    }
    std::vector<std::string> texts(const std::string& sql) {
        auto locked = db().lock_conn();
        return core::sql::query_all(locked.conn(), sql, core::sql::first_text).value_or(std::vector<std::string>{});
    }
    // Takes the store as an argument so that raw SQL can go through either connection. The batch
    // may hold several statements.
    void exec(AppDb& store, const std::string& sql) {
        auto locked = store.lock_conn();
        ASSERT_TRUE(locked.conn().execute_batch(sql)) << sql;
    }

    // The working folder is just a path under the temporary directory, different for each name.
    // Nothing here creates it.
    std::int64_t add_project(const std::string& name, const std::string& prefix,
                             std::optional<std::int64_t> parent = std::nullopt, bool inherit = false) {
        core::NewProject input{name, (dir_ / ("work-" + name)).string(), prefix, "actions", parent, inherit};
        return db().create_project(input).value().id;
    }
    std::int64_t add_task(std::int64_t project, const std::string& title,
                          std::optional<std::int64_t> parent = std::nullopt) {
        return db().create_todo_with_position(project, title, "about " + title, parent, std::nullopt).value().id;
    }

    // Asks the program's own path function where a task's artifact belongs, from its project and
    // display id, so a file written by hand lands where the snapshot looks. The id must belong to
    // an existing task, because the row is used unchecked. The file and its folders need not
    // exist.
    std::filesystem::path artifact_file(std::int64_t todo_id) {
        auto locked = db().lock_conn();
        const auto row = core::sql::query_one(
            locked.conn(), "SELECT project_id, display_id FROM todos WHERE id = ?1",
            [](const core::sql::Row& r) { return std::pair{r.int64(0), r.text(1)}; }, todo_id);
        return core::actions::todo_artifact_path(db().data_dir(), row->first, row->second).value();
    }

    // Declared before the stores and so destroyed after them: both connections are closed by the
    // time the directory object goes.
    test_support::TempDir dir_;
    std::optional<AppDb> db_;
    std::optional<AppDb> other_;
    base::Instant now_;
};

// The list must not be empty, because size() - 1 would wrap round to the largest value and the
// index would fall outside it. Callers check first or pass a fixed list.
template <typename T>
T pick(Rng& rng, const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

// Draws 0 to 99, so 25 is true for the draws 0 to 24, 0 is never true and 100 always is.
bool chance(Rng& rng, int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }

// One writing operation of the store on randomly chosen rows; a refusal (a cycle, a missing
// row) is as good a step as a change.
struct Step {
    const char* name;
    // Takes the fixture for looking up rows, the store to write through, which may be either
    // connection, and the generator that all choices must come from if a seed is to replay.
    std::function<void(CachedSnapshot&, AppDb&, Rng&)> run;
    int weight = 1;  // how often it is drawn against the others
};

}  // namespace

// Adds random row choices and the table of writes to the fixture. Rows are looked up through the
// first connection even when the write goes through the second.
class CachedSnapshotRuns : public CachedSnapshot {
public:
    // Gives 0 when there are no tasks. Most steps pass that on as an id and ignore the outcome;
    // the step that writes artifact files needs a real task and checks for it.
    std::int64_t any_task(Rng& rng) {
        const auto all = ids("SELECT id FROM todos");
        return all.empty() ? 0 : pick(rng, all);
    }
    std::int64_t any_project(Rng& rng) {
        const auto all = ids("SELECT id FROM projects");
        return all.empty() ? 0 : pick(rng, all);
    }
    // The words carry quotes, a line break, a tab, a backslash and a two-byte character, so that
    // the JSON writers have escaping to do. The empty one leaves a text that starts with a space,
    // such as " 42".
    std::string words(Rng& rng) {
        static const std::vector<std::string> kWords = {"ship", "fix \"quoted\"", "line\nbreak", "caf\xC3\xA9",
                                                        "tab\there", "", "review", "back\\slash"};
        return pick(rng, kWords) + " " + std::to_string(rng() % 100);
    }

    std::vector<Step> steps();
    void run_seed(std::uint64_t seed, int count);

    // Counts the answers that were not read whole, over all seeds together. It is not reset
    // between them, because the test checks the sum at the end.
    int kept_answers_ = 0;
};

// Builds the table of writes. The closures are returned and outlive this call, so they capture the
// small helpers by value; capturing by reference would leave them pointing at dead locals. Results
// are cast to void because a refused write is a valid step too: the snapshot must then simply stay
// right.
std::vector<Step> CachedSnapshotRuns::steps() {
    using S = CachedSnapshotRuns;
    // Step knows the base fixture, as it is declared before this class. The cast holds because
    // run_seed passes *this, which is always this class.
    const auto self = [](CachedSnapshot& f) -> S& { return static_cast<S&>(f); };
    static const std::vector<std::string> kStates = {"Icebox", "To Do", "Doing", "Blocked", "Delegated", "Waiting",
                                                     "Ready to Test", "Needs Feedback", "Done", "Archived"};
    // from_label must know each label in the list, since its value is taken without a check.
    const auto state = [](Rng& rng) { return core::TodoState::from_label(pick(rng, kStates)).value(); };
    return {
        {"create task",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             const auto project = self(f).any_project(rng);
             std::optional<std::int64_t> parent;
             // The parent is sought in the chosen project, so most of these writes have a good
             // chance of being accepted. Without a parent or a position the store decides where
             // the task goes.
             if (chance(rng, 40)) {
                 const auto ids = f.ids("SELECT id FROM todos WHERE project_id = " + std::to_string(project));
                 if (!ids.empty()) parent = pick(rng, ids);
             }
             std::optional<std::int64_t> position;
             if (chance(rng, 30)) position = static_cast<std::int64_t>(rng() % 4);
             (void)s.create_todo_with_position(project, self(f).words(rng), self(f).words(rng), parent, position);
         }},
        {"create subtask", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.create_subtask(self(f).any_task(rng), self(f).words(rng));
         }, 2},
        {"reorder or move task",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // Project and parent are drawn independently, so the parent may well lie in another
             // project or below the task itself. The position runs from -1 to 3; the draw is made
             // signed before 1 is taken off, so -1 really is negative.
             std::optional<std::int64_t> project;
             std::optional<std::int64_t> parent;
             if (chance(rng, 25)) project = self(f).any_project(rng);
             if (chance(rng, 50)) parent = self(f).any_task(rng);
             (void)s.reorder_todo_with_project(self(f).any_task(rng), project, parent,
                                               static_cast<std::int64_t>(rng() % 5) - 1);
         }, 4},
        {"link task", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.link_todo_under_parent(self(f).any_task(rng), self(f).any_task(rng), std::nullopt);
         }, 2},
        {"delete task", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // Deleting stops at six tasks or fewer, so that a long run keeps enough tasks for the
             // other steps to act on.
             if (f.ids("SELECT id FROM todos").size() > 6) (void)s.delete_todo(self(f).any_task(rng));
         }, 2},
        {"delete tasks",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             if (f.ids("SELECT id FROM todos").size() < 10) return;
             // Both draws may give the same task, so the bulk delete also meets a list with a
             // duplicate in it.
             const std::vector<std::int64_t> ids = {self(f).any_task(rng), self(f).any_task(rng)};
             (void)s.delete_todos(ids);
         }},
        {"state", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_state(core::UpdateTodoState{self(f).any_task(rng), state(rng), kHuman,
                                                             std::nullopt, std::nullopt, std::nullopt});
         }, 3},
        {"states of several",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todos_state(core::UpdateTodosState{{self(f).any_task(rng), self(f).any_task(rng)},
                                                               state(rng), kAgent, std::string("batch"),
                                                               std::nullopt, std::nullopt});
         }},
        {"title", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_title_guarded(self(f).any_task(rng), std::nullopt, self(f).words(rng) + "!", kHuman);
         }, 2},
        {"description", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_description(self(f).any_task(rng), self(f).words(rng), kHuman);
         }},
        {"journal", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_journal(self(f).any_task(rng), self(f).words(rng), kHuman);
         }},
        {"starred", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_starred(self(f).any_task(rng), chance(rng, 50), kHuman);
         }},
        {"deadline",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // The view points at a string literal, which outlives the call. The other half of the
             // draws clears the deadline.
             const std::optional<std::string_view> deadline =
                 chance(rng, 50) ? std::optional<std::string_view>("2031-02-03") : std::nullopt;
             (void)s.update_todo_deadline(self(f).any_task(rng), deadline, kHuman);
         }},
        {"priority", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_priority(self(f).any_task(rng), chance(rng, 50) ? "High" : "Low", kHuman);
         }},
        {"context project",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // In three draws out of ten this stays empty, which takes the context project away
             // again.
             std::optional<std::int64_t> project;
             if (chance(rng, 70)) project = self(f).any_project(rng);
             (void)s.update_todo_context_project(self(f).any_task(rng), project, kHuman);
         }, 3},
        {"tags", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // Gives none, one or two tags; about 18 in 100 draws give none and so clear the
             // task's tags. Numbers 0 to 2 make several tasks share a name.
             std::vector<std::string> tags;
             if (chance(rng, 70)) tags.push_back("t" + std::to_string(rng() % 3));
             if (chance(rng, 40)) tags.push_back("later");
             (void)s.set_todo_tags(self(f).any_task(rng), tags, kHuman);
         }},
        {"add dependency", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.add_dependency(self(f).any_task(rng), self(f).any_task(rng));
         }, 2},
        {"remove dependency",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // The owner is taken from the dependency rows and the target from that owner's rows,
             // so the pair exists. Two tasks drawn freely would seldom depend on each other, and
             // the removal would hardly ever change anything.
             const auto owners = f.ids("SELECT todo_id FROM dependencies");
             if (owners.empty()) return;
             const auto owner = pick(rng, owners);
             const auto targets =
                 f.ids("SELECT depends_on_todo_id FROM dependencies WHERE todo_id = " + std::to_string(owner));
             (void)s.remove_dependency(owner, pick(rng, targets));
         }},
        {"prompt copied", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.record_prompt_copied(self(f).any_task(rng), kHuman);
         }},
        {"view flags", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             if (chance(rng, 50))
                 (void)s.set_todo_toc_visibility(self(f).any_task(rng), chance(rng, 50), chance(rng, 50));
             else
                 (void)s.set_todo_panel_visibility(self(f).any_task(rng), chance(rng, 50), chance(rng, 50));
         }},
        {"start timer", [=](CachedSnapshot& f, AppDb& s, Rng& rng) { (void)s.start_timer(self(f).any_task(rng)); }, 2},
        {"stop timer", [](CachedSnapshot&, AppDb& s, Rng&) { (void)s.stop_running_timer(); }},
        {"manual time", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.add_manual_time_log(self(f).any_task(rng), static_cast<std::int64_t>(rng() % 7200));
         }, 2},
        {"time log duration",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // The log is chosen among all tasks, so the change may reach any branch of the trees.
             // Nothing is written while there are no logs.
             const auto logs = f.ids("SELECT id FROM time_logs");
             if (!logs.empty())
                 (void)s.update_time_log_duration(pick(rng, logs), static_cast<std::int64_t>(rng() % 9000));
         }},
        {"delete time log", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             const auto logs = f.ids("SELECT id FROM time_logs");
             if (!logs.empty()) (void)s.delete_time_log(pick(rng, logs));
         }},
        {"message",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // About a third of the messages also change the state, so one call then touches both
             // the task's messages and whatever is derived from its state.
             std::optional<core::TodoState> to;
             if (chance(rng, 30)) to = state(rng);
             const std::optional<std::string_view> conversation =
                 chance(rng, 50) ? std::optional<std::string_view>("conv-1") : std::nullopt;
             (void)s.message_todo_with_state(self(f).any_task(rng), chance(rng, 50) ? kHuman : kAgent,
                                             "note " + self(f).words(rng), to, conversation, std::nullopt);
         }},
        {"clear messages", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.clear_todo_messages(self(f).any_task(rng));
         }},
        {"delete message", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // Events without a message are left out, because this step is about deleting
             // messages.
             const auto events = f.ids("SELECT id FROM events WHERE message IS NOT NULL");
             if (!events.empty()) (void)s.delete_message_event(pick(rng, events));
         }},
        {"messages read", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.mark_todo_messages_read(self(f).any_task(rng));
         }},
        {"provider session", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             static const std::vector<std::string> kProviders = {"omp", "codex", "claude"};
             (void)s.record_todo_provider_session_id(self(f).any_task(rng), pick(rng, kProviders),
                                                     "session-" + std::to_string(rng() % 9));
         }},
        {"artifact", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_todo_artifact(self(f).any_task(rng), "# " + self(f).words(rng), kHuman);
         }},
        {"artifact file ensured", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.ensure_todo_artifact_file(self(f).any_task(rng));
         }},
        {"artifact file by hand",
         [=](CachedSnapshot& f, AppDb&, Rng& rng) {
             // Writes or removes the file without touching the database, so no commit announces
             // the change and the snapshot has to notice the file itself.
             const auto id = self(f).any_task(rng);
             if (id == 0) return;
             const auto path = f.artifact_file(id);
             // Errors are collected here and ignored. Removing a file that is not there is an
             // ordinary outcome of this step.
             std::error_code ec;
             if (chance(rng, 25)) {
                 std::filesystem::remove(path, ec);
                 return;
             }
             std::filesystem::create_directories(path.parent_path(), ec);
             // One write in five begins with the byte 0xFF, which cannot occur in UTF-8, so the
             // kept and the fresh read must also agree on a file that is not text.
             std::ofstream(path) << (chance(rng, 20) ? std::string("\xFF not text") : "by hand " + self(f).words(rng));
         }, 2},
        {"create project",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // The counter keeps names and prefixes apart: Extra1 gets X1Q, Extra2 gets X2Q. It is
             // not reset between seeds, so the names in a later seed depend on the runs before it.
             static int n = 0;
             const std::string name = "Extra" + std::to_string(++n);
             std::optional<std::int64_t> parent;
             if (chance(rng, 50)) parent = self(f).any_project(rng);
             (void)s.create_project(core::NewProject{name, "/w/" + name, "X" + std::to_string(n) + "Q", "actions",
                                                     parent, chance(rng, 50)});
         }},
        {"link project", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.link_project(self(f).any_project(rng), self(f).any_project(rng));
         }},
        {"unlink project",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // As with dependencies, a parent is picked from the existing links and then one of
             // its own children, so the pair is a real link.
             const auto parents = f.ids("SELECT parent_project_id FROM project_links");
             if (parents.empty()) return;
             const auto parent = pick(rng, parents);
             const auto children = f.ids("SELECT child_project_id FROM project_links WHERE parent_project_id = " +
                                         std::to_string(parent));
             (void)s.unlink_project(parent, pick(rng, children));
         }},
        {"reorder project link",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // Picks an existing link in the same way, then a place from 0 to 2, which may lie
             // beyond the number of children.
             const auto parents = f.ids("SELECT parent_project_id FROM project_links");
             if (parents.empty()) return;
             const auto parent = pick(rng, parents);
             const auto children = f.ids("SELECT child_project_id FROM project_links WHERE parent_project_id = " +
                                         std::to_string(parent));
             (void)s.reorder_project_link(parent, pick(rng, children), static_cast<std::int64_t>(rng() % 3));
         }},
        {"project use", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.record_project_use(self(f).any_project(rng));
         }},
        {"project notes", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_project_notes(self(f).any_project(rng), "notes " + self(f).words(rng));
         }},
        {"project status", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_project_status(self(f).any_project(rng), chance(rng, 50) ? "Blocked" : "Active");
         }},
        {"project settings",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             const auto id = self(f).any_project(rng);
             // The update carries all the settings, so the present ones are read first and passed
             // back apart from those that are meant to change. A project that cannot be read ends
             // the step.
             const auto project = s.get_project(id);
             if (!project) return;
             core::ProjectSettingsUpdate input;
             input.project_id = id;
             input.name = project->name + (chance(rng, 50) ? "+" : "");
             input.client = "client";
             // Half of the draws move the working folder, which tasks and inheriting projects
             // derive their own folder from.
             input.working_directory = chance(rng, 50) ? project->working_directory : "/w/moved-" + project->name;
             input.display_id_prefix = project->display_id_prefix;
             input.actions_directory = "actions";
             input.project_folder_open_app = "code";
             input.main_branch = "main";
             input.inherit_parent = chance(rng, 50);
             (void)s.update_project_settings(input);
         }, 2},
        {"project prompt settings", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_project_prompt_settings(
                 core::ProjectPromptSettingsUpdate{self(f).any_project(rng), "task", chance(rng, 50)});
         }},
        {"project background", [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             (void)s.update_project_background_image(self(f).any_project(rng), chance(rng, 50) ? "/img.png" : "");
         }},
        {"terminal",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // The three steps that record a pty count upwards from starting points far apart, so
             // their numbers do not meet in the course of the runs.
             static std::int64_t pty = 500;
             const auto ptys = f.ids("SELECT pty_id FROM execution_terminals");
             // Draws 1 to 3 need an existing terminal, so the first branch also serves when there
             // is none.
             const int what = static_cast<int>(rng() % 4);
             if (what == 0 || ptys.empty())
                 (void)s.record_execution_terminal(self(f).any_task(rng), ++pty, "terminal", "Shell");
             else if (what == 1)
                 (void)s.rename_execution_terminal(pick(rng, ptys), "Renamed");
             else if (what == 2)
                 (void)s.finish_execution_terminal_for_pty(pick(rng, ptys), 1);
             else
                 (void)s.close_execution_terminal_for_pty(pick(rng, ptys));
         }},
        {"agent session",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             static std::int64_t pty = 900;
             const auto sessions = f.texts("SELECT id FROM agent_sessions");
             const int what = static_cast<int>(rng() % 4);
             // With no session yet, this always creates one, so the branches below have something
             // to stop or finish.
             if (what == 0 || sessions.empty()) {
                 core::NewAgentSession input;
                 input.todo_id = self(f).any_task(rng);
                 input.conversation_id = "conv-1";
                 input.provider = "codex";
                 input.command = "codex";
                 input.working_directory = "/w";
                 // The number outlives the step: the finishing branch below uses it for the
                 // session asked for last.
                 input.pty_id = ++pty;
                 (void)s.create_agent_session(input);
             } else if (what == 1) {
                 (void)s.stop_agent_session(pick(rng, sessions), kHuman);
             } else if (what == 2) {
                 (void)s.finish_agent_session_for_pty(pty, 0);
             } else {
                 (void)s.record_agent_session_provider_session_for_todo(self(f).any_task(rng), "provider-1");
             }
         }},
        {"worktree recorded by hand",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             const auto id = std::to_string(self(f).any_task(rng));
             // As enabling, merging and removing a worktree write the row (those run git).
             const int what = static_cast<int>(rng() % 3);
             // The merge time can be written to a task that has no worktree, and clearing can hit
             // one that never had any. The snapshot has to cope with these combinations as well.
             if (what == 0)
                 f.exec(s, "UPDATE todos SET worktree_name = 'wt', worktree_path = '/w/wt-" + id + "' WHERE id = " + id);
             else if (what == 1)
                 f.exec(s, "UPDATE todos SET worktree_merged_at = '2030-01-01T00:00:00+00:00' WHERE id = " + id);
             else
                 f.exec(s, "UPDATE todos SET worktree_name = NULL, worktree_path = NULL, worktree_merged_at = NULL "
                           "WHERE id = " + id);
         }},
        {"action run",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // The run is recorded and finished within one step, so a snapshot sees the finished
             // run and not the running one.
             static std::int64_t pty = 1500;
             core::NewActionRun run;
             run.project_id = self(f).any_project(rng);
             run.todo_id = self(f).any_task(rng);
             run.action_file_name = "build.sh";
             run.pty_id = ++pty;
             run.state = "running";
             (void)s.record_action_run(run);
             (void)s.finish_action_run_for_pty(pty, 0);
         }},
        {"settings", [](CachedSnapshot&, AppDb& s, Rng& rng) { (void)s.set_task_list_width(200 + rng() % 100); }},
        {"state this build does not know",
         [=](CachedSnapshot& f, AppDb& s, Rng& rng) {
             // Raw SQL is used because the state is not one of the labels the other steps go
             // through. Half of the time the task is given it; otherwise all tasks in that state
             // return to Doing, so the runs cover a task leaving the snapshot and coming back.
             const auto id = std::to_string(self(f).any_task(rng));
             f.exec(s, chance(rng, 50) ? "UPDATE todos SET state = 'Someday' WHERE id = " + id
                                       : "UPDATE todos SET state = 'Doing' WHERE state = 'Someday'");
         }},
    };
}

// Lays down a fixed shape of projects and tasks, ties some of them at random and then repeats
// write, clock move, selection and comparison. It returns at the first fatal difference, with the
// seed, step number and step name in the message.
void CachedSnapshotRuns::run_seed(std::uint64_t seed, int count) {
    Rng rng(seed);
    // Trees three deep in projects that link and inherit, with dependencies and links between
    // them, so that most writes have something derived from them to reach.
    const auto home = add_project("Home", "HM");
    const auto child = add_project("Child", "CH", home, true);
    const auto side = add_project("Side", "SD");
    // Three projects with two trees of three tasks make 18. They are gathered here so that the
    // ties below can be drawn across projects.
    std::vector<std::int64_t> tasks;
    for (const auto project : {home, child, side}) {
        for (int i = 0; i < 2; ++i) {
            const auto root = add_task(project, "root " + std::to_string(i));
            const auto middle = add_task(project, "middle " + std::to_string(i), root);
            const auto leaf = add_task(project, "leaf " + std::to_string(i), middle);
            tasks.insert(tasks.end(), {root, middle, leaf});
        }
    }
    // Pairs are drawn freely, so a task may be paired with itself or close a cycle. Such calls may
    // be refused, and the run goes on with the ties that were accepted.
    for (int i = 0; i < 6; ++i) (void)db().add_dependency(pick(rng, tasks), pick(rng, tasks));
    for (int i = 0; i < 4; ++i) (void)db().link_todo_under_parent(pick(rng, tasks), pick(rng, tasks), std::nullopt);
    (void)db().add_manual_time_log(tasks.back(), 300);

    const auto all = steps();
    // Each step's index goes in as many times as its weight, so an even draw from this list is a
    // weighted draw of steps. With weight 4, moving a task comes up four times as often as a step
    // of weight 1.
    std::vector<std::size_t> draw;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (int w = 0; w < all[i].weight; ++w) draw.push_back(i);
    // The jumps lie around a minute, an hour and a day, the last second before and the first one
    // at or after. Zero is listed twice, so staying at the same instant is twice as likely as any
    // other jump.
    static const std::vector<std::int64_t> kClock = {0, 0, 1, 59, 61, 3'599, 3'600, 86'399, 86'400, 200'000};
    for (int i = 0; i < count; ++i) {
        const Step& step = all[pick(rng, draw)];
        // A fifth of the writes come from another connection, as the command line makes them.
        const bool elsewhere = chance(rng, 20);
        // The write comes first and the clock moves after it, so one comparison often has to deal
        // with a changed row and a changed age together.
        step.run(*this, elsewhere ? *other_ : db(), rng);
        now_ = now_.plus_seconds(pick(rng, kClock));
        const std::string context = "seed " + std::to_string(seed) + ", step " + std::to_string(i) + " (" +
                                    step.name + (elsewhere ? ", other connection)" : ")");
        std::optional<std::int64_t> project;
        std::optional<std::int64_t> todo;
        // 0 leaves the selection open, 1 names a project, 2 a task and 3 asks for project 0. Kept
        // texts are thus reused under a selection that changes from step to step.
        const int selection = static_cast<int>(rng() % 4);
        if (selection == 1) project = any_project(rng);
        if (selection == 2) todo = any_task(rng);
        if (selection == 3) project = 0;
        // Every eighth step, 13 in a run of 100, compares with the printed JSON tree. The others
        // use the quicker sorted writer.
        expect_same(project, todo, context, i % 8 == 0);
        // A fatal failure inside expect_same leaves just that function. Without this check the run
        // would go on and bury the first difference under later ones.
        if (HasFatalFailure()) return;
        // Must follow expect_same directly, since it asks about the answer that call has just
        // taken.
        if (!db().snapshot_work().everything) ++kept_answers_;
    }
}

// Seeds are fixed so a failure replays; KESTROVAN_SNAPSHOT_SEED adds one more.
TEST_F(CachedSnapshotRuns, EqualsTheFreshReadAfterEveryWrite) {
    std::vector<std::uint64_t> seeds = {1, 2, 3};
    // The value is read as a decimal number; text that does not begin with one gives seed 0. The
    // extra seed runs after the fixed ones.
    if (const char* extra = std::getenv("KESTROVAN_SNAPSHOT_SEED")) seeds.push_back(std::strtoull(extra, nullptr, 10));
    for (const auto seed : seeds) {
        // Each seed on a store of its own.
        TearDown();
        // Both connections are closed before their files are removed. The directory is then made
        // again by hand, because the fixture's directory object lives on through all seeds, and
        // SetUp opens new stores in it.
        db_.reset();
        other_.reset();
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(dir_.path());
        SetUp();
        run_seed(seed, 100);
        if (HasFatalFailure()) return;
    }
    // The runs must have gone through the kept texts, not only through whole reads.
    EXPECT_GT(kept_answers_, static_cast<int>(seeds.size()) * 100 / 2);
}

// Which texts a write makes again: those it touched and every one derived from them, and no
// others. Each case checks the answer against the fresh read as well.
TEST_F(CachedSnapshot, AWriteMakesAgainWhatItTouchedAndWhatDerivesFromIt) {
    // The ties that the cases use: root holds child, which holds grandchild; dependent waits on
    // grandchild; linked lives in Q but is shown under root; Q inherits from P. The bystander has
    // no tie to any of them, so it shows when a write makes too much again.
    const auto p = add_project("P", "PP");
    const auto q = add_project("Q", "QQ", p, true);
    const auto root = add_task(p, "root");
    const auto child = add_task(p, "child", root);
    const auto grandchild = add_task(p, "grandchild", child);
    const auto other_parent = add_task(p, "other parent");
    const auto dependent = add_task(p, "dependent");
    const auto linked = add_task(q, "linked under root");
    const auto in_q = add_task(q, "in q");
    const auto bystander = add_task(p, "bystander");
    ASSERT_TRUE(db().add_dependency(dependent, grandchild));
    ASSERT_TRUE(db().link_todo_under_parent(linked, root, std::nullopt));
    expect_same(std::nullopt, std::nullopt, "start");
    // The first answer has nothing to reuse, so it is a whole read. It must come before the table,
    // whose cases expect the opposite.
    ASSERT_TRUE(db().snapshot_work().everything);

    // The lists need not name all tasks: one that stands in neither may go either way. The flag
    // says whether the project texts are expected to be made again.
    struct Case {
        std::string name;
        std::function<void()> write;
        std::vector<std::int64_t> remade;  // at least these
        std::vector<std::int64_t> kept;    // and never these
        bool projects = false;
    };
    // The cases share one store and build on each other, so their order counts. After the move,
    // child hangs under other parent, which is why the context project of other parent then
    // reaches child and grandchild but not root. The deletion of grandchild comes after the cases
    // that still need it.
    const std::vector<Case> cases = {
        {"a subtask's time log reaches every ancestor's rolled-up time",
         [&] { ASSERT_TRUE(db().add_manual_time_log(grandchild, 600)); },
         {grandchild, child, root},
         {other_parent, dependent, bystander}},
        {"a dependency's state shows in its dependents and its parent's subtask list",
         [&] {
             // The state shows in child, the direct parent, but not in root, which is two levels
             // up. The time log in the case before went all the way to root, because times are
             // summed upwards.
             ASSERT_TRUE(db().update_todo_state(
                 core::UpdateTodoState{grandchild, core::TodoState::Blocked, kHuman, {}, {}, {}}));
         },
         {grandchild, dependent, child},
         {root, other_parent, bystander}},
        {"a linked task's title shows under its link target",
         [&] { ASSERT_TRUE(db().update_todo_title_guarded(linked, std::nullopt, "renamed link", kHuman)); },
         {linked, root},
         {child, bystander}},
        {"a moved task leaves its old parent's list and joins the new one's, with its subtree",
         [&] { ASSERT_TRUE(db().reorder_todo_with_project(child, std::nullopt, other_parent, 0)); },
         {child, grandchild, root, other_parent},
         {dependent, bystander}},
        {"a context project comes down to every descendant",
         [&] { ASSERT_TRUE(db().update_todo_context_project(other_parent, q, kHuman)); },
         {other_parent, child, grandchild},
         {root, bystander}},
        {"a project rename is the project's own",
         [&] {
             // An update carries the settings together, so the current values are copied and the
             // name alone is changed. Otherwise the folder would change as well, and the tasks
             // could not be expected to stay.
             auto input = core::ProjectSettingsUpdate{};
             const auto project = db().get_project(p).value();
             input.project_id = p;
             input.name = "P renamed";
             input.working_directory = project.working_directory;
             input.display_id_prefix = project.display_id_prefix;
             input.actions_directory = project.actions_directory;
             input.project_folder_open_app = project.project_folder_open_app;
             input.main_branch = project.main_branch;
             ASSERT_TRUE(db().update_project_settings(input));
         },
         {},
         {root, child, grandchild, bystander, in_q},
         true},
        {"a moved working folder reaches the tasks working there and in projects inheriting it",
         [&] {
             auto input = core::ProjectSettingsUpdate{};
             const auto project = db().get_project(p).value();
             input.project_id = p;
             input.name = project.name;
             // The folder is the one value changed here. Q was created to inherit from P, so its
             // tasks in q and linked must follow, although no row of theirs was written.
             input.working_directory = (dir_ / "moved").string();
             input.display_id_prefix = project.display_id_prefix;
             input.actions_directory = project.actions_directory;
             input.project_folder_open_app = project.project_folder_open_app;
             input.main_branch = project.main_branch;
             ASSERT_TRUE(db().update_project_settings(input));
         },
         {root, bystander, in_q, linked},
         {},
         true},
        {"a deleted task leaves its parent's list and its dependents' entries",
         [&] { ASSERT_TRUE(db().delete_todo(grandchild)); },
         {child, dependent},
         {bystander}},
        {"a message is its task's alone",
         [&] {
             ASSERT_TRUE(
                 db().message_todo_with_state(in_q, kAgent, "done?", std::nullopt, std::nullopt, std::nullopt));
         },
         {in_q},
         {root, linked, bystander}},
        {"an artifact file written by hand",
         [&] {
             // No database row changes in this case, so the new file on disk is all that can tell
             // the snapshot to make this task again.
             const auto path = artifact_file(bystander);
             std::filesystem::create_directories(path.parent_path());
             std::ofstream(path) << "by hand";
         },
         {bystander},
         {root, child}},
    };
    for (const auto& c : cases) {
        // The ASSERT inside a write leaves just its lambda. The check after expect_same catches a
        // failure from either of the two.
        c.write();
        expect_same(std::nullopt, std::nullopt, c.name);
        if (HasFatalFailure()) return;
        const auto work = db().snapshot_work();
        // A whole read would give the right bytes too, but then the task lists below would say
        // nothing about reuse.
        EXPECT_FALSE(work.everything) << c.name;
        for (const auto id : c.remade)
            EXPECT_TRUE(std::find(work.tasks.begin(), work.tasks.end(), id) != work.tasks.end())
                << c.name << ": task " << id << " kept";
        for (const auto id : c.kept)
            EXPECT_TRUE(std::find(work.tasks.begin(), work.tasks.end(), id) == work.tasks.end())
                << c.name << ": task " << id << " made again";
        EXPECT_EQ(work.projects, c.projects) << c.name;
    }
}

// Texts that change with the clock alone are made again once it reaches them, and only then.
TEST_F(CachedSnapshot, TheClockRemakesAgesStalenessAndRunningTime) {
    // The parent is created before its timed subtask, and the expected lists below name them in
    // that order. They are compared as they stand, so the order is part of the check.
    const auto p = add_project("P", "PP");
    const auto waiting = add_task(p, "waiting");
    const auto parent = add_task(p, "parent");
    const auto timed = add_task(p, "timed", parent);
    const auto quiet = add_task(p, "quiet");
    ASSERT_TRUE(db().update_todo_state(core::UpdateTodoState{waiting, core::TodoState::Waiting, kHuman, {}, {}, {}}));
    // The clock starts after every stored time, so each step below crosses its boundary.
    now_ = base::now_instant().plus_seconds(1);
    // Fills the kept texts at the starting instant, so the first case is measured against them and
    // not against an empty cache.
    expect_same(std::nullopt, std::nullopt, "start");

    // Unlike the table in the test above, the list here is exact: a task made again without need
    // fails the case just as one left stale does.
    struct Case {
        std::string name;
        std::function<void()> step;
        std::int64_t seconds;
        std::vector<std::int64_t> remade;
    };
    // The jumps add up. The waiting task is about a second old at the start, so the first case
    // brings it to about 61 seconds and the second to about 121. The empty list at the end shows
    // that a stopped timer no longer costs work, although five more seconds have passed.
    const std::vector<Case> cases = {
        {"a minute does not change a fresh age", [] {}, 60, {}},
        {"two minutes do", [] {}, 60, {waiting}},
        {"a day makes a waiting task stale", [] {}, 86'400, {waiting}},
        {"a running timer counts every second up to its ancestors",
         [&] { ASSERT_TRUE(db().start_timer(timed)); }, 1, {parent, timed}},
        {"and the next second again", [] {}, 1, {parent, timed}},
        {"a stopped timer is still", [&] { ASSERT_TRUE(db().stop_running_timer()); }, 1, {parent, timed}},
        {"and stays so", [] {}, 5, {}},
    };
    for (const auto& c : cases) {
        // The step acts before the clock moves, so a timer started here has at least the added
        // second to show in the comparison.
        c.step();
        now_ = now_.plus_seconds(c.seconds);
        expect_same(std::nullopt, std::nullopt, c.name);
        if (HasFatalFailure()) return;
        auto work = db().snapshot_work();
        // Whether the quiet task is made again is left open; its text is still compared by
        // expect_same.
        std::erase(work.tasks, quiet);
        EXPECT_FALSE(work.everything) << c.name;
        EXPECT_EQ(work.tasks, c.remade) << c.name;
    }
}

// A commit by another process (here the sqlite3 shell) is seen on the next snapshot.
TEST_F(CachedSnapshot, AWriteByAnotherProcessIsSeenOnTheNextSnapshot) {
    const auto p = add_project("P", "PP");
    const auto task = add_task(p, "before");
    // Gives the store texts to keep, so the later answer would be out of date if the outside
    // commit went unnoticed.
    expect_same(std::nullopt, std::nullopt, "start");
    platform::ProcessOptions options;
    // The program is started with an argument list, so the SQL needs no shell quoting. The busy
    // timeout lets it wait up to five seconds for a lock where it would otherwise fail at once.
    options.argv = {"sqlite3", (dir_ / "kestrovan.sqlite3").string(),
                    "PRAGMA busy_timeout = 5000; UPDATE todos SET title = 'written elsewhere' WHERE id = " +
                        std::to_string(task)};
    auto ran = platform::system_process_runner().run(options);
    // A process that could not be started skips the test. One that ran and failed is a real
    // failure and is caught on the next line.
    if (!ran) GTEST_SKIP() << "sqlite3 is not installed: " << ran.error().message();
    ASSERT_TRUE(ran->exit.success()) << ran->stderr_text;
    // The answer is asked for directly, so that the title and the report on the work both belong
    // to the first snapshot after the outside write.
    const auto answer = db().snapshot_answer(std::nullopt, std::nullopt, now_);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->todo(task)->title, "written elsewhere");
    // The answer after a commit from outside is expected to be a whole read and not one put
    // together from kept texts.
    EXPECT_TRUE(db().snapshot_work().everything);
    expect_same(std::nullopt, std::nullopt, "after");
}

// A store large enough to be read on three connections at once, with every kind of row that ties
// a task to others spread so the ties cross the chunks the three share out: parents, dependencies
// and links far from their tasks, tasks of an unknown state in both halves, a running timer, and
// events enough for them to read in blocks from both ends.
// Read cold, and again after another connection's writes, it is the fresh read to the byte; its
// texts are long enough to be written in two halves at once.
TEST_F(CachedSnapshot, ALargeStoreReadOnThreeConnectionsEqualsTheFreshRead) {
    // Tasks up to 1400 go to the first project and the last 100 to the second. Links from the
    // second lead back to parents in the first, so ties cross projects as well as distances.
    const auto p = add_project("Big", "BG");
    const auto q = add_project("Other", "OT");
    const std::string ps = std::to_string(p);
    const std::string qs = std::to_string(q);
    // Ids are fixed from 1 to 1500, so the table must be empty before. A parent comes from (i *
    // 7919) % (i - 1) + 1, which is below i and so cannot close a cycle: task 10 gets 9. Every i
    // with i % 4 = 1, and all above 1400, are roots. Each task gets nine events, 13,500 together,
    // and a description of over 3000 characters. Dependencies reach far: task 3 depends on 94. The
    // row for 1333 has no end time, so its timer is running. One transaction covers it all.
    exec(db(), "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
               "INSERT INTO todos (id, project_id, seq, display_id, title, description_markdown, state, created_at, "
               "updated_at, position, parent_id) SELECT i, CASE WHEN i > 1400 THEN " + qs + " ELSE " + ps +
               " END, i, 'BG-' || i, 'Task ' || i, 'About \"' || i || '\" ' || hex(zeroblob(1500)), CASE WHEN i IN (300, 1200) THEN 'Parked' "
               "ELSE CASE i % 5 WHEN 0 THEN 'Done' WHEN 1 THEN 'Doing' WHEN 2 THEN 'Waiting' WHEN 3 THEN 'Ready to "
               "Test' ELSE 'To Do' END END, '2026-01-01T00:00:00Z', '2026-01-0' || (1 + i % 9) || 'T00:00:00Z', i, "
               "CASE WHEN i > 1 AND i <= 1400 AND i % 4 != 1 THEN (i * 7919) % (i - 1) + 1 END FROM n;"
               "INSERT INTO events (todo_id, event_type, actor_type, actor_name, before_json, after_json, message, "
               "created_at) SELECT id, kind, 'system', 'Kestrovan', '{}', '{}', CASE WHEN kind = 'message_received' AND "
               "id % 4 = 0 THEN 'look at ' || id || '.' || r END, '2026-01-0' || (1 + (id + length(kind) + r) % 9) || "
               "'T0' || r || ':00:00Z' FROM todos, (SELECT 'state_changed' AS kind UNION ALL SELECT "
               "'message_received' UNION ALL SELECT 'title_changed'), (SELECT 1 AS r UNION ALL SELECT 2 UNION ALL "
               "SELECT 3) ORDER BY id, kind, r;"
               "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, updated_at) "
               "SELECT id, '2026-01-02T00:00:00Z', '2026-01-02T00:10:00Z', 600, 'manual', '2026-01-02T00:00:00Z', "
               "'2026-01-02T00:00:00Z' FROM todos WHERE id % 2 = 0;"
               "INSERT INTO time_logs (todo_id, started_at, ended_at, duration_seconds, source, created_at, updated_at) "
               "VALUES (1333, '2026-01-03T00:00:00Z', NULL, 0, 'timer', '2026-01-03T00:00:00Z', "
               "'2026-01-03T00:00:00Z');"
               "INSERT INTO dependencies (todo_id, depends_on_todo_id, created_at) SELECT id, (id * 31) % 1500 + 1, "
               "'2026-01-01T00:00:00Z' FROM todos WHERE id % 3 = 0 AND (id * 31) % 1500 + 1 != id;"
               "INSERT INTO todo_tags (todo_id, name) SELECT id, 'tag-' || (id % 5) FROM todos;"
               "INSERT INTO todo_links (source_todo_id, target_project_id, target_parent_todo_id, position, "
               "created_at) SELECT id, " + ps + ", (id * 13) % 1400 + 1, id, '2026-01-01T00:00:00Z' FROM todos "
               "WHERE id % 50 = 0;"
               "INSERT INTO todo_provider_state (todo_id, provider, session_id, updated_at) SELECT id, 'codex', "
               "'session-' || id, '2026-01-01T00:00:00Z' FROM todos WHERE id % 100 = 0; COMMIT;");
    // Needs the rows above, since the path is worked out from the task's project and display id.
    const auto artifact = artifact_file(1111);
    std::filesystem::create_directories(artifact.parent_path());
    std::ofstream(artifact) << "# Found\n";
    // A fixed instant later than the times of the inserted rows replaces the fixture's clock, so
    // their ages are the same in each run.
    now_ = base::parse_rfc3339("2026-01-12T00:00:00Z")->instant;

    // The two tasks lie on either side of the middle of the 1500, so the reads that share the work
    // each meet one. The lines must still come out in id order.
    const std::string warnings =
        "warning: task BG-300 (id 300) left out: its state \"Parked\" is not known to this version\n"
        "warning: task BG-1200 (id 1200) left out: its state \"Parked\" is not known to this version\n";
    // Capturing has to begin before expect_same, which reads twice and so prints the warnings
    // twice.
    testing::internal::CaptureStderr();
    expect_same(std::nullopt, 777, "cold", false);
    // The kept read's warnings in id order, then the fresh read's.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warnings + warnings);
    // Equal bytes would also come from a read on one connection. These two flags show that the
    // work really was shared out.
    EXPECT_TRUE(db().snapshot_work().beside);
    EXPECT_TRUE(db().snapshot_work().third);

    // Renames the 15 tasks whose id divides by 97, deletes one and changes the state of one near
    // each end. The added event lies a minute before the fixed clock, which makes it the newest in
    // the store.
    exec(*other_, "UPDATE todos SET title = 'Renamed ' || id WHERE id % 97 = 0; DELETE FROM todos WHERE id = 801;"
                  "UPDATE todos SET state = 'Done' WHERE id IN (2, 1499);"
                  "INSERT INTO events (todo_id, event_type, actor_type, actor_name, before_json, after_json, "
                  "created_at) VALUES (5, 'state_changed', 'human', 'Alex', '{}', '{}', '2026-01-11T23:59:00Z');");
    // The same warnings come again here. They are caught to keep the test output quiet and are not
    // compared.
    testing::internal::CaptureStderr();
    expect_same(p, std::nullopt, "after another connection's writes", false);
    testing::internal::GetCapturedStderr();
    // After this many changes from the other connection the read is expected to be shared out
    // again, as it was when nothing had been kept.
    EXPECT_TRUE(db().snapshot_work().beside);
    EXPECT_TRUE(db().snapshot_work().third);
}
