// The application handle the commands, the terminals, the MCP server and the watchers hold.
// Every method may be called from any thread: what touches GTK or the windows runs on the UI
// thread, posted there (and waited for where the caller needs the result). The pickers are
// meant for worker threads; they wait while the chooser is open.
#include <algorithm>
#include <future>
#include <memory>
#include <utility>

#include "base/json.h"
#include "platform/data_dir.h"
#include "platform/detached_spawn.h"
#include "platform/notifier.h"
#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/pickers.h"
#include "shell/gtk/ui_thread.h"
#include "shell/notification_click.h"
#include "shell/window_rules.h"

namespace shell {

// The name is checked first: ASCII letters, digits and - / : _ pass, so window:file-drop is
// accepted, while an empty name or one with a space gives an error and sends nothing. Success says
// only that the event was handed on; a window that does not listen for it is skipped without
// notice.
commands::ShellResult<void> GtkShell::emit_to_all(std::string_view event, const base::OrderedJson& payload) {
    const bool valid = !event.empty() && std::ranges::all_of(event, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
    if (!valid) return std::unexpected(commands::ShellError{"invalid event name: " + std::string(event)});
    // Name and payload are copied into the task as text, since the caller's references may be gone
    // by the time the UI thread runs it. The windows and their listeners are read inside the task,
    // on the UI thread.
    auto task = [this, name = std::string(event), json = base::dump_compact(payload)] {
        for (auto& window : windows_) {
            if (window->listening.contains(name)) deliver(*window, name, json);
        }
    };
    if (on_ui_thread()) {
        task();
    } else {
        post_to_ui(std::move(task));
    }
    return {};
}

void GtkShell::deliver(Window& window, std::string_view event, const std::string& payload_json) {
    // The payload goes into the script as it stands, so it must already be valid JSON; the event
    // name is quoted by dumping it as a JSON string. The && makes the call do nothing in a page
    // that has not defined the function yet.
    const std::string script = "window.__kestrovanDeliver && window.__kestrovanDeliver(" +
                               base::dump_compact(base::OrderedJson(std::string(event))) + ", " + payload_json + ");";
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

commands::ShellResult<std::filesystem::path> GtkShell::app_data_dir() {
    return platform::app_data_dir(kIdentifier);
}

pty::PtyState* GtkShell::managed_terminals() {
    return terminals_.get();
}

std::shared_ptr<commands::AppHandle> GtkShell::shared_handle() {
    return shared_from_this();
}

core::AppDb* GtkShell::managed_store() {
    return shared_.desktop.db;
}

std::expected<void, commands::OpenerError> GtkShell::open_path(std::string_view path,
                                                               std::optional<std::string_view> with_app) {
    std::vector<std::string> argv;
    std::string_view chosen_by;
    // An empty with_app counts as none, so the path goes to xdg-open; the setting's name is passed
    // to the spawn only for a chosen application. The path is one argv element, so /tmp/a b stays
    // a single argument.
    if (with_app && !with_app->empty()) {
        argv = {std::string(*with_app), std::string(path)};
        chosen_by = commands::kFolderAppSetting;
    } else {
        argv = {"xdg-open", std::string(path)};
    }
    if (auto started = platform::spawn_detached(argv, chosen_by); !started) {
        return std::unexpected(commands::OpenerError{started.error().message()});
    }
    return {};
}

void GtkShell::run_on_ui(std::function<void()> task) {
    // Waiting on the UI thread would block the very loop that has to run the task, so the task
    // runs in place.
    if (on_ui_thread()) {
        task();
        return;
    }
    // The promise is shared because the waiting thread can wake and return while set_value is
    // still finishing on the UI thread; the task's copy keeps it alive until then. Callers may
    // capture their locals by reference, as they stay blocked until the task has run.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post_to_ui([task = std::move(task), done] {
        task();
        done->set_value();
    });
    finished.wait();
}

std::vector<std::string> GtkShell::window_labels() {
    std::vector<std::string> labels;
    run_on_ui([&] {
        for (const auto& window : windows_) labels.push_back(window->label);
    });
    return labels;
}

commands::ShellResult<void> GtkShell::open_window(const commands::WindowRequest& request) {
    commands::ShellResult<void> result;
    run_on_ui([&] { result = create_window(request); });
    return result;
}

commands::ShellResult<void> GtkShell::focus_window(std::string_view label) {
    commands::ShellResult<void> result;
    run_on_ui([&] {
        auto* window = window_by_label(label);
        if (window == nullptr) {
            result = std::unexpected(commands::ShellError{"window not found: " + std::string(label)});
            return;
        }
        gtk_window_present(window->window);
    });
    return result;
}

commands::ShellResult<void> GtkShell::show_notification(const commands::NotificationRequest& notification) {
    auto& notifier = platform::system_notifier();
    notifier.set_application_id(kIdentifier);
    // The click handler owns a shared pointer to the shell, because a click can come long after
    // this call has returned.
    auto shown = notifier.show(desktop_notification(
        notification, [self = shared_from_this()](const commands::ProjectTaskWindowSpec& window) {
            return self->open_project_task_window(window);
        }));
    if (!shown) return std::unexpected(commands::ShellError{shown.error().message()});
    return {};
}

commands::ShellResult<void> GtkShell::open_project_task_window(const commands::ProjectTaskWindowSpec& launch) {
    commands::ShellResult<void> result;
    run_on_ui([&] {
        const auto prefix = project_window_prefix(launch.project_id);
        // The first window whose label starts with the project's prefix is sent to the route and
        // raised; result then keeps its default, which is success. A new window is made only when
        // none matches.
        for (auto& window : windows_) {
            if (!window->label.starts_with(prefix)) continue;
            const auto script = navigation_script(launch.route);
            webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            gtk_window_present(window->window);
            return;
        }
        result = create_window(task_window_request(launch));
    });
    return result;
}

std::optional<commands::PickerChoice> GtkShell::pick_file(const commands::PickerRequest& request) {
    return pick(request, false);
}

std::optional<commands::PickerChoice> GtkShell::pick_folder(const commands::PickerRequest& request) {
    return pick(request, true);
}

std::optional<commands::PickerChoice> GtkShell::pick(const commands::PickerRequest& request, bool folder) {
    // The promise is shared because std::function needs a copyable callable and a promise cannot
    // be copied. The picker's callback has to run exactly once: a second set_value would throw,
    // and the worker waits without a time limit.
    auto answer = std::make_shared<std::promise<std::optional<commands::PickerChoice>>>();
    auto chosen = answer->get_future();
    auto show = [this, request, folder, answer] {
        GtkWindow* parent = gtk_application_get_active_window(app_);
        show_picker(parent, request, folder, [answer](std::optional<commands::PickerChoice> choice) {
            answer->set_value(std::move(choice));
        });
    };
    if (on_ui_thread()) {
        // A picker asked for on the UI thread would wait for itself; the commands that pick run on
        // workers, so this only guards against a misuse.
        return std::nullopt;
    }
    post_to_ui(std::move(show));
    return chosen.get();
}

}  // namespace shell
