// The native menus: the application menu's actions, accelerators and model, the pop-up menus
// that pages ask for, and the About panel. Everything here runs on the UI thread. A pop-up
// answers exactly once, and only after the chosen item's activation: GTK closes a menu (its
// "deactivate") before it activates the chosen item, so "dismissed" is decided only once the
// event that closed the menu has been handled.
#include "shell/gtk/menus.h"

#include <array>
#include <memory>
#include <utility>

#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/icons.h"
#include "shell/gtk/ui_thread.h"

namespace shell {
namespace {

// Builds the application's menu model and its "app." actions, and runs two kinds of pop-up: one
// filled from a page's JSON, one made from the kept model. Both share a PopupState between the
// caller and the menu's signal handlers, and its first answer wins. Page items answer through
// their own activate handler. Items of the model fire application actions instead, so the open one
// is remembered in open_app_menu, where app_menu_action_ran finds it. Closing a menu posts a
// clean-up step that answers Dismissed if nothing was chosen and then destroys the widget.
constexpr std::string_view kConnectItemId = "plovendale-connect-remote";

struct MenuAction {
    const char* name;
    // Registered as an accelerator; display-only hints stay with the page (see below).
    const char* accelerator;
};

// Undo, Cut, Copy, Paste and Select All show their usual shortcuts but do not register them:
// WebKit already handles those keys in editable content, and a window-wide Ctrl+C would take the
// interrupt key away from the in-app terminals.
constexpr std::array kActions = {
    MenuAction{"about", nullptr},      MenuAction{"quit", "<Primary>q"}, MenuAction{"connect", nullptr},
    MenuAction{"undo", nullptr},       MenuAction{"redo", nullptr},      MenuAction{"cut", nullptr},
    MenuAction{"copy", nullptr},       MenuAction{"paste", nullptr},     MenuAction{"select-all", nullptr},
    MenuAction{"fullscreen", "F11"},   MenuAction{"minimize", nullptr},  MenuAction{"maximize", nullptr},
};

// The menu bar's model, kept for the application menu's pop-up.
GMenuModel* app_menu_model = nullptr;

// One handler serves each entry of kActions. The name it passes on has no "app." prefix, so
// choosing "app.quit" reports "quit".
void action_cb(GSimpleAction* action, GVariant*, gpointer shell) {
    static_cast<GtkShell*>(shell)->menu_action(g_action_get_name(G_ACTION(action)));
}

// The caller owns the returned reference and normally hands it to append. Without a shown
// accelerator the "accel" attribute is left unset.
GMenuItem* item(const char* label, const char* action, const char* shown_accelerator = nullptr) {
    GMenuItem* entry = g_menu_item_new(label, action);
    if (shown_accelerator != nullptr) g_menu_item_set_attribute(entry, "accel", "s", shown_accelerator);
    return entry;
}

// Consumes the caller's reference. GMenu copies the item's attributes at this moment, so anything
// set on the entry afterwards would not reach the menu.
void append(GMenu* menu, GMenuItem* entry) {
    g_menu_append_item(menu, entry);
    g_object_unref(entry);
}

// Consumes the caller's reference to the submenu; the bar's link keeps it alive from then on.
void append_submenu(GMenu* bar, const char* label, GMenu* submenu) {
    g_menu_append_submenu(bar, label, G_MENU_MODEL(submenu));
    g_object_unref(submenu);
}

void append_section(GMenu* menu, GMenu* section) {
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
}

// Returns a reference the caller owns. Each submenu is filled before it is appended, because the
// helpers give up the local reference. Every "app." name used here needs an action of the same
// name in kActions, or GTK shows the item greyed out.
GMenu* build_menu_bar() {
    GMenu* bar = g_menu_new();

    GMenu* application = g_menu_new();
    GMenu* about_section = g_menu_new();
    append(about_section, item(("About " + std::string(kProductName)).c_str(), "app.about"));
    append_section(application, about_section);
    GMenu* quit_section = g_menu_new();
    append(quit_section, item(("Quit " + std::string(kProductName)).c_str(), "app.quit"));
    append_section(application, quit_section);
    append_submenu(bar, std::string(kProductName).c_str(), application);

    GMenu* file = g_menu_new();
    GMenuItem* connect = item("Connect to...", "app.connect");
    // Has to be set before append, which copies the attributes.
    g_menu_item_set_attribute(connect, "id", "s", std::string(kConnectItemId).c_str());
    append(file, connect);
    append_submenu(bar, "File", file);

    GMenu* edit = g_menu_new();
    GMenu* history = g_menu_new();
    append(history, item("Undo", "app.undo", "<Primary>z"));
    append(history, item("Redo", "app.redo", "<Primary><Shift>z"));
    append_section(edit, history);
    GMenu* clipboard = g_menu_new();
    append(clipboard, item("Cut", "app.cut", "<Primary>x"));
    append(clipboard, item("Copy", "app.copy", "<Primary>c"));
    append(clipboard, item("Paste", "app.paste", "<Primary>v"));
    append(clipboard, item("Select All", "app.select-all", "<Primary>a"));
    append_section(edit, clipboard);
    append_submenu(bar, "Edit", edit);

    GMenu* view = g_menu_new();
    append(view, item("Full Screen", "app.fullscreen", "F11"));
    append_submenu(bar, "View", view);

    GMenu* window = g_menu_new();
    append(window, item("Minimize", "app.minimize"));
    append(window, item("Maximize", "app.maximize"));
    append_submenu(bar, "Window", window);

    append_submenu(bar, "Help", g_menu_new());
    return bar;
}

// ---- Pop-up menus ----

struct PopupState {
    PopupDone done;
    bool answered = false;
    // A plain pointer, not a reference: the menu's signal handlers own the state, so owning the
    // menu in return would form a cycle.
    GtkWidget* menu = nullptr;
    // Set by show_app_menu only; it stays null for a page's own pop-up.
    WebKitWebView* view = nullptr;

