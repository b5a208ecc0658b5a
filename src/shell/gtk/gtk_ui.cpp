/*
 * Builds the menu bar and runs the native dialogs and pop-up menus, all of which report back
 * through callbacks. Menu bar items name application actions; choosing one goes through a single
 * handler to the shell, and the actions that concern one window are carried out here on a given
 * window and view. A file chooser or pop-up menu outlives the call that shows it, so its callback
 * moves into heap state owned by signal handlers. A chooser has one response handler that frees
 * everything, while a pop-up shares its state among several handlers and lets the first answer
 * win.
 */
#include "shell/gtk/gtk_ui.h"

#include <array>
#include <memory>
#include <utility>

#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"

namespace shell {
namespace {

constexpr std::string_view kConnectItemId = "plovendale-connect-remote";

struct MenuAction {
    // The bare action name; menu items and accelerators refer to the same action with an "app."
    // prefix.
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

// One handler serves every action in kActions. It passes on the action's own name, so the shell
// receives "quit", not "app.quit".
void action_cb(GSimpleAction* action, GVariant*, gpointer shell) {
    static_cast<GtkShell*>(shell)->menu_action(g_action_get_name(G_ACTION(action)));
}

GMenuItem* item(const char* label, const char* action, const char* shown_accelerator = nullptr) {
    GMenuItem* entry = g_menu_item_new(label, action);
    if (shown_accelerator != nullptr) g_menu_item_set_attribute(entry, "accel", "s", shown_accelerator);
    return entry;
}

// Takes over the caller's reference to the entry. GMenu copies the entry's attributes when it is
// appended, so any attribute has to be set before this call.
void append(GMenu* menu, GMenuItem* entry) {
    g_menu_append_item(menu, entry);
    g_object_unref(entry);
}

// Takes over the caller's reference too: the bar's item keeps the submenu alive afterwards, so
// callers do not unref it themselves.
void append_submenu(GMenu* bar, const char* label, GMenu* submenu) {
    g_menu_append_submenu(bar, label, G_MENU_MODEL(submenu));
    g_object_unref(submenu);
}

}  // namespace

void install_app_menu(GtkApplication* app, GtkShell* shell) {
    for (const auto& action : kActions) {
        GSimpleAction* simple = g_simple_action_new(action.name, nullptr);
        // The shell is passed as a bare pointer with no reference taken, so it has to outlive the
        // application's actions.
        g_signal_connect(simple, "activate", G_CALLBACK(action_cb), shell);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(simple));
        // The action map holds its own reference now, and the signal connection stays with the
        // action.
        g_object_unref(simple);
        if (action.accelerator != nullptr) {
            // Accelerators are bound to the prefixed name, as in "app.quit" for <Primary>q; the
            // bare name would not reach an action in the application's map.
            const std::string detailed = std::string("app.") + action.name;
            const char* accelerators[] = {action.accelerator, nullptr};
            gtk_application_set_accels_for_action(app, detailed.c_str(), accelerators);
        }
    }

    GMenu* bar = g_menu_new();

    GMenu* application = g_menu_new();
    // About and Quit sit in separate unlabelled sections so that GTK draws a separator between
    // them.
    GMenu* about_section = g_menu_new();
    append(about_section, item(("About " + std::string(kProductName)).c_str(), "app.about"));
    g_menu_append_section(application, nullptr, G_MENU_MODEL(about_section));
    g_object_unref(about_section);
    GMenu* quit_section = g_menu_new();
    append(quit_section, item(("Quit " + std::string(kProductName)).c_str(), "app.quit"));
    g_menu_append_section(application, nullptr, G_MENU_MODEL(quit_section));
    g_object_unref(quit_section);
    append_submenu(bar, std::string(kProductName).c_str(), application);

    GMenu* file = g_menu_new();
    // The item's id is the action's; the page hears it as "remote:connect-requested".
    GMenuItem* connect = item("Connect to...", "app.connect");
    // Set before append(), which copies the attributes and releases the item.
    g_menu_item_set_attribute(connect, "id", "s", std::string(kConnectItemId).c_str());
    append(file, connect);
    append_submenu(bar, "File", file);

