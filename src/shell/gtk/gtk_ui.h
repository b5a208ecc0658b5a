#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/app_handle.h"

// The native pieces of the shell: menu bar, About panel, pickers and pop-up menus.
namespace shell {

class GtkShell;

// Runs `task` on the UI thread soon; callable from any thread.
void post_to_ui(std::function<void()> task);

// The menu bar of every window, with its actions and shortcuts.
void install_app_menu(GtkApplication* app, GtkShell* shell);

void show_about_dialog(GtkWindow* parent);

// Edit, View and Window items acting on one window.
void run_window_menu_action(GtkWindow* window, WebKitWebView* view, std::string_view action);

// Shows a native file or folder chooser; `done` gets the choice, or nothing when cancelled.
void show_picker(GtkWindow* parent, const commands::PickerRequest& request, bool folder,
                 std::function<void(std::optional<commands::PickerChoice>)> done);

// A pop-up menu from the page's description ({kind: item|separator|submenu, ...}) at a point of
// the view; `done` gets (true, the chosen item's id), or (false, "") when the menu closed without one.
void show_popup_menu(WebKitWebView* view, const base::Json& items, double x, double y,
                     std::function<void(bool, const std::string&)> done);

}  // namespace shell