    // The flag is set before the callback runs, so a nested or later call does nothing. After
    // Chosen, the Dismissed that follows from closing the menu is dropped here.
    void answer(const PopupOutcome& outcome) {
        if (answered) return;
        answered = true;
        done(outcome);
    }

    // The pointer is cleared before the widget is destroyed, so a second call finds null and
    // returns.
    void release_menu() {
        if (GtkWidget* widget = std::exchange(menu, nullptr)) gtk_widget_destroy(widget);
    }
};

// The application menu's pop-up while it is open: its actions report to it.
std::shared_ptr<PopupState> open_app_menu;

// Runs when a signal connection goes away, which happens at the latest when its widget is
// destroyed; it drops that connection's share of the state.
void delete_state(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<PopupState>*>(data);
}

// Answers with the id that fill_menu stored on the item. An entry described without an id carries
// an empty string, not null, and still answers Chosen.
void popup_item_cb(GtkMenuItem* entry, gpointer data) {
    auto& state = *static_cast<std::shared_ptr<PopupState>*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "kestrovan-id"));
    if (id == nullptr) return;
    state->answer({PopupOutcome::Kind::Chosen, id});
}

// Copies the shared pointer instead of referring to it: release_menu destroys the menu and with it
// the connection's own copy, while the posted step still needs the state.
void popup_deactivate_cb(GtkMenuShell*, gpointer data) {
    auto state = *static_cast<std::shared_ptr<PopupState>*>(data);
    // The chosen item activates right after this; only a menu closed without one is dismissed.
    post_later([state] {
        state->answer({PopupOutcome::Kind::Dismissed, {}});
        // A newer application menu may have taken the slot by now, and it must not be cleared by
        // the older one's clean-up.
        if (open_app_menu == state) open_app_menu.reset();
        state->release_menu();
    });
}

// Adds a widget for each valid entry and calls itself for submenus, passing the same state so that
// a nested item answers the same pop-up. A description that is not an array adds nothing; entries
// that are not objects or have an unknown kind are skipped.
void fill_menu(GtkWidget* menu, const base::Json& items, const std::shared_ptr<PopupState>& state) {
    if (!items.is_array()) return;
    for (const auto& entry : items) {
        if (!entry.is_object()) continue;
        const auto kind = entry.value("kind", std::string());
        GtkWidget* widget = nullptr;
        if (kind == "separator") {
            widget = gtk_separator_menu_item_new();
        } else if (kind == "item" || kind == "submenu") {
            widget = gtk_menu_item_new_with_label(entry.value("text", std::string()).c_str());
            gtk_widget_set_sensitive(widget, entry.value("enabled", true) ? TRUE : FALSE);
            if (kind == "item") {
                // The id is duplicated because the JSON string is a temporary; g_free releases the
                // copy along with the widget.
                g_object_set_data_full(G_OBJECT(widget), "kestrovan-id",
                                       g_strdup(entry.value("id", std::string()).c_str()), g_free);
                g_signal_connect_data(widget, "activate", G_CALLBACK(popup_item_cb),
                                      new std::shared_ptr<PopupState>(state), delete_state, GConnectFlags{});
            } else {
                GtkWidget* submenu = gtk_menu_new();
                fill_menu(submenu, entry.value("items", base::Json::array()), state);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            }
        } else {
            continue;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

// Pops `menu` up in the view; false when it could not be shown.
bool pop_up(GtkWidget* menu, WebKitWebView* view, PopupPlace place, const std::shared_ptr<PopupState>& state) {
    // Recorded before anything can fail, so that release_menu has the widget on both the failing
    // and the closing path.
    state->menu = menu;
    g_signal_connect_data(menu, "deactivate", G_CALLBACK(popup_deactivate_cb), new std::shared_ptr<PopupState>(state),
                          delete_state, GConnectFlags{});
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
    if (surface != nullptr) {
        // A one-pixel rectangle stands for the point, with fractions cut off: 120.7, 45.2 becomes
        // 120, 45. The menu's top left corner is aligned with it.
        const GdkRectangle at{static_cast<int>(place.x), static_cast<int>(place.y), 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    }
    // The GTK call returns nothing, so visibility afterwards tells whether the menu opened.
    if (surface == nullptr || !gtk_widget_get_visible(menu)) {
        // No pointer grab (no window system focus, say): the menu could not open.
        state->answer({PopupOutcome::Kind::NotShown, {}});
        state->release_menu();
        return false;
    }
    // TRUE makes GTK pass over disabled items when it looks for the first one.
    if (place.keyboard) gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), TRUE);
    return true;
}

}  // namespace

// The handlers keep `shell` as a plain pointer, so it must outlive the actions. The map takes its
// own reference to each action, which is why the local one is dropped.
void install_app_menu(GtkApplication* app, GtkShell* shell) {
    for (const auto& action : kActions) {
        GSimpleAction* simple = g_simple_action_new(action.name, nullptr);
        g_signal_connect(simple, "activate", G_CALLBACK(action_cb), shell);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(simple));
        g_object_unref(simple);
        if (action.accelerator != nullptr) {
            // Accelerators are set by the prefixed name, such as "app.quit", in a list that ends
            // with null.
            const std::string detailed = std::string("app.") + action.name;
            const char* accelerators[] = {action.accelerator, nullptr};
            gtk_application_set_accels_for_action(app, detailed.c_str(), accelerators);
        }
    }
    GMenu* bar = build_menu_bar();
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    // Takes over the reference from build_menu_bar, so there is no unref here.
    app_menu_model = G_MENU_MODEL(bar);  // kept for the process
}

