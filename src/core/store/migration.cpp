#include "core/store/migration.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/store/base_types.h"
#include "base/json.h"
#include "core/store/schema.h"
#include "core/projects/terminal_openers.h"

namespace core::schema {
namespace {

// What runs right after an added-column step.
enum class Then {
    Nothing,
    BackfillLastUsed,   // every open
    CopyOmpSessions,    // every open
    RenumberIfAdded,    // once per file, together with the column
};

constexpr std::array<std::string_view, 3> kOpenersColumnParts = {"TEXT NOT NULL DEFAULT '",
                                                                 kDefaultExternalTerminalOpeners, "'"};
constexpr auto kOpenersColumn = base::joined_text<kOpenersColumnParts>();

struct AddedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view definition;
    Then then = Then::Nothing;
};

// Order matters: an old file gets its missing columns appended in this order.
constexpr AddedColumn kAddedColumns[] = {
    {"projects", "client", "TEXT NOT NULL DEFAULT ''"},
    {"projects", "display_id_prefix", "TEXT NOT NULL DEFAULT 'T'"},
    {"projects", "actions_directory", "TEXT NOT NULL DEFAULT 'actions'"},
    {"projects", "project_folder_open_app", "TEXT NOT NULL DEFAULT 'cursor'"},
    {"projects", "main_branch", "TEXT NOT NULL DEFAULT 'main'"},
    {"project_links", "position", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "terminal_wsl_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "background_image_path", "TEXT NOT NULL DEFAULT ''"},
    {"projects", "last_seq", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "notes_markdown", "TEXT NOT NULL DEFAULT ''"},
    {"projects", "notes_updated_at", "TEXT"},
    {"projects", "last_used_at", "TEXT", Then::BackfillLastUsed},
    {"projects", "ai_default_include_project_notes", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "ai_default_provider", "TEXT"},
    {"projects", "ai_task_description_mode", "TEXT NOT NULL DEFAULT 'task'"},
    {"projects", "status", "TEXT NOT NULL DEFAULT 'Active'"},
    {"projects", "inherit_parent", "INTEGER NOT NULL DEFAULT 0"},
    {"agent_sessions", "conversation_id", "TEXT NOT NULL DEFAULT ''"},
    {"agent_sessions", "provider_session_id", "TEXT"},
    {"agent_sessions", "provider_session_name", "TEXT"},
    {"agent_sessions", "provider_session_link", "TEXT"},
    {"agent_sessions", "pty_id", "INTEGER"},
    {"agent_sessions", "command", "TEXT NOT NULL DEFAULT ''"},
    {"app_settings", "mcp_enabled", "INTEGER NOT NULL DEFAULT 1"},
    {"app_settings", "mcp_port", "INTEGER NOT NULL DEFAULT 8787"},
    {"app_settings", "mcp_token", "TEXT NOT NULL DEFAULT ''"},
    {"app_settings", "theme", "TEXT NOT NULL DEFAULT 'light'"},
    {"app_settings", "claude_path", "TEXT NOT NULL DEFAULT 'claude'"},
    {"app_settings", "codex_path", "TEXT NOT NULL DEFAULT 'codex'"},
    {"app_settings", "task_titler", "TEXT NOT NULL DEFAULT 'codex-spark'"},
    {"app_settings", "deep_link_fallback", "INTEGER NOT NULL DEFAULT 1"},
    {"app_settings", "home_project_id", "INTEGER NOT NULL DEFAULT 0"},
    {"app_settings", "task_details_rail_hidden", "INTEGER NOT NULL DEFAULT 0"},
    {"app_settings", "task_list_width", "INTEGER NOT NULL DEFAULT 300"},
    {"app_settings", "task_detail_description_width", "INTEGER NOT NULL DEFAULT 420"},
    {"app_settings", "markdown_editor_mode", "TEXT NOT NULL DEFAULT 'rich'"},
    {"app_settings", "markdown_editor_font_family", "TEXT NOT NULL DEFAULT 'sans-serif'"},
    {"app_settings", "markdown_editor_font_size", "TEXT NOT NULL DEFAULT '12px'"},
    {"app_settings", "markdown_editor_max_image_height", "TEXT NOT NULL DEFAULT 'none'"},
    {"app_settings", "markdown_toc_hidden", "INTEGER NOT NULL DEFAULT 0"},
    {"app_settings", "markdown_description_toc_width", "INTEGER NOT NULL DEFAULT 180"},
    {"app_settings", "markdown_artifact_toc_width", "INTEGER NOT NULL DEFAULT 180"},
    {"app_settings", "project_accent_border_width", "INTEGER NOT NULL DEFAULT 4"},
    {"app_settings", "slowdown_profiler_enabled", "INTEGER NOT NULL DEFAULT 1"},
    {"app_settings", "terminal_tmux_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"app_settings", "external_terminal_openers", kOpenersColumn.view()},
    {"app_settings", "folder_open_app", "TEXT NOT NULL DEFAULT 'code'"},
    {"app_settings", "app_context_markdown", "TEXT NOT NULL DEFAULT ''"},
    {"todos", "position", "INTEGER NOT NULL DEFAULT 0", Then::RenumberIfAdded},
    {"todos", "journal_markdown", "TEXT NOT NULL DEFAULT ''"},
    {"todos", "artifact_markdown", "TEXT NOT NULL DEFAULT ''"},
    {"todos", "artifact_updated_at", "TEXT"},
    {"todos", "worktree_name", "TEXT"},
    {"todos", "worktree_path", "TEXT"},
    {"todos", "worktree_created_at", "TEXT"},
    {"todos", "worktree_merged_at", "TEXT"},
    {"todos", "omp_session_id", "TEXT", Then::CopyOmpSessions},
    {"todos", "description_panel_hidden", "INTEGER NOT NULL DEFAULT 0"},
    {"todos", "execution_panel_hidden", "INTEGER NOT NULL DEFAULT 0"},
    {"todos", "description_toc_hidden", "INTEGER NOT NULL DEFAULT 1"},
    {"todos", "artifact_toc_hidden", "INTEGER NOT NULL DEFAULT 1"},
    {"todos", "starred", "INTEGER NOT NULL DEFAULT 0"},
    {"todos", "context_project_id", "INTEGER REFERENCES projects(id) ON DELETE SET NULL"},
};

constexpr std::string_view kBackfillLastUsedSql =
    "UPDATE projects SET last_used_at = COALESCE(last_used_at, updated_at, created_at) "
    "WHERE last_used_at IS NULL";

constexpr std::string_view kCopyOmpSessionsSql =
    "INSERT OR IGNORE INTO todo_provider_state (todo_id, provider, session_id, updated_at) "
    "SELECT id, 'omp', omp_session_id, updated_at FROM todos "
    "WHERE omp_session_id IS NOT NULL AND TRIM(omp_session_id, char(9, 10, 11, 12, 13, 32)) <> ''";

// Whether the copy above would add a row; INSERT OR IGNORE skips a task that has its row.
constexpr std::string_view kOmpSessionsToCopySql =
    "SELECT EXISTS (SELECT 1 FROM todos t "
    "WHERE t.omp_session_id IS NOT NULL AND TRIM(t.omp_session_id, char(9, 10, 11, 12, 13, 32)) <> '' "
    "AND NOT EXISTS (SELECT 1 FROM todo_provider_state p WHERE p.todo_id = t.id AND p.provider = 'omp'))";

// Review states first, then priority, tasks with a deadline (earliest first), the most
// recently changed, and the id as the last tie-break.
constexpr std::string_view kRenumberSiblingsSql =
    "WITH ordered AS (SELECT id, ROW_NUMBER() OVER (PARTITION BY project_id, IFNULL(parent_id, -1) ORDER BY "
    "CASE WHEN state IN ('Ready to Test','Needs Feedback') THEN 0 ELSE 1 END, "
    "CASE priority WHEN 'Urgent' THEN 0 WHEN 'High' THEN 1 WHEN 'Medium' THEN 2 WHEN 'Low' THEN 3 ELSE 4 END, "
    "CASE WHEN deadline IS NULL THEN 1 ELSE 0 END, deadline ASC, updated_at DESC, id ASC) - 1 AS rn "
    "FROM todos) "
    "UPDATE todos SET position = (SELECT rn FROM ordered WHERE ordered.id = todos.id)";

// Every table's column names from one catalogue read, instead of a table_info query per step.
using TableColumns = std::set<std::pair<std::string, std::string>>;

Result<TableColumns> table_columns(sql::Connection& conn) {
    TableColumns columns;
    TRY(sql::query_all(conn,
                       "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
                       "WHERE m.type = 'table'",
                       [&](const sql::Row& row) {
                           columns.emplace(row.text(0), row.text(1));
                           return 0;
                       }));
    return columns;
}

bool listed(const TableColumns& columns, std::string_view table, std::string_view column) {
    return columns.contains(std::pair<std::string, std::string>(table, column));
}

// The repairs below run on every open and almost never find anything. A read-only check first
// takes no write lock (the desktop may be writing meanwhile) and may read through the
// connection's memory map, where a write statement copies every page into the cache.
Unit execute_if(sql::Connection& conn, std::string_view check_sql, std::string_view write_sql) {
    if (TRY(sql::query_one(conn, check_sql, sql::first_int64)) != 0) TRY(sql::execute(conn, write_sql));
    return {};
}

Result<bool> has_column(sql::Connection& conn, std::string_view table, std::string_view column) {
    const auto names = TRY(sql::query_all(conn, "PRAGMA table_info(" + std::string(table) + ")",
                                          [](const sql::Row& row) { return row.text(1); }));
    return std::ranges::find(names, column) != names.end();
}

// The sibling order column and its first numbering go in together: a file must never have
// the column without the numbering, since the numbering only runs when the column is added.
Unit add_todo_position(sql::Connection& conn, const AddedColumn& step) {
    auto tx = TRY(sql::Transaction::begin(conn));
    // Another process may have added it while this one waited for the write lock.
    if (TRY(ensure_column_added(tx.connection(), step.table, step.column, step.definition)))
        TRY(sql::execute(tx.connection(), kRenumberSiblingsSql));
    return tx.commit();
}

Unit run_added_column_steps(sql::Connection& conn, const TableColumns& columns) {
    for (const auto& step : kAddedColumns) {
        if (!listed(columns, step.table, step.column)) {
            if (step.then == Then::RenumberIfAdded)
                TRY(add_todo_position(conn, step));
            else
                TRY(ensure_column_added(conn, step.table, step.column, step.definition));
        }
        if (step.then == Then::BackfillLastUsed)
            TRY(execute_if(conn, "SELECT EXISTS (SELECT 1 FROM projects WHERE last_used_at IS NULL)",
                           kBackfillLastUsedSql));
        if (step.then == Then::CopyOmpSessions) TRY(execute_if(conn, kOmpSessionsToCopySql, kCopyOmpSessionsSql));
    }
    return {};
}

Unit drop_legacy_objects(sql::Connection& conn, const TableColumns& columns) {
    TRY(conn.execute_batch("DROP TABLE IF EXISTS opencode_tabs"));
    if (listed(columns, "projects", "opencode_directory"))
        TRY(conn.execute_batch("ALTER TABLE projects DROP COLUMN opencode_directory"));
    return {};
}

}  // namespace

Result<bool> ensure_column_added(sql::Connection& conn, std::string_view table, std::string_view column,
                                 std::string_view definition) {
    if (TRY(has_column(conn, table, column))) return false;
    TRY(conn.execute_batch("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(definition)));
    return true;
}

namespace {

// One event text to rewrite: its row, which of the scanned columns, and the new text.
struct EventRewrite {
    std::int64_t id;
    std::size_t column;
    std::string text;
};

Result<std::vector<EventRewrite>> legacy_inbox_event_rewrites(sql::Connection& conn,
                                                              std::span<const std::string_view> columns) {
    std::vector<EventRewrite> rewrites;
    if (columns.empty()) return rewrites;
    // This runs on every open, so one scan serves every column, and the parse is spared for
    // every text that cannot hold the old state: the string Inbox is either written out or
    // spelled with a \u escape.
    std::string sql = "SELECT id";
    std::string where;
    for (const auto column : columns) {
        const std::string col(column);
        sql += ", " + col;
        if (!where.empty()) where += " OR ";
        where += "((" + col + " GLOB '*Inbox*' OR " + col + " GLOB '*\\u*') AND " + col + " LIKE '%\"state\"%')";
    }
    sql += " FROM events WHERE " + where;
    TRY(sql::query_all(conn, sql, [&](const sql::Row& row) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Text another program wrote that does not parse is not ours to repair; failing
            // here would make every open of the file fail.
            auto parsed = parse_json(row.text(static_cast<int>(i) + 1));
            if (!parsed || !parsed->is_object()) continue;
            auto state = parsed->find("state");
            if (state == parsed->end() || !state->is_string() || state->get_ref<const std::string&>() != "Inbox")
                continue;
            *state = "To Do";
            rewrites.push_back(EventRewrite{row.int64(0), i, dump_compact(*parsed)});
        }
        return 0;
    }));
    return rewrites;
}

constexpr std::string_view kLegacyEventColumns[] = {"before_json", "after_json"};

}  // namespace

Unit migrate_legacy_inbox_event_json(sql::Connection& conn, std::span<const std::string_view> columns) {
    // Read everything first: the rows are rewritten one by one afterwards.
    const auto rewrites = TRY(legacy_inbox_event_rewrites(conn, columns));
    for (const auto& rewrite : rewrites) {
        const std::string update_sql = "UPDATE events SET " + std::string(columns[rewrite.column]) + " = ?1 WHERE id = ?2";
        TRY(sql::execute(conn, update_sql, rewrite.text, rewrite.id));
    }
    return {};
}

Unit migrate_legacy_inbox_state(sql::Connection& conn) {
    TRY(execute_if(conn, "SELECT EXISTS (SELECT 1 FROM todos WHERE state = 'Inbox')",
                   "UPDATE todos SET state = 'To Do' WHERE state = 'Inbox'"));
    return migrate_legacy_inbox_event_json(conn, kLegacyEventColumns);
}

Result<bool> needs_migration(sql::Connection& conn) {
    // What a new file holds, from the same batch a new file is made with.
    auto fresh = TRY(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    TRY(fresh.execute_batch(std::string(kCreateSchemaSql)));
    const auto wanted = TRY(table_columns(fresh));
    const auto columns = TRY(table_columns(conn));
    for (const auto& column : wanted) {
        if (!columns.contains(column)) return true;
    }
    for (const auto& step : kAddedColumns) {
        if (!listed(columns, step.table, step.column)) return true;
    }
    const auto objects = [](sql::Connection& c) {
        return sql::query_all(c, "SELECT type || ' ' || name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'",
                              [](const sql::Row& row) { return row.text(0); });
    };
    const auto wanted_objects = TRY(objects(fresh));
    const auto present = TRY(objects(conn));
    const std::set<std::string> present_set(present.begin(), present.end());
    for (const auto& object : wanted_objects) {
        if (!present_set.contains(object)) return true;
    }
    if (present_set.contains("table opencode_tabs") || listed(columns, "projects", "opencode_directory")) return true;
    constexpr std::string_view kRepairChecks[] = {
        "SELECT EXISTS (SELECT 1 FROM projects WHERE last_used_at IS NULL)",
        kOmpSessionsToCopySql,
        "SELECT EXISTS (SELECT 1 FROM todos WHERE state = 'Inbox')",
    };
    for (const auto check : kRepairChecks) {
        if (TRY(sql::query_one(conn, check, sql::first_int64)) != 0) return true;
    }
    return !TRY(legacy_inbox_event_rewrites(conn, kLegacyEventColumns)).empty();
}

Unit migrate(sql::Connection& conn) {
    // The busy time-out goes first: reading the journal mode needs a lock that another process
    // opening the file at the same moment may briefly hold.
    TRY(conn.execute_batch("PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL;"));
    TRY(conn.execute_batch(std::string(kCreateSchemaSql)));
    const auto columns = TRY(table_columns(conn));
    TRY(drop_legacy_objects(conn, columns));
    TRY(run_added_column_steps(conn, columns));
    TRY(migrate_legacy_inbox_state(conn));
    return {};
}

}  // namespace core::schema
