// The shell's built-in facilities that pages call as "plugin:<family>|<command>": product names,
// the opener, the window list and window controls, new windows, folders, and pop-up menus. A
// call is allowed only for a window label of the capability and a command of its list; then it
// goes to its row of the table below. UI thread only (they arrive through the IPC scheme).
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/detached_spawn.h"
#include "shell/app_context.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/menus.h"
#include "shell/gtk/scheme_response.h"
#include "shell/window_rules.h"

namespace shell {
namespace {

using Window = GtkShell::Window;

// What a handler gets for one call. It holds references to the invocation's arguments and to
// window records owned by the shell, so it is good only until answer_builtin returns and no
// handler may keep it.
struct BuiltinCall {
    GtkShell& shell;
    const base::Json& args;
    Window& caller;
    // The window a window command acts on: the "label" argument's, else the caller.
    Window* target = nullptr;

    // A missing key and a value that is not a string both give an empty string. contains comes
    // first because indexing a const JSON object by an absent key is undefined.
    std::string text(const char* key) const {
        return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
    }
};

using Handler = BuiltinReply (*)(const BuiltinCall& call);

// A handler may read call.target without a null check only if its row sets on_window;
// answer_builtin fills the target for those rows alone.
struct Builtin {
    std::string_view name;
    Handler run;
    // Acts on one window, named by "label" (the caller's own by default).
    bool on_window = false;
};

BuiltinReply fail(std::string text) {
    return std::unexpected(std::move(text));
}

BuiltinReply nothing() {
    return base::OrderedJson(nullptr);
}

BuiltinReply product_name(const BuiltinCall&) {
    return base::OrderedJson(std::string(kProductName));
}

BuiltinReply product_version(const BuiltinCall&) {
    return base::OrderedJson(std::string(kVersion));
}

BuiltinReply product_identifier(const BuiltinCall&) {
    return base::OrderedJson(std::string(kIdentifier));
}

// The address must pass opener_url_allowed before xdg-open gets it. A refused address and a failed
// start both come back as error text, which answer_response turns into status 400.
BuiltinReply open_url(const BuiltinCall& call) {
    const auto url = call.text("url");
    if (!opener_url_allowed(url)) return fail("opening " + url + " is not allowed");
    if (auto started = platform::spawn_detached({"xdg-open", url}); !started) return fail(started.error().message());
    return nothing();
}

BuiltinReply window_list(const BuiltinCall& call) {
    auto labels = base::OrderedJson::array();
    for (const auto& window : call.shell.windows()) labels.push_back(window->label);
    return labels;
}

BuiltinReply create_webview_window(const BuiltinCall& call) {
    const auto& args = call.args;
    // The settings may sit in a nested options object or directly in the arguments. An absent one
    // takes the default given below, so a call with just a label opens / at 1180 by 760.
    const auto& options = args.contains("options") && args["options"].is_object() ? args["options"] : args;
    commands::WindowRequest request;
    request.label = options.value("label", std::string());
    std::string url = options.value("url", std::string("/"));
    // A full address of an app page is cut to its route: kAppOrigin followed by /tasks/7 becomes
    // /tasks/7. What is left must start with a slash.
    if (is_app_page_uri(url)) url = url.substr(kAppOrigin.size());
    if (url.empty() || url.front() != '/') return fail("a window shows a route of the app: " + url);
    request.route = url;
    request.title = options.value("title", std::string(kProductName));
    request.width = options.value("width", 1180.0);
    request.height = options.value("height", 760.0);
    request.min_width = options.value("minWidth", 0.0);
    request.min_height = options.value("minHeight", 0.0);
    request.centered = options.value("center", false);
    request.focused = options.value("focus", true);
    request.decorations = options.value("decorations", true);
    request.transparent = options.value("transparent", false);
    // A label that sanitizing would change is refused rather than altered, so the caller can find
    // the window under the label it gave.
    if (request.label.empty() || sanitize_label_part(request.label) != request.label) {
        return fail("invalid window label: " + request.label);
    }
    if (auto created = call.shell.create_window(request); !created) return fail(created.error().message());
    return nothing();
}

// The page asks for the home and downloads folders by name.
BuiltinReply resolve_directory(const BuiltinCall& call) {
    const auto directory = call.text("directory");
    if (directory == "home") return base::OrderedJson(std::string(g_get_home_dir()));
    if (directory == "download") {
        // GLib returns null when no downloads folder is configured; Downloads under the home
        // folder is used then.
        const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        return base::OrderedJson(downloads != nullptr
                                     ? std::string(downloads)
                                     : (std::filesystem::path(g_get_home_dir()) / "Downloads").string());
    }
    return fail("unknown directory: " + directory);
}

BuiltinReply window_title(const BuiltinCall& call) {
    const char* title = gtk_window_get_title(call.target->window);
    return base::OrderedJson(std::string(title ? title : ""));
}

BuiltinReply focus_window(const BuiltinCall& call) {
    gtk_window_present(call.target->window);
    return nothing();
}

BuiltinReply close_window(const BuiltinCall& call) {
    gtk_window_close(call.target->window);
    return nothing();
}

BuiltinReply minimize_window(const BuiltinCall& call) {
    gtk_window_iconify(call.target->window);
    return nothing();
}

BuiltinReply toggle_maximize(const BuiltinCall& call) {
    GtkWindow* window = call.target->window;
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
    return nothing();
}

BuiltinReply is_maximized(const BuiltinCall& call) {
    return base::OrderedJson(gtk_window_is_maximized(call.target->window) != 0);
}

BuiltinReply start_dragging(const BuiltinCall& call) {
    // GTK's window move needs the button, root position and time of a press, so the last one
    // recorded for the target is used; without one there is nothing to start from.
    const auto& press = call.target->last_press;
    if (!press) return fail("no pointer press to drag from");
    gtk_window_begin_move_drag(call.target->window, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                               static_cast<gint>(press->y_root), press->time);
    return nothing();
}

// Rows answer at once, which is why the popup menu, answered later, has none. A new row's name
// must also pass builtin_command_allowed, or answer_builtin refuses it with 403 before the lookup,
// and a handler that reads call.target needs the third field set to true.
constexpr std::array kBuiltins = {
    Builtin{"plugin:app|name", &product_name},
    Builtin{"plugin:app|version", &product_version},
    Builtin{"plugin:app|identifier", &product_identifier},
    Builtin{"plugin:opener|open_url", &open_url},
    Builtin{"plugin:window|get_all_windows", &window_list},
    Builtin{"plugin:webview|get_all_webviews", &window_list},
    Builtin{"plugin:webview|create_webview_window", &create_webview_window},
    Builtin{"plugin:path|resolve_directory", &resolve_directory},
    Builtin{"plugin:window|title", &window_title, true},
    Builtin{"plugin:window|set_focus", &focus_window, true},
    Builtin{"plugin:window|close", &close_window, true},
    Builtin{"plugin:window|minimize", &minimize_window, true},
    Builtin{"plugin:window|toggle_maximize", &toggle_maximize, true},
    Builtin{"plugin:window|internal_toggle_maximize", &toggle_maximize, true},
    Builtin{"plugin:window|is_maximized", &is_maximized, true},
    Builtin{"plugin:window|start_dragging", &start_dragging, true},
};

// Closing the menu without a choice is an answer, null, while a menu that never appeared is an
// error. A chosen item gives its id as a JSON string.
Response popup_answer(const PopupOutcome& outcome) {
    using Kind = PopupOutcome::Kind;
    if (outcome.kind == Kind::NotShown) return answer_response(BuiltinReply(fail("the menu could not be shown")));
    return answer_response(BuiltinReply(outcome.kind == Kind::Chosen ? base::OrderedJson(outcome.id)
                                                                     : base::OrderedJson(nullptr)));
}

}  // namespace

// Permission is checked before anything else and refused with 403; an unknown command, a missing
// target window and a handler's own failure are status 400 with a text. Each path finishes the
// request once, the popup through its callback.
void GtkShell::answer_builtin(WebKitURISchemeRequest* request, Window& caller, const Invocation& invocation) {
    const auto& command = invocation.command;
    if (!label_has_capability(caller.label) || !builtin_command_allowed(command)) {
        finish(request, error_response(403, command + " not allowed on window \"" + caller.label + "\""));
        return;
    }
    static const base::Json kEmpty = base::Json::object();
    const base::Json& args = invocation.json.is_object() ? invocation.json : kEmpty;
    if (command == "plugin:menu|popup") {
        popup_menu(request, caller, args);
        return;
    }
    const auto row = std::ranges::find(kBuiltins, std::string_view(command), &Builtin::name);
    if (row == kBuiltins.end()) {
        finish(request, answer_response(BuiltinReply(fail(command + " is not supported by this shell"))));
        return;
    }
    BuiltinCall call{*this, args, caller};
    if (row->on_window) {
        // A label that is present but not a string reads as empty, so it is reported as not found
        // instead of falling back to the caller.
        const auto label = args.contains("label") ? call.text("label") : caller.label;
        call.target = window_by_label(label);
        if (call.target == nullptr) {
            finish(request, answer_response(BuiltinReply(fail("window not found: " + label))));
            return;
        }
    }
    finish(request, answer_response(row->run(call)));
}

// {items, x, y} pops the page's own menu up; {menu: "app", x, y} the application menu. Either
// answers the chosen item's id, or null when the menu was dismissed.
void GtkShell::popup_menu(WebKitURISchemeRequest* request, Window& caller, const base::Json& args) {
    // The menu may answer after this function has returned, so the request is kept by a reference
    // that done gives back. done must run exactly once, also when the menu is not shown, or the
    // page's call would stay open.
    g_object_ref(request);
    const PopupPlace place{args.value("x", 0.0), args.value("y", 0.0), args.value("keyboard", false)};
    auto done = [request](const PopupOutcome& outcome) {
        finish(request, popup_answer(outcome));
        g_object_unref(request);
    };
    if (args.value("menu", std::string()) == "app") {
        show_app_menu(caller.view, place, std::move(done));
    } else {
        show_popup_menu(caller.view, args.value("items", base::Json::array()), place, std::move(done));
    }
}

}  // namespace shell
