/*
 * Checks how the store creates, links, orders and updates projects, and how a subproject takes its
 * folder and notes from a parent. Each test builds its own store, changes it through AppDb or raw
 * SQL, and often reads the columns back with text_of, because get_project returns the folder after
 * inheritance rather than the stored text. Inheritance needs two things together: a 'subproject'
 * row in project_links and the child's inherit_parent flag. Refusals are checked by their exact
 * message, and in several tests also by a count or timestamp that must not move.
 */
#include <functional>

#include <gtest/gtest.h>

#include "core/db.h"
#include "core/projects/project_links.h"
#include "core/seeded_store.h"

namespace {

using seeded_store::project_sql;
using seeded_store::todo_sql;

// The prefix is the first three letters of the name, so "child" gets "chi". Names in one test
// should differ there, since a settings update refuses a prefix held by another project.
core::NewProject new_project(const std::string& name, std::optional<std::int64_t> parent = std::nullopt,
                             bool inherit = false) {
    return core::NewProject{name, "/work/" + name, name.substr(0, 3), "actions", parent, inherit};
}

std::int64_t create(core::AppDb& db, const core::NewProject& input) {
    const auto project = db.create_project(input);
    if (!project) {
        // ASSERT macros need a void function, so a failure is recorded here and 0 returned; the
        // test itself goes on.
        ADD_FAILURE() << project.error().message();
        return 0;
    }
    return project->id;
}

// Writes the edges as "id:kind@position", for example "2:subproject@0 4:link@1". The inner SELECT
// sorts the rows before they are joined, and COALESCE covers a parent without children, for which
// GROUP_CONCAT yields NULL.
std::string children_of(seeded_store::Store& store, std::int64_t parent) {
    return store.text_of(
        "SELECT COALESCE(GROUP_CONCAT(child_project_id || ':' || kind || '@' || position, ' '), '') FROM "
        "(SELECT * FROM project_links WHERE parent_project_id = " +
        std::to_string(parent) + " ORDER BY position, child_project_id)");
}

// A form that passes validation for an ordinary project. Its text fields are padded with spaces to
// show trimming, and the prefix is lower case to show that it is stored in capitals. Tests change
// single fields, so a different outcome comes from that change.
core::ProjectSettingsUpdate settings_form(std::int64_t id) {
    core::ProjectSettingsUpdate form;
    form.project_id = id;
    form.name = " Renamed ";
    form.client = " Client ";
    form.working_directory = " /new/dir ";
    form.display_id_prefix = " nw1 ";
    form.actions_directory = " scripts ";
    form.project_folder_open_app = " code ";
    form.main_branch = " trunk ";
    form.terminal_wsl_enabled = true;
    return form;
}

TEST(Projects, CreateStoresAsReceivedAndAppendsTheSubprojectEdge) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto top = db.create_project(core::NewProject{" Top ", "~/top", "tp", "acts", std::nullopt, false});
    ASSERT_TRUE(top) << top.error().message();
    // Creation keeps the spaces in " Top " and the lower-case prefix, unlike a settings update.
    // The open app, main branch and flags are not in the input and take their defaults.
    EXPECT_EQ(*top, (core::Project{top->id, " Top ", "", "~/top", "tp", "acts", "cursor", "main", false, std::nullopt,
                                   false}));
    // In SQLite a comparison yields 1 or 0, so the last part says that a new project counts as
    // used at its creation time.
    EXPECT_EQ(
        store.text_of("SELECT status || '|' || inherit_parent || '|' || (last_used_at = created_at) FROM projects"),
        "Active|0|1");

