/*
 * Builds the labels, routes and window requests for task windows and image windows, and decides
 * which URLs count as local images. A task window starts as a spec, whose label and route come
 * from the project and task ids, and is then turned into a request with a fixed look. An image
 * window goes straight from a URL to a request. Two process-wide counters supply numbers where a
 * label needs one.
 */
#include "shell/window_rules.h"

#include <atomic>
#include <string>

#include "base/json.h"
#include "shell/app_context.h"

namespace shell {
namespace {

std::atomic<std::uint64_t> task_window_counter{1};
std::atomic<std::uint64_t> image_window_counter{1};

// Locale-independent: only ASCII letters and digits count.
bool ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool label_byte(unsigned char c) {
    return ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// "Fix é" becomes "Fix--": one dash for the space and one for the two-byte letter. When nothing is
// left, as with empty text, the next counter value stands in, so such labels differ within one
// run.
std::string sanitize_label_part(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes of a multi-byte character add nothing: one "-" per character.
        if ((c & 0xC0) == 0x80) continue;
        out += (c < 0x80 && label_byte(c)) ? ch : '-';
    }
    if (out.empty()) out = std::to_string(task_window_counter.fetch_add(1));
    return out;
}

ProjectTaskWindowSpec project_task_window_spec(std::int64_t project_id, std::int64_t todo_id, std::string_view title,
                                               std::string_view label_part) {
    ProjectTaskWindowSpec launch;
    launch.label = "project-" + std::to_string(project_id) + "-" + sanitize_label_part(label_part);
    launch.route = "/?projectId=" + std::to_string(project_id) + "&todoId=" + std::to_string(todo_id);
    launch.title = std::string(title) + " - " + std::string(kProductName);
    launch.project_id = project_id;
    launch.todo_id = todo_id;
    return launch;
}

commands::WindowRequest task_window_request(const ProjectTaskWindowSpec& launch) {
    commands::WindowRequest request;
    request.label = launch.label;
    request.route = launch.route;
    request.title = launch.title;
    request.width = launch.width;
    request.height = launch.height;
    request.min_width = launch.min_width;
    request.min_height = launch.min_height;
    request.decorations = false;
    request.transparent = true;
    request.centered = true;
    request.focused = true;
    return request;
}

// Must match how project_task_window_spec begins its labels. The closing dash keeps project 1 from
// matching the labels of project 12.
std::string project_window_prefix(std::int64_t project_id) {
    return "project-" + std::to_string(project_id) + "-";
}

// Dumping the route as JSON adds the quotes and escapes, so a quote or backslash in it cannot end
// the script's string early.
std::string navigation_script(std::string_view route) {
    return "window.location.assign(" + base::dump_compact(base::OrderedJson(std::string(route))) + ");";
}

// The extension is tested on the path alone, in either case: "/a.PNG?v=2" passes, while a URL
// whose only ".png" is in the query does not.
bool is_local_asset_window_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const auto scheme = ascii_lower(url.substr(0, scheme_end));
    auto rest = url.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?#");
    // Any host: the asset scheme serves files by path alone.
    if (scheme != kAssetScheme) return false;
    if (path_start == std::string_view::npos || rest[path_start] != '/') return false;
    auto path = rest.substr(path_start);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return false;
    const auto lower = ascii_lower(path);
    for (const std::string_view extension : {".png", ".jpg", ".gif", ".jpeg", ".webp"}) {
        if (lower.ends_with(extension)) return true;
    }
    return false;
}

// Percent-encodes every byte outside the unreserved set, so "&" or "#" in the URL stays inside
// imageSrc. "/" is 0x2F: the high half gives "2", the low half "F", hence "%2F".
std::string build_image_window_route(std::string_view url) {
    std::string route = "/?imageWindow=1&imageSrc=";
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            route += ch;
        } else {
            constexpr const char* kHex = "0123456789ABCDEF";
            route += '%';
            route += kHex[c >> 4];
            route += kHex[c & 0xF];
        }
    }
    return route;
}

// Each call takes a new number, so opening the same URL twice yields two labels, such as "image-1"
// and "image-2".
commands::WindowRequest image_window_request(std::string_view url) {
    commands::WindowRequest request;
    request.label = "image-" + std::to_string(image_window_counter.fetch_add(1));
    request.route = build_image_window_route(url);
    request.title = "Image - " + std::string(kProductName);
    request.width = 960;
    request.height = 720;
    request.min_width = 360;
    request.min_height = 260;
    request.decorations = true;
    request.resizable = true;
    request.focused = true;
    return request;
}

}  // namespace shell