    GMenu* edit = g_menu_new();
    GMenu* history = g_menu_new();
    append(history, item("Undo", "app.undo", "<Primary>z"));
    append(history, item("Redo", "app.redo", "<Primary><Shift>z"));
    g_menu_append_section(edit, nullptr, G_MENU_MODEL(history));
    g_object_unref(history);
    GMenu* clipboard = g_menu_new();
    append(clipboard, item("Cut", "app.cut", "<Primary>x"));
    append(clipboard, item("Copy", "app.copy", "<Primary>c"));
    append(clipboard, item("Paste", "app.paste", "<Primary>v"));
    append(clipboard, item("Select All", "app.select-all", "<Primary>a"));
    g_menu_append_section(edit, nullptr, G_MENU_MODEL(clipboard));
    g_object_unref(clipboard);
    append_submenu(bar, "Edit", edit);

    GMenu* view = g_menu_new();
    append(view, item("Full Screen", "app.fullscreen", "F11"));
    append_submenu(bar, "View", view);

    GMenu* window = g_menu_new();
    append(window, item("Minimize", "app.minimize"));
    append(window, item("Maximize", "app.maximize"));
    append_submenu(bar, "Window", window);

    // Help has no items; append_submenu releases the new menu's reference, so nothing is left to
    // free here.
    append_submenu(bar, "Help", g_menu_new());

    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

void show_about_dialog(GtkWindow* parent) {
    // A named copy, because the authors array keeps a pointer into it across statements. The
    // temporary strings in the call below live until that call ends, which is long enough.
    const std::string author(kAuthors);
    const char* authors[] = {author.c_str(), nullptr};
    gtk_show_about_dialog(parent, "program-name", std::string(kProductName).c_str(), "version",
                          std::string(kVersion).c_str(), "comments", std::string(kPackageDescription).c_str(),
                          "authors", authors, "logo-icon-name", "text-x-generic", nullptr);
}

// Names are the bare ones from kActions. A name with no branch here, such as "about" or "connect",
// does nothing.
void run_window_menu_action(GtkWindow* window, WebKitWebView* view, std::string_view action) {
    if (action == "undo") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
    if (action == "redo") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
    if (action == "cut") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
    if (action == "copy") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    if (action == "paste") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
    if (action == "select-all") webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    if (action == "minimize") gtk_window_iconify(window);
    // Works as a toggle: a window that is already maximized is restored.
    if (action == "maximize") {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
    }
    if (action == "fullscreen") {
        // GTK 3 has no getter for full screen on GtkWindow, so the state is read from the GDK
        // window. That is null until the widget is realized; the window then counts as not full
        // screen and the toggle asks for full screen.
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (full) {
            gtk_window_unfullscreen(window);
        } else {
            gtk_window_fullscreen(window);
        }
    }
}

namespace {

struct PickerState {
    std::function<void(std::optional<commands::PickerChoice>)> done;
};

void picker_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership, so the state and its callback are freed when this handler returns, after
    // the one response they serve.
    std::unique_ptr<PickerState> state(static_cast<PickerState*>(data));
    std::optional<commands::PickerChoice> choice;
    // Any other response leaves the choice empty, which is how cancelling is reported. An accepted
    // location without a local path still yields a choice, with unusable_reason set instead of
    // path.
    if (response == GTK_RESPONSE_ACCEPT) {
        commands::PickerChoice picked;
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        char* path = file != nullptr ? g_file_get_path(file) : nullptr;
        if (path != nullptr) {
            picked.path = std::filesystem::path(path);
            g_free(path);
        } else {
            char* uri = file != nullptr ? g_file_get_uri(file) : nullptr;
            picked.unusable_reason = std::string("the chosen location is not a local path: ") + (uri ? uri : "");
            g_free(uri);
        }
        // Checked because g_object_unref, unlike g_free, does not accept null.
        if (file != nullptr) g_object_unref(file);
        choice = std::move(picked);
    }
    state->done(std::move(choice));
    // Drops the reference from gtk_file_chooser_native_new, which had kept the dialog alive since
    // show_picker returned.
    g_object_unref(dialog);
}

}  // namespace

// Returns as soon as the dialog is shown; `done` runs later from the response handler, on the UI
// thread.
void show_picker(GtkWindow* parent, const commands::PickerRequest& request, bool folder,
                 std::function<void(std::optional<commands::PickerChoice>)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (request.starting_directory) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.starting_directory->c_str());
    }
    for (const auto& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // Case-insensitive: "*.[pP][nN][gG]".
            std::string pattern = "*.";
            for (const char c : extension) {
                // Only ASCII letters have two cases here; digits and other bytes go in unchanged,
                // so "mp3" becomes "*.[mM][pP]3".
                const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                if (lower == upper) {
                    pattern += c;
                } else {
                    pattern += std::string("[") + lower + upper + "]";
                }
            }
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        // The chooser takes over the new filter's floating reference, so there is no unref.
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(picker_response_cb), new PickerState{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

namespace {

// Shared by the item handlers, the deactivate handler and the task that one posts. Each holds its
// own shared_ptr, so the state lasts until the last of them is gone.
struct PopupState {
    std::function<void(bool, const std::string&)> done;
    bool answered = false;
    GtkWidget* menu = nullptr;

    void answer(bool chosen, const std::string& id) {
        if (answered) return;
        // Set before the callback runs, so a second answer, even one raised from inside `done`, is
        // dropped.
        answered = true;
        done(chosen, id);
    }
};

void popup_item_cb(GtkMenuItem* entry, gpointer data) {
    auto* state = static_cast<std::shared_ptr<PopupState>*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "kestrovan-id"));
    (*state)->answer(id != nullptr, id != nullptr ? std::string(id) : std::string());
}

// Runs when a signal closure is destroyed, usually with its widget, and frees that connection's
// own heap-allocated shared_ptr.
void delete_state(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<PopupState>*>(data);
}

void popup_deactivate_cb(GtkMenuShell*, gpointer data) {
    // An item's activation comes after the menu closes; answer "nothing" only if none follows.
    auto state = *static_cast<std::shared_ptr<PopupState>*>(data);
    // The task captures a copy of the shared_ptr because destroying the menu frees the ones its
    // closures hold. If an item was chosen in the meantime, the false answer here has no effect.
    post_to_ui([state] {
        state->answer(false, {});
        if (state->menu != nullptr) {
            // Cleared before the destroy, so another posted task finds null and does not destroy
            // the menu twice.
            GtkWidget* menu = std::exchange(state->menu, nullptr);
            gtk_widget_destroy(menu);
        }
    });
}

// Calls itself for submenus with the same state, so an item at any depth answers the same
// callback. Entries that are not objects or have an unknown kind are skipped, and a value that is
// not an array adds nothing.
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
                // The id is duplicated because the string is a temporary; g_free releases the copy
                // together with the widget.
                g_object_set_data_full(G_OBJECT(widget), "kestrovan-id", g_strdup(entry.value("id", std::string()).c_str()),
                                       g_free);
                g_signal_connect_data(widget, "activate", G_CALLBACK(popup_item_cb),
                                      new std::shared_ptr<PopupState>(state), delete_state, GConnectFlags{});
            } else {
                GtkWidget* submenu = gtk_menu_new();
                fill_menu(submenu, entry.value("items", base::Json::array()), state);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            }
        } else {
            // Leaves before the append below, so a null widget never reaches the menu.
            continue;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
}

}  // namespace