    // The input names /work/child, but with inheritance on the parent's folder is what comes back.
    const auto child = db.create_project(new_project("child", top->id, true));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->working_directory, "~/top");  // inherited
    const auto second = create(db, new_project("second", top->id));
    const auto linked = create(db, new_project("linked"));
    ASSERT_TRUE(db.link_project(top->id, linked));
    // Subprojects and links share one run of positions, so the link made last lands at 2. The
    // second child has an edge although it does not inherit.
    EXPECT_EQ(children_of(store, top->id), std::to_string(child->id) + ":subproject@0 " + std::to_string(second) +
                                               ":subproject@1 " + std::to_string(linked) + ":link@2");

    struct Case {
        core::NewProject input;
        std::string message;
    };
    // No project has id 99. Asking for inheritance as well must not change the message about the
    // missing parent.
    const Case refusals[] = {
        {new_project("orphan", std::nullopt, true), "inherit_parent requires a parent project"},
        {new_project("lost", 99, true), "parent project not found: 99"},
        {new_project("lost", 99), "parent project not found: 99"},
    };
    const auto count = store.int_of("SELECT COUNT(*) FROM projects");
    for (const auto& c : refusals) {
        const auto got = db.create_project(c.input);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.message);
    }
    // A refused creation must leave no project row behind.
    EXPECT_EQ(store.int_of("SELECT COUNT(*) FROM projects"), count);
}

TEST(Projects, LinkRefusals) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto a = create(db, new_project("a"));
    const auto sub = create(db, new_project("sub", a));
    const auto b = create(db, new_project("b"));
    const auto c = create(db, new_project("c"));
    const auto other = create(db, new_project("other"));
    ASSERT_TRUE(db.link_project(b, c));
    ASSERT_TRUE(db.link_project(other, c));  // a project may sit under several parents

    struct Case {
        std::int64_t parent;
        std::int64_t child;
        std::string message;
    };
    // The order of the checks shows here. sub is already a subproject of a, yet linking that pair
    // again reports the existing link, while the rule against a second parent for a subproject
    // appears under other. Linking a to itself has its own message and is not reported as a cycle.
    const Case cases[] = {
        {a, a, "cannot link a project to itself"},
        {99, a, "parent project not found: 99"},
        {a, 98, "child project not found: 98"},
        {a, sub, "project link already exists"},
        {b, c, "project link already exists"},
        {other, sub, "child is already a subproject and cannot be linked elsewhere"},
        {sub, a, "would create a project cycle"},  // under its own subproject
        {c, b, "would create a project cycle"},    // under a project linked beneath it
    };
    // Three edges exist at this point: a to sub, b to c and other to c.
    const auto before = store.int_of("SELECT COUNT(*) FROM project_links");
    for (const auto& k : cases) {
        const auto got = db.link_project(k.parent, k.child);
        ASSERT_FALSE(got) << k.message;
        // The kind of error matters as well as its text: these count as bad input, not as database
        // failures.
        EXPECT_TRUE(got.error().is_invalid_input());
        EXPECT_EQ(got.error().message(), k.message);
    }
    EXPECT_EQ(store.int_of("SELECT COUNT(*) FROM project_links"), before);
}

TEST(Projects, UnlinkAndReorderRenumber) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto top = create(db, new_project("top"));
    const auto x = create(db, new_project("x", top));
    const auto y = create(db, new_project("y", top));
    const auto z = create(db, new_project("z"));
    ASSERT_TRUE(db.link_project(top, z));
    // Builds the expected text in the format of children_of, numbering from 0 in the order given.
    // With z first, it starts with z as "link@0" and goes on with "subproject@1".
    const auto ids = [&](std::initializer_list<std::int64_t> order) {
        std::string out;
        int position = 0;
        for (const auto id : order) {
            if (!out.empty()) out += ' ';
            out += std::to_string(id) + ":" + (id == z ? "link" : "subproject") + "@" + std::to_string(position++);
        }
        return out;
    };

    // Moving the last child to the front pushes the other two down by one, across both kinds of
    // edge.
    ASSERT_TRUE(db.reorder_project_link(top, z, 0));
    EXPECT_EQ(children_of(store, top), ids({z, x, y}));
    // An index past the end is no error: with three children, 50 means the last place.
    ASSERT_TRUE(db.reorder_project_link(top, z, 50));
    EXPECT_EQ(children_of(store, top), ids({x, y, z}));
    // The index is the place the child ends up in: x leaves x, y, z and goes back in at 1, giving
    // y, x, z.
    ASSERT_TRUE(db.reorder_project_link(top, x, 1));
    EXPECT_EQ(children_of(store, top), ids({y, x, z}));
    // The gap closes after a removal: y moves from 1 to 0 and z from 2 to 1.
    ASSERT_TRUE(db.unlink_project(top, x));
    EXPECT_EQ(children_of(store, top), ids({y, z}));
    ASSERT_TRUE(db.unlink_project(top, z));  // a link goes without touching the child
    EXPECT_EQ(store.text_of("SELECT working_directory FROM projects WHERE id = " + std::to_string(z)), "/work/z");

    // y is still linked here, so the negative index alone causes the refusal.
    EXPECT_EQ(db.reorder_project_link(top, y, -1).error().message(), "new index must be non-negative");
    EXPECT_EQ(db.reorder_project_link(top, z, 0).error().message(), "project link not found");
    EXPECT_EQ(db.unlink_project(top, z).error().message(), "project link not found");
}

