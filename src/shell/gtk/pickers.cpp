// The native file and folder choosers. UI thread only: the commands that pick run on workers and
// wait for the answer that `done` posts to them.
#include "shell/gtk/pickers.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace shell {
namespace {

// Opens a GTK file or folder chooser without blocking and turns its response into an optional
// choice. show_picker moves the caller's callback into a heap-allocated PickerState and returns
// once the dialog is shown; picker_response_cb later takes that state back, calls the callback and
// releases the dialog. An empty optional means nothing was accepted, while an accepted location
// without a local path comes back as a choice carrying a reason.
struct PickerState {
    std::function<void(std::optional<commands::PickerChoice>)> done;
};

// Takes ownership of the state, which is freed on return, so it must run only once per dialog.
void picker_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PickerState> state(static_cast<PickerState*>(data));
    std::optional<commands::PickerChoice> choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        commands::PickerChoice picked;
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        // Null for a location that has no local path, such as some remote ones; the URI then goes
        // into the reason.
        char* path = file != nullptr ? g_file_get_path(file) : nullptr;
        if (path != nullptr) {
            picked.path = std::filesystem::path(path);
            g_free(path);
        } else {
            char* uri = file != nullptr ? g_file_get_uri(file) : nullptr;
            picked.unusable_reason = std::string("the chosen location is not a local path: ") + (uri ? uri : "");
            g_free(uri);
        }
        if (file != nullptr) g_object_unref(file);
        choice = std::move(picked);
    }
    state->done(std::move(choice));
    // Drops the reference that show_picker got when it created the dialog.
    g_object_unref(dialog);
}

}  // namespace

void show_picker(GtkWindow* parent, const commands::PickerRequest& request, bool folder,
                 std::function<void(std::optional<commands::PickerChoice>)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (request.starting_directory) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.starting_directory->c_str());
    }
    for (const auto& filter : request.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // Case-insensitive: "*.[pP][nN][gG]".
            std::string pattern = "*.";
            for (const char c : extension) {
                // Only ASCII letters change case. Digits and other bytes give equal halves and are
                // added as they are, so "mp3" becomes "*.[mM][pP]3".
                const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                const char upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                if (lower == upper) {
                    pattern += c;
                } else {
                    pattern += std::string("[") + lower + upper + "]";
                }
            }
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
    }
    // Connected before the dialog is shown, so a response finds its handler in place.
    g_signal_connect(dialog, "response", G_CALLBACK(picker_response_cb), new PickerState{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell
