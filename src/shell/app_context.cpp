/*
 * Holds the shell's fixed rules as constant tables and answers questions about them with functions
 * that depend only on their arguments. Page addresses are judged by is_app_page_uri, which the
 * navigation and IPC checks both build on. Built-in commands face two separate questions, whether
 * the window's label has the capability and whether the command is listed; neither function asks
 * the other, so a caller needs both answers. There is no mutable state, so calls may come in any
 * order.
 */
#include "shell/app_context.h"

#include <algorithm>
#include <array>

namespace shell {
namespace {

// Same directives as the page's meta tag (web/tooling/csp.ts), plus frame-ancestors.
constexpr std::array kPolicy = {
    std::string_view("default-src 'self' ipc: http://ipc.localhost"),
    std::string_view("connect-src 'self' ipc: http://ipc.localhost"),
    std::string_view("script-src 'self' 'wasm-unsafe-eval'"),
    std::string_view("worker-src 'self' blob:"),
    std::string_view("img-src 'self' asset: http: https: data: blob:"),
    std::string_view("font-src 'self' data:"),
    std::string_view("style-src 'self' 'unsafe-inline'"),
    std::string_view("frame-src 'self'"),
    std::string_view("child-src 'self' blob:"),
    std::string_view("base-uri 'none'"),
    std::string_view("form-action 'none'"),
    std::string_view("object-src 'none'"),
    std::string_view("frame-ancestors 'none'"),
};

// A trailing * stands for any ending, including none: "task-*" takes "task-7" and "task-", but not
// "task". Without it the label must be equal, so "main" does not admit "main-2".
constexpr std::array<std::string_view, 6> kCapabilityLabels = {"main", "workspace-*", "image-*",
                                                               "project-*", "task-*", "terminal-*"};

// Names are compared whole, with no wildcards, so a new built-in command stays refused until it is
// listed. The size must equal the number of entries: a larger one would leave empty views at the
// end, and builtin_command_allowed would then accept an empty name.
constexpr std::array<std::string_view, 100> kAllowedBuiltins = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|app_shell_version",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:webview|create_webview_window", "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|close",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|minimize", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|scene_identifier", "plugin:window|set_focus", "plugin:window|start_dragging",
    "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize",
};

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool pattern_matches(std::string_view pattern, std::string_view label) {
    if (pattern.ends_with('*')) return starts_with(label, pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

}  // namespace

std::string content_security_policy() {
    std::string policy;
    for (const auto directive : kPolicy) {
        // The separator goes before each directive but the first, so the policy does not end with
        // one.
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    return policy;
}

commands::WindowRequest main_window_entry() {
    commands::WindowRequest entry;
    // This is the label kCapabilityLabels lists without a wildcard; changing one without the other
    // would take the built-in facilities from the main window.
    entry.label = "main";
    entry.route = "/";
    entry.title = std::string(kProductName);
    entry.width = 1440;
    entry.height = 900;
    entry.min_width = 960;
    entry.min_height = 640;
    entry.decorations = false;
    entry.transparent = true;
    entry.resizable = true;
    entry.centered = false;
    entry.focused = true;
    return entry;
}

std::string app_url(std::string_view route) {
    std::string url(kAppOrigin);
    if (route.empty() || route.front() != '/') url += '/';
    url += route;
    return url;
}

bool is_app_page_uri(std::string_view uri) {
    if (!starts_with(uri, kAppOrigin)) return false;
    const auto rest = uri.substr(kAppOrigin.size());
    // "kestrovan://localhost.evil" or "kestrovan://localhost:1" is another origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool ipc_caller_allowed(std::optional<std::string_view> view_uri, std::optional<std::string_view> origin_header) {
    if (!view_uri || !is_app_page_uri(*view_uri)) return false;
    return origin_header && *origin_header == kAppOrigin;
}

// The two about: addresses are matched whole, so "about:blank#x" is refused. Web URLs are refused
// here as well; is_web_url recognises those.
bool navigation_allowed(std::string_view uri) {
    // Sandboxed inline frames load about:srcdoc; everything else must be the app itself.
    return is_app_page_uri(uri) || uri == "about:srcdoc" || uri == "about:blank";
}

bool is_web_url(std::string_view uri) {
    return starts_with(uri, "http://") || starts_with(uri, "https://");
}

bool label_has_capability(std::string_view label) {
    return std::ranges::any_of(kCapabilityLabels,
                               [&](std::string_view pattern) { return pattern_matches(pattern, label); });
}

bool builtin_command_allowed(std::string_view command) {
    return std::ranges::find(kAllowedBuiltins, command) != kAllowedBuiltins.end();
}

bool opener_url_allowed(std::string_view url) {
    // mailto: and tel: are tested without slashes because the address or number follows the colon
    // directly. Other schemes, such as file: or the app's own, end in false.
    return starts_with(url, "mailto:") || starts_with(url, "tel:") || is_web_url(url);
}

}  // namespace shell
