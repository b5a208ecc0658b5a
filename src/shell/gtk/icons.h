#pragma once

#include <gtk/gtk.h>

// The application icon, compiled into the module from the program's icons folder.
namespace shell {

// The icon at 32, 128 or 256 pixels (the nearest larger one for another size); owned by this
// module for the process. UI thread.
GdkPixbuf* app_icon(int size);

// Makes the icon every window's default; before the first window. UI thread.
void install_default_icon();

// Gives one window the icon in every size. UI thread.
void set_window_icon(GtkWindow* window);

}  // namespace shell
