#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"

// The native menus: the application menu (its actions, shortcuts and model), the pop-up menus a
// page describes, and the About panel. UI thread only.
namespace shell {

class GtkShell;

// The application menu's actions and shortcuts, and its model as the menu bar of decorated
// windows; each action reports to `shell->menu_action`.
void install_app_menu(GtkApplication* app, GtkShell* shell);

// The id a page hears for an item of the application menu: "plovendale-connect-remote" for
// Connect, the action's name for the others.
std::string_view app_menu_item_id(std::string_view action);

void show_about_dialog(GtkWindow* parent);

// Edit, View and Window items acting on one window.
void run_window_menu_action(GtkWindow* window, WebKitWebView* view, std::string_view action);

// How a pop-up menu ended: an item was chosen, it was dismissed, or it could not be shown (no
// pointer grab, say), in which case the page shows its own menu.
struct PopupOutcome {
    enum class Kind { Chosen, Dismissed, NotShown } kind = Kind::Dismissed;
    std::string id;
};
using PopupDone = std::function<void(const PopupOutcome&)>;

// Where a pop-up opens: a point of the view, and whether the keyboard opened it (its first item
// is then selected, so the arrow keys and Return work at once).
struct PopupPlace {
    double x = 0;
    double y = 0;
    bool keyboard = false;
};

// A pop-up menu from the page's description ({kind: item|separator|submenu, ...}); `done` runs
// exactly once, after the chosen item's activation.
void show_popup_menu(WebKitWebView* view, const base::Json& items, PopupPlace place, PopupDone done);

// The application menu, the same model with the same ids and shortcuts, as a pop-up. Its items
// act through their actions; `done` gets the chosen item's id.
void show_app_menu(WebKitWebView* view, PopupPlace place, PopupDone done);

// The shell's menu action handler tells an open application-menu pop-up which item acted; the
// view it was popped up in, or null when no such pop-up is open.
WebKitWebView* app_menu_action_ran(std::string_view action);

}  // namespace shell
