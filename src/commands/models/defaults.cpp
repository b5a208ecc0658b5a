/*
 * Supplies fallback texts for defaulted fields; the font size carries its unit and the image
 * height is a word, not a number.
 */
#include "commands/models/defaults.h"

namespace commands::models {

std::string default_folder_open_app() { return "code"; }
std::string default_markdown_editor_font_family() { return "sans-serif"; }
std::string default_markdown_editor_font_size() { return "12px"; }
std::string default_markdown_editor_max_image_height() { return "none"; }
std::string default_main_branch() { return "main"; }

}  // namespace commands::models
