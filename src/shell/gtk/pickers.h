#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "commands/app_handle.h"

namespace shell {

// Shows a native file or folder chooser; `done` gets the choice, or nothing when cancelled.
void show_picker(GtkWindow* parent, const commands::PickerRequest& request, bool folder,
                 std::function<void(std::optional<commands::PickerChoice>)> done);

}  // namespace shell
