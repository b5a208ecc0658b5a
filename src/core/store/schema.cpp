#include "core/store/schema.h"

#include <array>

#include "core/projects/terminal_openers.h"

namespace core::schema {
namespace {

// Column order matters: an upgraded file keeps its own order and gets missing columns appended
// by the migration, while a new file gets exactly this. `status` and `inherit_parent` of
// projects and the two `position` columns are left to the migration on every file.
constexpr std::string_view kSqlHead = R"sql(PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  client TEXT NOT NULL DEFAULT '',
  working_directory TEXT NOT NULL,
  display_id_prefix TEXT NOT NULL,
  actions_directory TEXT NOT NULL,
  project_folder_open_app TEXT NOT NULL DEFAULT 'cursor',
  main_branch TEXT NOT NULL DEFAULT 'main',
  terminal_wsl_enabled INTEGER NOT NULL DEFAULT 0,
  background_image_path TEXT NOT NULL DEFAULT '',
  last_seq INTEGER NOT NULL DEFAULT 0,
  notes_markdown TEXT NOT NULL DEFAULT '',
  notes_updated_at TEXT,
  last_used_at TEXT,
  ai_default_include_project_notes INTEGER NOT NULL DEFAULT 0,
  ai_default_provider TEXT,
  ai_task_description_mode TEXT NOT NULL DEFAULT 'task',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS todos (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  display_id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  description_markdown TEXT NOT NULL DEFAULT '',
  journal_markdown TEXT NOT NULL DEFAULT '',
  artifact_markdown TEXT NOT NULL DEFAULT '',
  artifact_updated_at TEXT,
  description_panel_hidden INTEGER NOT NULL DEFAULT 0,
  execution_panel_hidden INTEGER NOT NULL DEFAULT 0,
  description_toc_hidden INTEGER NOT NULL DEFAULT 1,
  artifact_toc_hidden INTEGER NOT NULL DEFAULT 1,
  state TEXT NOT NULL,
  starred INTEGER NOT NULL DEFAULT 0,
  priority TEXT NOT NULL DEFAULT 'None',
  deadline TEXT,
  worktree_name TEXT,
  worktree_path TEXT,
  worktree_created_at TEXT,
  worktree_merged_at TEXT,
  omp_session_id TEXT,
  parent_id INTEGER REFERENCES todos(id) ON DELETE SET NULL,
  context_project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(project_id, seq)
);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  actor_type TEXT NOT NULL,
  actor_name TEXT NOT NULL,
  conversation_id TEXT,
  before_json TEXT NOT NULL,
  after_json TEXT NOT NULL,
  message TEXT,
  link TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS todo_message_reads (
  todo_id INTEGER PRIMARY KEY REFERENCES todos(id) ON DELETE CASCADE,
  last_read_event_id INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS todo_provider_state (
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  session_id TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (todo_id, provider)
);
CREATE TABLE IF NOT EXISTS dependencies (
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  depends_on_todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (todo_id, depends_on_todo_id)
);
CREATE TABLE IF NOT EXISTS todo_tags (
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  PRIMARY KEY (todo_id, name)
);
CREATE TABLE IF NOT EXISTS time_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  duration_seconds INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS agent_sessions (
  id TEXT PRIMARY KEY,
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  conversation_id TEXT NOT NULL DEFAULT '',
  provider TEXT NOT NULL,
  provider_session_id TEXT,
  provider_session_name TEXT,
  provider_session_link TEXT,
  pty_id INTEGER,
  command TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  working_directory TEXT NOT NULL,
  last_activity TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS action_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  todo_id INTEGER REFERENCES todos(id) ON DELETE SET NULL,
  action_file_name TEXT NOT NULL,
  action_title TEXT NOT NULL,
  runtime TEXT NOT NULL,
  pty_id INTEGER,
  command TEXT,
  working_directory TEXT NOT NULL,
  state TEXT NOT NULL,
  exit_code INTEGER,
  last_activity_at TEXT NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS execution_terminals (
  pty_id INTEGER PRIMARY KEY,
  todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  state TEXT NOT NULL,
  exit_code INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS app_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  mcp_enabled INTEGER NOT NULL DEFAULT 1,
  mcp_port INTEGER NOT NULL DEFAULT 8787,
  mcp_token TEXT NOT NULL,
  theme TEXT NOT NULL DEFAULT 'system',
  claude_path TEXT NOT NULL DEFAULT 'claude',
  codex_path TEXT NOT NULL DEFAULT 'codex',
  task_titler TEXT NOT NULL DEFAULT 'codex-spark',
  deep_link_fallback INTEGER NOT NULL DEFAULT 1,
  home_project_id INTEGER NOT NULL DEFAULT 0,
  task_details_rail_hidden INTEGER NOT NULL DEFAULT 0,
  task_list_width INTEGER NOT NULL DEFAULT 300,
  task_detail_description_width INTEGER NOT NULL DEFAULT 420,
  markdown_editor_mode TEXT NOT NULL DEFAULT 'rich',
  markdown_editor_font_family TEXT NOT NULL DEFAULT 'sans-serif',
  markdown_editor_font_size TEXT NOT NULL DEFAULT '12px',
  markdown_editor_max_image_height TEXT NOT NULL DEFAULT 'none',
  markdown_toc_hidden INTEGER NOT NULL DEFAULT 0,
  markdown_description_toc_width INTEGER NOT NULL DEFAULT 180,
  markdown_artifact_toc_width INTEGER NOT NULL DEFAULT 180,
  project_accent_border_width INTEGER NOT NULL DEFAULT 4,
  slowdown_profiler_enabled INTEGER NOT NULL DEFAULT 1,
  terminal_tmux_enabled INTEGER NOT NULL DEFAULT 0,
  external_terminal_openers TEXT NOT NULL DEFAULT ')sql";
// The openers' default comes between these two parts: it is spelled once, with the openers.
constexpr std::string_view kSqlTail = R"sql(',
  folder_open_app TEXT NOT NULL DEFAULT 'code',
  app_context_markdown TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS project_links (
  parent_project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  child_project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('subproject','link')),
  created_at TEXT NOT NULL,
  PRIMARY KEY (parent_project_id, child_project_id)
);
CREATE TABLE IF NOT EXISTS todo_links (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  target_project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  target_parent_todo_id INTEGER REFERENCES todos(id) ON DELETE CASCADE,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_todo_links_unique_parent_mount
  ON todo_links(source_todo_id, target_parent_todo_id)
  WHERE target_parent_todo_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS idx_todo_links_unique_root_mount
  ON todo_links(source_todo_id, target_project_id)
  WHERE target_parent_todo_id IS NULL;
)sql";

constexpr std::array<std::string_view, 14> kTables = {
    "projects",     "todos",          "events",      "todo_message_reads",  "todo_provider_state",
    "dependencies", "todo_tags",      "time_logs",   "agent_sessions",      "action_runs",
    "execution_terminals", "app_settings", "project_links", "todo_links",
};

// The joints fall inside an SQL string literal: the head ends with an opening quote after DEFAULT,
// and the tail begins with the closing quote and a comma. The openers' text therefore lands
// between the quotes as it stands, and a single quote in it would have to be doubled to stay part
// of the literal. The migration wraps the same constant in the same way for its added column,
// which gives new and upgraded files the same default.
constexpr std::array<std::string_view, 3> kSqlParts = {kSqlHead, kDefaultExternalTerminalOpeners, kSqlTail};
// Holds the joined characters themselves, not views of the three parts. Being constexpr, it is
// complete before the program runs, and at namespace scope it lives until the program ends, so
// views taken from it stay valid.
constexpr auto kSql = base::joined_text<kSqlParts>();

}  // namespace

// A const at namespace scope is normally private to its source file; the extern declaration in the
// header, included above, is what lets other files link to it. The value is only a view into kSql,
// so copying it copies no SQL. Connection::execute_batch takes a std::string because sqlite3_exec
// needs terminated text, which is why the migration makes a string of this view before running it.
const std::string_view kCreateSchemaSql = kSql.view();

// The span points at the constant array and owns nothing, so a caller may keep it for the life of
// the program.
std::span<const std::string_view> table_names() { return kTables; }

}  // namespace core::schema
