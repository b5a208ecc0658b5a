// The module's one entry point, which the desktop program looks up after loading it. It runs on
// the program's main thread, which becomes the UI thread, and returns the process's exit status.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "shell/gtk/gtk_shell.h"

namespace {

bool automation_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") return true;
    }
    const char* flag = std::getenv("KESTROVAN_AUTOMATION");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

}  // namespace

// The one symbol the program looks up after loading this module.
extern "C" __attribute__((visibility("default"))) int kestrovan_shell_main(int argc, char** argv) {
    shell::ShellOptions options;
    options.automation = automation_requested(argc, argv);
    // Threads (MCP server, watchers, title generation) hold the handle for the whole process.
    static const auto* keeper = new std::shared_ptr<shell::GtkShell>(std::make_shared<shell::GtkShell>(options));
    return (*keeper)->run(argc, argv);
}