TEST(Projects, InheritanceOfFolderAndNotes) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto top = create(db, new_project("top"));
    const auto mid = create(db, new_project("mid", top, true));
    // A chain of three: leaf inherits from mid, and mid from top, which has its own folder and
    // notes.
    const auto leaf = create(db, new_project("leaf", mid, true));

    // Notes written to an inheriting project go to the one they are inherited from. The walk
    // passes mid, which inherits too, and ends at top; leaf's own column stays as it was.
    ASSERT_TRUE(db.update_project_notes(leaf, "shared notes"));
    EXPECT_EQ(store.text_of("SELECT notes_markdown FROM projects WHERE id = " + std::to_string(top)), "shared notes");
    EXPECT_EQ(store.text_of("SELECT notes_markdown FROM projects WHERE id = " + std::to_string(leaf)), "");
    {
        // The block ends the lock before the store is called again below.
        auto lock = db.lock_conn();
        const auto effective = core::project_links::effective_project_dir_and_notes(lock.conn(), leaf);
        ASSERT_TRUE(effective);
        // The last field is the project that supplied the folder and notes: top, not the direct
        // parent mid.
        EXPECT_EQ(*effective, (core::EffectiveProjectDir{"/work/top", "shared notes", top}));
    }
    EXPECT_EQ(db.get_project(leaf)->working_directory, "/work/top");

    // Removing the edge: the child keeps the folder it used, its own notes are emptied.
    store.exec("UPDATE projects SET notes_markdown = 'mid own', notes_updated_at = 't' WHERE id = " +
               std::to_string(mid));
    ASSERT_TRUE(db.unlink_project(top, mid));
    // Joining with || gives NULL as soon as one part is NULL, so the cleared timestamp needs
    // IFNULL to show up in the text.
    EXPECT_EQ(store.text_of("SELECT working_directory || '|' || inherit_parent || '|' || notes_markdown || '|' || "
                            "IFNULL(notes_updated_at, 'null') FROM projects WHERE id = " +
                            std::to_string(mid)),
              "/work/top|0||null");
    // leaf still inherits from mid, which now holds /work/top as its own folder, so nothing moves
    // for leaf.
    EXPECT_EQ(db.get_project(leaf)->working_directory, "/work/top");

    // Here a missing project gives the query's own message, not the "project not found" of the
    // other updates.
    EXPECT_EQ(db.update_project_notes(99, "x").error().message(), "Query returned no rows");
}

