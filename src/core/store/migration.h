#pragma once

#include <span>
#include <string_view>

#include "core/store/base_types.h"
#include "base/error.h"
#include "core/store/sqlite.h"

namespace core::schema {

// Brings a file of any earlier version to the current schema and sets the connection's
// pragmas. Safe to run on every open: an up-to-date file is left as it is.
Unit migrate(sql::Connection& conn);

// Whether `migrate` would change anything in the file, found out without writing: a file
// opened read-only can be used only when it is up to date.
Result<bool> needs_migration(sql::Connection& conn);

// Appends `column` to `table` unless a column of exactly that name exists; true when added.
// The three texts are the program's own constants and go into the SQL by formatting.
Result<bool> ensure_column_added(sql::Connection& conn, std::string_view table, std::string_view column,
                                 std::string_view definition);

// Retires the old "Inbox" state in task rows and in the state members of event JSON.
Unit migrate_legacy_inbox_state(sql::Connection& conn);
// One scan of `events` for all the named JSON columns, rewritten column by column.
Unit migrate_legacy_inbox_event_json(sql::Connection& conn, std::span<const std::string_view> columns);

}  // namespace core::schema
