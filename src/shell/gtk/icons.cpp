// The application icon as pixbufs, read once from the module's compiled-in resources. UI thread
// only (GdkPixbuf loading and the window icon calls are GTK's).
#include "shell/gtk/icons.h"

#include <array>
#include <cstdio>

namespace shell {
namespace {

struct IconFile {
    int size;
    const char* resource;
};

constexpr std::array kIconFiles = {
    IconFile{32, "/com/drelmonte/kestrovantasks/icons/32x32.png"},
    IconFile{128, "/com/drelmonte/kestrovantasks/icons/128x128.png"},
    IconFile{256, "/com/drelmonte/kestrovantasks/icons/128x128@2x.png"},
};

// Null where a resource failed to load (a broken build); windows then keep the theme's icon.
const std::array<GdkPixbuf*, kIconFiles.size()>& loaded() {
    static const auto icons = [] {
        std::array<GdkPixbuf*, kIconFiles.size()> out{};
        for (std::size_t i = 0; i < kIconFiles.size(); ++i) {
            GError* error = nullptr;
            out[i] = gdk_pixbuf_new_from_resource(kIconFiles[i].resource, &error);
            if (error != nullptr) {
                std::fprintf(stderr, "warning: application icon %s: %s\n", kIconFiles[i].resource, error->message);
                g_error_free(error);
            }
        }
        return out;
    }();
    return icons;
}

// A list the caller frees with g_list_free (the pixbufs stay ours).
GList* icon_list() {
    GList* list = nullptr;
    for (GdkPixbuf* icon : loaded()) {
        if (icon != nullptr) list = g_list_append(list, icon);
    }
    return list;
}

}  // namespace

GdkPixbuf* app_icon(int size) {
    const auto& icons = loaded();
    for (std::size_t i = 0; i < kIconFiles.size(); ++i) {
        if (kIconFiles[i].size >= size && icons[i] != nullptr) return icons[i];
    }
    return icons.back();
}

void install_default_icon() {
    GList* list = icon_list();
    gtk_window_set_default_icon_list(list);
    g_list_free(list);
}

void set_window_icon(GtkWindow* window) {
    GList* list = icon_list();
    gtk_window_set_icon_list(window, list);
    g_list_free(list);
}

}  // namespace shell
