/*
 * Works out where a task's artifact file lives and reads such a file back. The path is built from
 * the project's folder and a file name that is checked first, so a refused display id stops the
 * path from being made. Reading gives the whole text or nothing, without saying why it failed.
 */
#include "core/tasks/artifacts.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/store/base_types.h"
#include "base/text.h"

namespace core::actions {

std::filesystem::path project_artifact_folder(const std::filesystem::path& data_dir, std::int64_t project_id) {
    return data_dir / "artifacts" / ("project-" + std::to_string(project_id));
}

Result<std::string> todo_artifact_file_name(std::string_view display_id) {
    // The explicit length 3 keeps the NUL in the set; without it the view would end before it. A
    // NUL inside a name would cut the path short once passed as a C string. ".." is refused
    // anywhere, so "a..b" fails too.
    const bool escapes = display_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
                         display_id.find("..") != std::string_view::npos;
    if (escapes) return invalid_input("display id cannot name an artifact file: " + std::string(display_id));
    return std::string(display_id) + ".md";
}

Result<std::filesystem::path> todo_artifact_path(const std::filesystem::path& data_dir, std::int64_t project_id,
                                                 std::string_view display_id) {
    return project_artifact_folder(data_dir, project_id) / TRY(todo_artifact_file_name(display_id));
}

std::optional<std::string> read_artifact_text(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    std::string content;
    char buffer[16 * 1024];
    while (true) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, got);
        // A short read means end of file or an error, told apart below. A file of exactly 16 KiB
        // takes a second read that returns 0.
        if (got < sizeof buffer) break;
    }
    // A folder opens but fails to read; a short read with an error is no artifact either.
    if (std::ferror(file.get()) != 0) return std::nullopt;
    if (!text::is_valid_utf8(content)) return std::nullopt;
    return content;
}

}  // namespace core::actions