// For actions other than "connect" the result views the caller's own characters and lives no
// longer than they do.
std::string_view app_menu_item_id(std::string_view action) {
    return action == "connect" ? kConnectItemId : action;
}

void show_about_dialog(GtkWindow* parent) {
    const std::string author(kAuthors);
    const char* authors[] = {author.c_str(), nullptr};
    gtk_show_about_dialog(parent, "program-name", std::string(kProductName).c_str(), "version",
                          std::string(kVersion).c_str(), "comments", std::string(kPackageDescription).c_str(),
                          "authors", authors, "logo", app_icon(128), nullptr);
}

// Names without a branch here, such as "about" or "quit", do nothing.
void run_window_menu_action(GtkWindow* window, WebKitWebView* view, std::string_view action) {
    if (action == "undo") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
    if (action == "redo") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
    if (action == "cut") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
    if (action == "copy") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    if (action == "paste") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
    if (action == "select-all") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    if (action == "minimize") gtk_window_iconify(window);
    if (action == "maximize") {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
    }
    if (action == "fullscreen") {
        // The state is read from GDK, not from a flag of our own, so full screen entered by other
        // means toggles correctly. A window without a surface yet counts as not full screen.
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (full) {
            gtk_window_unfullscreen(window);
        } else {
            gtk_window_fullscreen(window);
        }
    }
}

void show_popup_menu(WebKitWebView* view, const base::Json& items, PopupPlace place, PopupDone done) {
    auto state = std::make_shared<PopupState>();
    state->done = std::move(done);
    GtkWidget* menu = gtk_menu_new();
    fill_menu(menu, items, state);
    // For a GtkMenu this shows the items but not the menu itself, so the visibility test in pop_up
    // still holds.
    gtk_widget_show_all(menu);
    // The result can be ignored: on failure pop_up has already answered NotShown and destroyed the
    // menu.
    pop_up(menu, view, place, state);
}

void show_app_menu(WebKitWebView* view, PopupPlace place, PopupDone done) {
    auto state = std::make_shared<PopupState>();
    state->done = std::move(done);
    if (app_menu_model == nullptr) {
        state->answer({PopupOutcome::Kind::NotShown, {}});
        return;
    }
    // Only one application menu is tracked, so the earlier caller gets its answer before the slot
    // is reused.
    if (open_app_menu) open_app_menu->answer({PopupOutcome::Kind::Dismissed, {}});
    // Attached to the view, so its items reach the application's actions through the window.
    GtkWidget* menu = gtk_menu_new_from_model(app_menu_model);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(view), nullptr);
    state->view = view;
    open_app_menu = state;
    if (!pop_up(menu, view, place, state)) open_app_menu.reset();
}

// Leaves open_app_menu set; the step posted by popup_deactivate_cb clears it. Null means the
// action came from elsewhere, such as an accelerator.
WebKitWebView* app_menu_action_ran(std::string_view action) {
    if (!open_app_menu) return nullptr;
    open_app_menu->answer({PopupOutcome::Kind::Chosen, std::string(app_menu_item_id(action))});
    return open_app_menu->view;
}

}  // namespace shell
