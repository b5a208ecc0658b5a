#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/pty_bindings.h"
#include "core/db.h"
#include "mcp/server.h"
#include "remote/desktop_remote.h"
#include "shell/first_snapshot.h"
#include "shell/gtk/scheme_response.h"
#include "shell/invoke.h"
#include "shell/watchers.h"

namespace shell {

struct ShellOptions {
    // WebDriver may drive the main window. The page runs as it does for a user (no developer
    // tools), so what the tests and the start-up benchmark time is what a user gets.
    bool automation = false;
};

// What a built-in facility answers: a JSON value or an error text.
using BuiltinReply = std::expected<base::OrderedJson, std::string>;

// The desktop application: one GTK application, its web views by label, the app's URI schemes
// and the shared objects of the set-up. Created once and never destroyed (threads keep handles).
// Its members are the UI thread's unless a comment says otherwise.
class GtkShell final : public commands::AppHandle, public std::enable_shared_from_this<GtkShell> {
public:
    explicit GtkShell(ShellOptions options);

    // Runs the event loop; the process's exit status.
    int run(int argc, char** argv);

    // commands::AppHandle; every method may be called from any thread.
    commands::ShellResult<void> emit_to_all(std::string_view event, const base::OrderedJson& payload) override;
    commands::ShellResult<std::filesystem::path> app_data_dir() override;
    core::AppDb* managed_store() override;
    pty::PtyState* managed_terminals() override;
    std::shared_ptr<commands::AppHandle> shared_handle() override;
    std::expected<void, commands::OpenerError> open_path(std::string_view path,
                                                         std::optional<std::string_view> with_app) override;
    std::optional<commands::PickerChoice> pick_file(const commands::PickerRequest& request) override;
    std::optional<commands::PickerChoice> pick_folder(const commands::PickerRequest& request) override;
    std::vector<std::string> window_labels() override;
    commands::ShellResult<void> open_window(const commands::WindowRequest& request) override;
    commands::ShellResult<void> focus_window(std::string_view label) override;
    // A task window of a project: reused (navigated and focused) when one is open.
    commands::ShellResult<void> open_project_task_window(const commands::ProjectTaskWindowSpec& launch) override;
    commands::ShellResult<void> show_notification(const commands::NotificationRequest& notification) override;

    struct Window {
        std::string label;
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        std::set<std::string> listening;
        // The last button press in the page, for a drag the page starts.
        std::optional<GdkEventButton> last_press;
        bool drop_pending = false;
        bool drag_entered = false;
        // No system title bar: the page draws the window's controls.
        bool frameless = false;
        // Made with an alpha visual, so it can be see-through while the screen is composited.
        bool alpha_visual = false;
    };

    // Called by the GTK callbacks, on the UI thread.
    void on_startup();
    void on_activate();
    void on_ipc_request(WebKitURISchemeRequest* request);
    void on_app_request(WebKitURISchemeRequest* request);
    void on_asset_request(WebKitURISchemeRequest* request);
    void on_window_destroyed(GtkWindow* window);
    // The desktop's title-bar layout or the screen's compositing changed.
    void on_chrome_changed();
    Window* window_by_view(WebKitWebView* view);
    Window* window_by_label(std::string_view label);
    Window* window_by_gtk(GtkWindow* window);
    const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }
    void deliver(Window& window, std::string_view event, const std::string& payload_json);
    WebKitWebView* automation_view();
    // An item of the application menu was chosen (its action's name).
    void menu_action(std::string_view name);
    // Opens a window the page or the shell asked for; a window with that label is focused instead.
    commands::ShellResult<void> create_window(const commands::WindowRequest& request);
    // Quits as the menu's Quit does; also what a termination signal does.
    void quit();

private:
    bool setup();
    // A window with its page loading, not yet on screen.
    Window& build_window(const commands::WindowRequest& request);
    // A web view loading the request's page, in no window yet.
    std::unique_ptr<Window> make_view(const commands::WindowRequest& request);
    void prepare_context();
    void watch_chrome();
    void show_window(Window& window, const commands::WindowRequest& request);
    // The window's title-bar layout and transparency as the page reads them.
    base::OrderedJson chrome_of(const Window& window) const;
    void apply_background(Window& window);
    void answer_builtin(WebKitURISchemeRequest* request, Window& caller, const Invocation& invocation);
    void popup_menu(WebKitURISchemeRequest* request, Window& caller, const base::Json& args);
    std::optional<commands::PickerChoice> pick(const commands::PickerRequest& request, bool folder);
    // Runs `task` on the UI thread and waits for it (directly when already there).
    void run_on_ui(std::function<void()> task);

    ShellOptions options_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    InvokeTable table_;
    SharedObjects shared_;
    std::optional<core::AppDb> store_;
    mcp::McpServerState mcp_;
    std::unique_ptr<pty::PtyState> terminals_;
    std::unique_ptr<commands::PtyTextInput> terminal_text_;
    // The remote mode's tunnel; ended when the event loop ends.
    remote::DesktopRemote remote_;
    std::unique_ptr<Watcher> artifact_watcher_;
    std::unique_ptr<Watcher> database_watcher_;
    std::filesystem::path data_dir_;
    FirstSnapshot first_snapshot_;
    AnswerLane answers_;
    int exit_status_ = 0;
    // The main window's view, loading before the application has started.
    std::unique_ptr<Window> early_main_;
    // Page requests that came before setup finished; answered once it has.
    bool ready_ = false;
    std::vector<WebKitURISchemeRequest*> early_requests_;
};

}  // namespace shell