TEST(Projects, InheritanceWalkStopsAfterOneHundredSteps) {
    seeded_store::Store store;
    std::string sql = project_sql(1, "P1", "/level/1");
    // Builds a chain in which project N inherits from N - 1, up to 102; project 1 alone does not
    // inherit. Raw SQL gives each level its own folder text, so the result tells where the walk
    // stopped.
    for (int id = 2; id <= 102; ++id) {
        sql += project_sql(id, "P" + std::to_string(id), "/level/" + std::to_string(id));
        sql += "UPDATE projects SET inherit_parent = 1 WHERE id = " + std::to_string(id) + ";";
        sql += "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at) VALUES (" +
               std::to_string(id - 1) + ", " + std::to_string(id) + ", 'subproject', 't');";
    }
    store.exec(sql);
    // One hundred steps up from 102 end at 2. That project inherits as well, but its own folder
    // text is taken because the limit is reached.
    EXPECT_EQ(store.db().get_project(102)->working_directory, "/level/2");
    // From 101 the same hundred steps just reach project 1, the real top.
    EXPECT_EQ(store.db().get_project(101)->working_directory, "/level/1");

    // A cycle in a damaged file stops where it would repeat.
    store.exec(
        "UPDATE projects SET inherit_parent = 1 WHERE id = 1;"
        "INSERT INTO project_links (parent_project_id, child_project_id, kind, created_at) "
        "VALUES (3, 1, 'subproject', 't');");
    // Project 3 is now the parent of 1. The walk goes 3, 2, 1 and would come back to 3, so the
    // folder of 1 is used.
    EXPECT_EQ(store.db().get_project(3)->working_directory, "/level/1");
}

TEST(Projects, SettingsNormaliseAndSwitchInheritance) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto top = create(db, new_project("top"));
    const auto child = create(db, new_project("child", top, true));
    const auto plain = create(db, new_project("plain"));
    // The parent gets notes so that the empty notes expected below show that the child does not
    // receive a copy of them.
    store.exec("UPDATE projects SET notes_markdown = 'top notes' WHERE id = " + std::to_string(top));

    ASSERT_TRUE(db.update_project_settings(settings_form(plain)));
    // Reads the stored columns: the padding is gone and " nw1 " has become NW1.
    EXPECT_EQ(store.text_of("SELECT name || '|' || client || '|' || working_directory || '|' || display_id_prefix || "
                            "'|' || actions_directory || '|' || project_folder_open_app || '|' || main_branch || '|' "
                            "|| terminal_wsl_enabled || '|' || inherit_parent FROM projects WHERE id = " +
                            std::to_string(plain)),
              "Renamed|Client|/new/dir|NW1|scripts|code|trunk|1|0");

    // Turning inheritance off keeps the parent's folder and empties the notes.
    auto off = settings_form(child);
    // plain took NW1 just above, so the form's own prefix would be refused as a duplicate. "chi"
    // is the one child already has.
    off.display_id_prefix = "chi";
    // Has no effect while inheritance is being switched off, because the folder in use until then
    // is stored instead.
    off.working_directory = "/ignored";
    ASSERT_TRUE(db.update_project_settings(off));
    EXPECT_EQ(store.text_of("SELECT working_directory || '|' || inherit_parent || '|' || notes_markdown FROM projects "
                            "WHERE id = " +
                            std::to_string(child)),
              "/work/top|0|");

    // Turning it on empties the own folder text and keeps the notes.
    store.exec("UPDATE projects SET notes_markdown = 'child notes' WHERE id = " + std::to_string(child));
    auto on = off;
    on.inherit_parent = true;
    ASSERT_TRUE(db.update_project_settings(on));
    // The stored folder is empty now, so this column alone does not tell where the project works;
    // get_project still finds the parent's folder.
    EXPECT_EQ(store.text_of("SELECT working_directory || '|' || inherit_parent || '|' || notes_markdown FROM projects "
                            "WHERE id = " +
                            std::to_string(child)),
              "|1|child notes");
    EXPECT_EQ(db.get_project(child)->working_directory, "/work/top");

    // Staying on stores the text as received.
    on.working_directory = "  raw ";
    // With inheritance on before and after, the folder is neither trimmed nor emptied, unlike in
    // the two switches above.
    ASSERT_TRUE(db.update_project_settings(on));
    EXPECT_EQ(store.text_of("SELECT working_directory FROM projects WHERE id = " + std::to_string(child)), "  raw ");
}

