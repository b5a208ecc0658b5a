/*
 * Fetches one project by id while holding the store's connection lock.
 */
#include "core/db.h"
#include "core/project_links.h"

namespace core {

Result<Project> AppDb::get_project(std::int64_t project_id) {
    auto lock = lock_conn();
    return project_links::project_by_id_locked(lock.conn(), project_id);
}

}  // namespace core
