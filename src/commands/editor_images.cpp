/*
 * Turns a pasted image into a file under the data directory and hands back its path in two forms.
 * save_editor_image drives the steps: the project lookup, extension choice, decoding and size
 * checks come first, then the folder is resolved from the scope, and only after that is the disk
 * touched. Bad input is therefore refused before any directory exists. Each step returns an error
 * value that ends the save, so the display text comes from the first step that failed.
 */
#include "commands/editor_images.h"

#include <array>
#include <system_error>
#include <utility>

#include "commands/file_write.h"
#include "commands/todo_attachments.h"
#include "base/base64.h"
#include "core/db.h"
#include "core/worktrees/home_paths.h"
#include "base/text.h"
#include "base/uuid.h"

namespace commands {

namespace {

// Keys are lower case because lookup compares exactly, so callers lower-case first. Keep the array
// size equal to the number of rows: a spare row would hold empty views and match an empty key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMimeExtensions = {{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNameExtensions = {{
    {"png", "png"},
    {"jpg", "jpg"},
    {"jpeg", "jpg"},
    {"gif", "gif"},
    {"webp", "webp"},
}};

template <std::size_t N>
std::optional<std::string> lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                  std::string_view key) {
    for (const auto& [from, to] : table) {
        if (from == key) return std::string(to);
    }
    return std::nullopt;
}

// The text after the last dot of the last path component; a leading dot alone is no extension.
std::optional<std::string> name_extension(std::string_view file_name) {
    if (!base::text::is_valid_utf8(file_name)) return std::nullopt;
    const auto slash = file_name.find_last_of('/');
    const auto base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    // For "shots/Photo.JPG" the component is "Photo.JPG" and the result "jpg". ".png" has its dot
    // at 0 and gives nothing, and "a.d/readme" gives nothing because the folder's dot was cut off.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return base::text::ascii_lower(base.substr(dot + 1));
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Names the first fault of text the strict decoder refused.
std::string base64_fault(std::string_view text) {
    // Offsets count from the start of the trimmed payload, not of a whole data URL. "QQ=A" reports
    // padding before the end at offset 2, and "Q===" too much padding at offset 1. "QR==" passes
    // every check here, so what remains is the non-zero low bits of "R".
    const auto padding_from = text.find('=');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') continue;
        if (!is_base64_char(c)) return "unexpected character at offset " + std::to_string(i);
        if (padding_from != std::string_view::npos && i > padding_from) {
            return "padding before the end at offset " + std::to_string(padding_from);
        }
    }
    if (text.size() % 4 != 0) return "length " + std::to_string(text.size()) + " is not a multiple of 4";
    if (padding_from != std::string_view::npos && text.size() - padding_from > 2) {
        return "too much padding at offset " + std::to_string(padding_from);
    }
    return "non-zero bits after the last byte";
}

CommandResult<std::filesystem::path> scope_directory(core::AppDb& db, const std::filesystem::path& data_dir,
                                                     const models::SaveEditorImageCommand& input) {
    if (input.scope == "project-notes") {
        return project_attachment_directory(data_dir, input.project_id) / "project-notes";
    }
    const bool todo_scope = input.scope == "todo-description" || input.scope == "message";
    const bool artifact_scope = input.scope == "todo-artifact";
    if (!todo_scope && !artifact_scope) return std::unexpected("unknown attachment scope: " + input.scope);
    if (!input.todo_id) return std::unexpected(std::string("todoId is required for todo attachments"));
    auto todo = TRY(db.get_todo(*input.todo_id));
    if (todo.project_id != input.project_id) return std::unexpected(std::string("todo does not belong to project"));
    return todo_scope ? todo_attachment_directory(data_dir, input.project_id, todo.display_id)
                      : todo_artifact_attachment_directory(data_dir, input.project_id, todo.display_id);
}

}  // namespace

base::OrderedJson SavedEditorImage::to_json() const {
    base::OrderedJson out = base::OrderedJson::object();
    out["absolutePath"] = absolute_path;
    out["markdownPath"] = markdown_path;
    return out;
}

CommandResult<std::string> image_extension(std::string_view mime_type, std::string_view file_name) {
    // The MIME type wins when it disagrees with the file name. " IMAGE/JPEG " gives "jpg" whatever
    // the name says, while an unlisted type with "a.webp" falls through to "webp".
    if (auto by_mime = lookup(kMimeExtensions, base::text::ascii_lower(base::text::trim(mime_type)))) {
        return *by_mime;
    }
    if (auto extension = name_extension(file_name)) {
        if (auto by_name = lookup(kNameExtensions, *extension)) return *by_name;
    }
    return std::unexpected("unsupported image type: " + std::string(mime_type));
}

CommandResult<std::string> decode_image_data(std::string_view base64_data) {
    // A comma is not in the Base64 alphabet, so the first one can only end a data URL's header.
    // "data:image/png;base64,QUJD" leaves "QUJD", which decodes to "ABC"; the header itself is not
    // read.
    const auto comma = base64_data.find(',');
    const auto payload =
        base::text::trim(comma == std::string_view::npos ? base64_data : base64_data.substr(comma + 1));
    auto bytes = base::base64::decode(payload);
    if (!bytes) return std::unexpected("image data is not valid base64: " + base64_fault(payload));
    return std::move(*bytes);
}

CommandResult<SavedEditorImage> save_editor_image(AppHandle& app, core::AppDb& db,
                                                  const models::SaveEditorImageCommand& input) {
    // Only the existence of the project matters here, so the record is dropped.
    TRY(db.get_project(input.project_id));
    auto extension = TRY(image_extension(input.mime_type, input.file_name));
    auto bytes = TRY(decode_image_data(input.base64_data));
    if (bytes.empty()) return std::unexpected(std::string("image data is empty"));
    // The limit applies to decoded bytes and is inclusive: 20,971,520 bytes pass, one more fails.
    if (bytes.size() > kMaxImageBytes) return std::unexpected(std::string("image is larger than 20 MB"));

    auto data_dir = TRY(app.app_data_dir());
    auto folder = TRY(scope_directory(db, data_dir, input));

    // With an error code the call reports failure through ec instead of throwing, and a folder
    // that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected("cannot create attachment directory " + folder.string() + ": " + ec.message());

    // The caller's file name contributes at most its extension, so two pastes of the same name get
    // separate files.
    const auto file = folder / (base::new_uuid_v4() + "." + extension);
    if (auto written = write_file_bytes(file, bytes, WriteMode::Truncate); !written) {
        return std::unexpected("cannot write attachment " + file.string() + ": " + written.error());
    }
    return SavedEditorImage{file.string(), core::actions::home_aliased_path(file)};
}

}  // namespace commands