void show_popup_menu(WebKitWebView* view, const base::Json& items, double x, double y,
                     std::function<void(bool, const std::string&)> done) {
    auto state = std::make_shared<PopupState>();
    state->done = std::move(done);
    GtkWidget* menu = gtk_menu_new();
    state->menu = menu;
    fill_menu(menu, items, state);
    // GTK 3 widgets start hidden. For a GtkMenu this call shows the items but not the menu itself,
    // which is why the visibility check after the pop-up call can tell whether it opened.
    gtk_widget_show_all(menu);
    g_signal_connect_data(menu, "deactivate", G_CALLBACK(popup_deactivate_cb), new std::shared_ptr<PopupState>(state),
                          delete_state, GConnectFlags{});
    // Null while the view is not realized, which leaves no surface to place the menu on. `done`
    // then runs before this function returns, so callers must be ready for an immediate answer.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view));
    if (surface == nullptr) {
        state->answer(false, {});
        gtk_widget_destroy(menu);
        return;
    }
    // Fractions are cut off, so 10.7, 20.2 gives a one-pixel rectangle at 10, 20. With both
    // gravities north-west, the menu's top left corner is placed on that point.
    const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    if (!gtk_widget_get_visible(menu)) {
        // No pointer grab (no window system focus, say): the menu could not open.
        state->answer(false, {});
        gtk_widget_destroy(menu);
        state->menu = nullptr;
    }
}

}  // namespace shell
