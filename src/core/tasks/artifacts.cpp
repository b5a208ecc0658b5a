#include "core/tasks/artifacts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/db.h"
#include "core/store/events.h"
#include "core/worktrees/home_paths.h"
#include "core/store/base_types.h"
#include "core/tasks/todo_rows.h"
#include "base/timestamp.h"
#include "base/uuid.h"

namespace core {
namespace {

namespace fs = std::filesystem;

struct ArtifactRow {
    std::int64_t project_id = 0;
    std::string display_id;
    std::string artifact_markdown;
};

Result<ArtifactRow> artifact_row(sql::Connection& conn, std::int64_t todo_id) {
    return todo_rows::query_todo(
        conn, "SELECT project_id, display_id, artifact_markdown FROM todos WHERE id = ?1",
        [](const sql::Row& row) {
            return ArtifactRow{row.int64(0), row.text(1), row.text(2)};
        },
        todo_id);
}

Unit create_parent_folders(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
    return {};
}

Unit write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(AppError::io_errno(errno));
        }
        text.remove_prefix(static_cast<size_t>(wrote));
    }
    return {};
}

// Opens with `flags`, writes `text` and closes; a failure of any step is Io.
Unit write_file(const fs::path& path, int flags, std::string_view text) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(AppError::io_errno(errno));
    auto written = write_all(fd, text);
    if (::close(fd) != 0 && written) return fail(AppError::io_errno(errno));
    return written;
}

// Puts a file holding `text` at `path` only if nothing is there, never replacing or truncating
// what a save writes meanwhile: the text goes to a fresh side file first, and a hard link,
// which fails on an existing name, moves it into place whole.
Unit create_file_exclusively(const fs::path& path, std::string_view text) {
    if (text.empty()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno == EEXIST ? Unit{} : fail(AppError::io_errno(errno));
        ::close(fd);
        return {};
    }
    // Not named *.md, so the artifact-folder watcher ignores it.
    std::string side_name = ".";
    side_name += path.filename().string();
    side_name += '.';
    side_name += new_uuid_v4();
    side_name += ".tmp";
    const fs::path side = path.parent_path() / side_name;
    TRY(write_file(side, O_CREAT | O_EXCL, text));
    const int linked = ::link(side.c_str(), path.c_str());
    const int link_errno = errno;
    ::unlink(side.c_str());
    if (linked != 0 && link_errno != EEXIST) return fail(AppError::io_errno(link_errno));
    return {};
}

}  // namespace

Unit TaskStore::update_todo_artifact(std::int64_t todo_id, std::string_view markdown, const Actor& actor) {
    auto lock = db().lock_conn();
    return sql::in_transaction(lock.conn(), [&](sql::Connection& conn) -> Unit {
        const auto row = TRY(artifact_row(conn, todo_id));
        const auto path = TRY(actions::todo_artifact_path(db().data_dir(), row.project_id, row.display_id));
        TRY(create_parent_folders(path));
        // The file first: readers prefer it, so a database failure after this still shows the
        // new text.
        TRY(write_file(path, O_CREAT | O_TRUNC, markdown));
        const std::string now = now_string();
        TRY(sql::execute(conn,
                         "UPDATE todos SET artifact_markdown = ?1, artifact_updated_at = ?2, updated_at = ?2 "
                         "WHERE id = ?3",
                         markdown, now, todo_id));
        const Json before = {{"length", row.artifact_markdown.size()}};
        const Json after = {{"length", markdown.size()}, {"path", actions::home_aliased_path(path)}};
        return insert_event_tx(conn, todo_id, event_types::kArtifactChanged, actor, std::nullopt, before, after,
                               std::nullopt, std::nullopt);
    });
}

Result<std::filesystem::path> TaskStore::ensure_todo_artifact_file(std::int64_t todo_id) {
    const auto row = TRY([&] {
        auto lock = db().lock_conn();
        return artifact_row(lock.conn(), todo_id);
    }());
    const auto path = TRY(actions::todo_artifact_path(db().data_dir(), row.project_id, row.display_id));
    TRY(create_parent_folders(path));
    std::error_code ec;
    const auto type = fs::symlink_status(path, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::none) return path;
    // A new file starts from the text last saved, which readers showed until now.
    TRY(create_file_exclusively(path, row.artifact_markdown));
    return path;
}

Result<std::optional<std::int64_t>> TaskStore::todo_id_for_artifact(std::int64_t project_id,
                                                                    std::string_view display_id) {
    auto lock = db().lock_conn();
    return sql::query_optional(lock.conn(), "SELECT id FROM todos WHERE project_id = ?1 AND display_id = ?2",
                               sql::first_int64, project_id, display_id);
}

}  // namespace core
