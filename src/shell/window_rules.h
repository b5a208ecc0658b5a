#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/app_handle.h"

// Labels, routes and URL checks of the windows the desktop side opens by itself.
namespace shell {

using ProjectTaskWindowSpec = commands::ProjectTaskWindowSpec;

// Keeps ASCII letters, digits, "-", "/", ":" and "_"; every other character (code point) becomes
// one "-". An empty text takes the next task-window number.
std::string sanitize_label_part(std::string_view text);

ProjectTaskWindowSpec project_task_window_spec(std::int64_t project_id, std::int64_t todo_id, std::string_view title,
                                               std::string_view label_part);

// The window request of a task window: frameless, transparent, centred.
commands::WindowRequest task_window_request(const ProjectTaskWindowSpec& launch);

// "project-{id}-": every window of that project starts so.
std::string project_window_prefix(std::int64_t project_id);

// "window.location.assign(<route as a JSON string>);"
std::string navigation_script(std::string_view route);

// A URL of the asset scheme whose path ends in an image extension (.png, .jpg, .jpeg, .gif,
// .webp, any case).
bool is_local_asset_window_url(std::string_view url);

// "/?imageWindow=1&imageSrc=" + the whole URL percent-encoded (only unreserved bytes stay).
std::string build_image_window_route(std::string_view url);

// The next image window, labelled "image-{n}".
commands::WindowRequest image_window_request(std::string_view url);

}  // namespace shell