TEST(Projects, SettingsRefusals) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto top = create(db, new_project("top"));  // prefix "top"
    const auto plain = create(db, new_project("plain"));
    // Kept to show at the end that none of the refused updates wrote to the row.
    const auto unchanged = store.text_of("SELECT updated_at FROM projects WHERE id = " + std::to_string(plain));
    using Edit = std::function<void(core::ProjectSettingsUpdate&)>;
    struct Case {
        Edit edit;
        std::string message;
    };
    // Each case spoils one field of a form that is otherwise accepted, so the message belongs to
    // that field. plain has no parent edge, which is why inheritance is refused. " Top " clashes
    // with the stored "top" because spaces and case are ignored, and the message shows the
    // normalised TOP.
    const Case cases[] = {
        {[](auto& f) { f.name = " "; }, "project name is required"},
        {[](auto& f) { f.display_id_prefix = "A-1"; }, "display id prefix must use only letters and numbers"},
        {[](auto& f) { f.display_id_prefix = ""; }, "display id prefix is required"},
        {[](auto& f) { f.actions_directory = ""; }, "actions directory is required"},
        {[](auto& f) { f.project_folder_open_app = " "; }, "project folder open app is required"},
        {[](auto& f) { f.main_branch = "a..b"; }, "main branch is not a valid git ref"},
        {[](auto& f) { f.main_branch = ""; }, "main branch is required"},
        {[](auto& f) { f.working_directory = " "; }, "working directory is required"},
        {[](auto& f) { f.inherit_parent = true; }, "inherit_parent requires a subproject edge"},
        // Another project's prefix in any case would break every later task creation there.
        {[](auto& f) { f.display_id_prefix = " Top "; }, "display id prefix already exists: TOP"},
        {[](auto& f) { f.project_id = 99; }, "project not found: 99"},
    };
    for (const auto& c : cases) {
        // A fresh form for each case keeps one edit from leaking into the next.
        auto form = settings_form(plain);
        c.edit(form);
        const auto got = db.update_project_settings(form);
        ASSERT_FALSE(got) << c.message;
        EXPECT_EQ(got.error().message(), c.message);
    }
    EXPECT_EQ(store.text_of("SELECT updated_at FROM projects WHERE id = " + std::to_string(plain)), unchanged);

    // Its own prefix, in another case, is no conflict.
    auto own = settings_form(top);
    own.display_id_prefix = "TOP";
    EXPECT_TRUE(db.update_project_settings(own));
}

