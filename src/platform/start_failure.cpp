// How a failed start reads, for every place that starts a program. The system's own text for a
// missing program ("No such file or directory") names neither the program nor what to change,
// so the common causes get words of their own and the rest keep the system's text.

#include "platform/start_failure.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {
namespace {

std::string reason(std::string_view program, int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return program.find('/') == std::string_view::npos ? "not found on PATH" : "no such file";
        case EACCES: return "not executable";
        case ENOEXEC: return "not a program this system can run";
        default: return std::generic_category().message(err);
    }
}

base::AppError worded(std::string_view program, std::string why, std::string_view chosen_by) {
    std::string text = "cannot run `" + std::string(program) + "`: " + why;
    if (!chosen_by.empty()) text.append("; ").append(chosen_by);
    return base::AppError::io(std::move(text));
}

}  // namespace

base::AppError cannot_run(std::string_view program, int err, std::string_view chosen_by) {
    return worded(program, reason(program, err), chosen_by);
}

base::AppError cannot_enter(std::string_view program, const std::filesystem::path& folder, int err) {
    std::string why = "working folder " + folder.string();
    switch (err) {
        case ENOENT: why += " does not exist"; break;
        case ENOTDIR: why += " is not a folder"; break;
        default: why += " cannot be entered: " + std::generic_category().message(err);
    }
    return worded(program, std::move(why), {});
}

bool usable_working_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return true;
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace platform
