#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/workspace_records.h"
#include "base/json.h"

namespace core {
class AppDb;
}

namespace commands {

// Bounds what one pasted image may hold in memory while it is decoded and written.
inline constexpr std::uint64_t kMaxImageBytes = 20'971'520;

struct SavedEditorImage {
    std::string absolute_path;
    // What the editor writes into the Markdown: "~/..." under the home folder.
    std::string markdown_path;

    base::OrderedJson to_json() const;
    bool operator==(const SavedEditorImage&) const = default;
};

// "png", "jpg", "gif" or "webp" from the MIME type, else from the file name's extension.
CommandResult<std::string> image_extension(std::string_view mime_type, std::string_view file_name);

// The bytes of Base64 text or of a "data:" URL (the part after its first comma), strictly
// decoded: standard alphabet, canonical padding, no white space inside.
CommandResult<std::string> decode_image_data(std::string_view base64_data);

// Stores a pasted image in the folder of its scope ("project-notes", "todo-description",
// "message", "todo-artifact") under a fresh name.
CommandResult<SavedEditorImage> save_editor_image(AppHandle& app, core::AppDb& db,
                                                  const models::SaveEditorImageCommand& input);

}  // namespace commands