TEST(Projects, StatusUseBackgroundPromptAndPrefixLookup) {
    seeded_store::Store store;
    auto& db = store.db();
    const auto id = create(db, new_project("top"));
    const auto status_of = [&] {
        return store.text_of("SELECT status FROM projects WHERE id = " + std::to_string(id));
    };
    struct StatusCase {
        std::string input;
        std::string want;
    };
    // Spaces around the word and its case are ignored; what is stored is the one fixed spelling.
    const StatusCase statuses[] = {
        {"  done ", "Done"}, {"DONE", "Done"}, {"blocked", "Blocked"}, {"Archived", "Archived"}, {"active", "Active"}};
    for (const auto& c : statuses) {
        ASSERT_TRUE(db.update_project_status(id, c.input)) << c.input;
        EXPECT_EQ(status_of(), c.want);
    }
    // The message repeats the input untrimmed, hence the two spaces after the colon.
    EXPECT_EQ(db.update_project_status(id, " finished").error().message(), "invalid project status:  finished");
    EXPECT_EQ(db.update_project_status(99, "done").error().message(), "project not found: 99");

    // Marker values no clock would produce, so any write to either column can be seen.
    store.exec("UPDATE projects SET last_used_at = 'old', updated_at = 'kept' WHERE id = " + std::to_string(id));
    ASSERT_TRUE(db.record_project_use(id));
    // The comparison gives 1 when last_used_at has changed. "1kept" therefore means that recording
    // a use moves that time but leaves updated_at alone.
    EXPECT_EQ(store.text_of("SELECT (last_used_at != 'old') || updated_at FROM projects"), "1kept");
    // An id of 0 counts as not given and has its own message; 42 is a usable id that matches no
    // project.
    EXPECT_EQ(db.record_project_use(0).error().message(), "project id is required");
    EXPECT_EQ(db.record_project_use(42).error().message(), "project not found: 42");

    ASSERT_TRUE(db.update_project_background_image(id, "  /img/a.png "));
    // The path is stored without its surrounding spaces.
    EXPECT_EQ(store.text_of("SELECT background_image_path FROM projects"), "/img/a.png");
    EXPECT_EQ(db.update_project_background_image(99, "").error().message(), "project not found: 99");

    // The mode is trimmed and put in lower case; the trailing 1 in the text read back is the notes
    // flag.
    ASSERT_TRUE(db.update_project_prompt_settings({id, " Ancestry ", true}));
    EXPECT_EQ(store.text_of("SELECT ai_task_description_mode || ai_default_include_project_notes FROM projects"),
              "ancestry1");
    EXPECT_EQ(db.update_project_prompt_settings({id, "all", true}).error().message(),
              "unknown task description mode: all");
    // "task" is an accepted mode, so the missing project is what gets reported.
    EXPECT_EQ(db.update_project_prompt_settings({99, "task", true}).error().message(), "project not found: 99");
    EXPECT_TRUE(db.get_project(id)->ai_default_include_project_notes);

    // Set by raw SQL to have a lower-case prefix in the table: both sides of the lookup must then
    // ignore case.
    store.exec("UPDATE projects SET display_id_prefix = 'ab' WHERE id = " + std::to_string(id));
    EXPECT_TRUE(db.display_id_prefix_exists(" ab ").value());
    EXPECT_TRUE(db.display_id_prefix_exists("AB").value());
    // The whole prefix must match; "abc" merely starts with the stored one.
    EXPECT_FALSE(db.display_id_prefix_exists("abc").value());
    // A malformed prefix is an error, not a plain "no".
    EXPECT_EQ(db.display_id_prefix_exists("A-1").error().message(),
              "display id prefix must use only letters and numbers");
    // Reading a missing project is a database error, whereas the updates above name the missing
    // id.
    EXPECT_TRUE(db.get_project(99).error().is_database());
}

TEST(Projects, EffectiveProjectOfATask) {
    seeded_store::Store store;
    store.exec(project_sql(1, "A", "/a") + project_sql(2, "B", "/b"));
    // All five tasks belong to project 1; this one also names project 2 as its context.
    store.exec(todo_sql(1, 1, "Doing", ", context_project_id", ", 2"));
    store.exec(todo_sql(2, 1, "Doing", ", parent_id", ", 1"));
    store.exec(todo_sql(3, 1, "Doing"));
    store.exec(todo_sql(4, 1, "Doing"));
    store.exec(todo_sql(5, 1, "Doing", ", parent_id", ", 4"));
    // Closes a loop in which 4 and 5 are each other's parent. It takes an update because 5 did not
    // exist when 4 was inserted.
    store.exec("UPDATE todos SET parent_id = 5 WHERE id = 4;");
    auto lock = store.db().lock_conn();
    struct Case {
        std::int64_t todo;
        std::int64_t want;
    };
    // Task 1 uses its own context project, and task 2 finds the same one through its parent. Task
    // 3 has neither and falls back to its project, 1. Tasks 4 and 5 find no context on their loop,
    // so the search must end and give 1 too.
    for (const auto& c : {Case{1, 2}, Case{2, 2}, Case{3, 1}, Case{4, 1}, Case{5, 1}})
        EXPECT_EQ(core::project_links::todo_effective_project_id(lock.conn(), c.todo).value(), c.want) << c.todo;
    // An unknown task is an error; there is no project to fall back to.
    EXPECT_FALSE(core::project_links::todo_effective_project_id(lock.conn(), 9));
}

}  // namespace
