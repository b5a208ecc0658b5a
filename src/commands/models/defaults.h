#pragma once

#include <string>

namespace commands::models {

// Values of defaulted text fields; each call returns a new text.
std::string default_folder_open_app();
std::string default_markdown_editor_font_family();
std::string default_markdown_editor_font_size();
std::string default_markdown_editor_max_image_height();
std::string default_main_branch();

}  // namespace commands::models
