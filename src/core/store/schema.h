#pragma once

#include <span>
#include <string_view>

namespace core::schema {

// The batch that creates every table and index a new file gets; existing tables are left as
// they are (older files are brought up to date by `migrate`, in core/migration.h).
extern const std::string_view kCreateSchemaSql;

// The tables in the order the batch creates them.
std::span<const std::string_view> table_names();

}  // namespace core::schema
