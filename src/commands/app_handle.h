#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace core {
class AppDb;
}
namespace pty {
class PtyState;
}

namespace commands {

// An error of the desktop shell itself (a failed emission, an unknown data folder, a window
// that cannot be made). Its message is the shell's own wording.
struct ShellError {
    std::string text;
    const std::string& message() const { return text; }
};

// Where the application that opens a project's folders is chosen, as a start failure names it.
inline constexpr std::string_view kFolderAppSetting = "set the folder app in Project Settings";

// An error of the system opener (the program that opens files and folders).
struct OpenerError {
    std::string text;
    const std::string& message() const { return text; }
};

template <typename T>
using ShellResult = std::expected<T, ShellError>;

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// What a native picker was asked to show.
struct PickerRequest {
    std::string title;
    std::optional<std::filesystem::path> starting_directory;
    std::vector<FileFilter> filters;  // file pickers only
};

// What the user chose. The picker may answer with something that is no local path (a remote
// location); then `path` is empty and `unusable_reason` says why.
struct PickerChoice {
    std::optional<std::filesystem::path> path;
    std::string unusable_reason;
};

// A native window showing the web user interface at a route of the application URL.
struct WindowRequest {
    std::string label;
    std::string route;
    std::string title;
    double width = 0;
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool centered = false;
    bool focused = true;
};

// A window showing one task of a project. Opening it navigates an open window of the same
// project (label "project-{id}-...") to the route instead of making a second one.
struct ProjectTaskWindowSpec {
    std::string label;
    std::string route;
    std::string title;
    std::int64_t project_id = 0;
    std::int64_t todo_id = 0;
    double width = 1180;
    double height = 760;
    double min_width = 960;
    double min_height = 640;

    bool operator==(const ProjectTaskWindowSpec&) const = default;
};

struct NotificationRequest {
    std::string kind;
    std::string title;
    std::string body;
    // The task window a click on the notification opens; none: a click does nothing.
    std::optional<ProjectTaskWindowSpec> open_on_click{};
};

// What commands need of the desktop shell. The GTK shell implements it; tests use the
// recording fake. Every method may be called from any thread, so a background job can keep
// a shared handle and use it after the command that started it has answered.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Delivers the event to every open window. The payload is sent as compact JSON in the
    // object's own key order.
    virtual ShellResult<void> emit_to_all(std::string_view event, const base::OrderedJson& payload) = 0;

    // The per-user application data folder; it is not created here.
    virtual ShellResult<std::filesystem::path> app_data_dir() = 0;

    // The store registered with the shell, or null before set-up has registered one.
    virtual core::AppDb* managed_store() = 0;

    // The terminal registry registered with the shell, or null before set-up has registered
    // one (or in a process that has no terminals).
    virtual pty::PtyState* managed_terminals() { return nullptr; }
    // This same handle as a shared owner, for terminal threads that outlive the call that
    // started them; null when the handle is not shared.
    virtual std::shared_ptr<AppHandle> shared_handle() { return nullptr; }

    // Opens a file or folder with the named application, or with the system's default one
    // for it when none is named. Does not wait for the application. A named application that
    // cannot be started is named with `kFolderAppSetting`, where it comes from.
    virtual std::expected<void, OpenerError> open_path(std::string_view path,
                                                       std::optional<std::string_view> with_app) = 0;

    // Block the calling thread until the user chooses or cancels (nothing).
    virtual std::optional<PickerChoice> pick_file(const PickerRequest& request) = 0;
    virtual std::optional<PickerChoice> pick_folder(const PickerRequest& request) = 0;

    virtual std::vector<std::string> window_labels() = 0;
    // Creates the window, or focuses the existing one with the request's label.
    virtual ShellResult<void> open_window(const WindowRequest& request) = 0;
    virtual ShellResult<void> focus_window(std::string_view label) = 0;
    // Navigates and focuses an open window of the request's project, or creates that window.
    virtual ShellResult<void> open_project_task_window(const ProjectTaskWindowSpec& window) = 0;

    // Posts a desktop notification. A click on it opens `open_on_click` when the request has one;
    // the click may come long after this has returned, on whichever thread the shell chooses.
    virtual ShellResult<void> show_notification(const NotificationRequest& notification) = 0;
};

}  // namespace commands
