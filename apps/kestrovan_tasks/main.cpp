#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/shared_library.h"
#include "cli/cli.h"
#include "platform/process.h"

namespace {

// The desktop shell links GTK and WebKitGTK; loading them costs more than a whole command-line
// verb, so it is a separate module opened only when the window is wanted. It lies beside the
// program in a build, and in lib/kestrovan-tasks/ beside an installed bin/.
constexpr const char* kShellModule = "libkestrovan_shell.so";
constexpr const char* kInstalledModuleDir = "../lib/kestrovan-tasks/";
constexpr const char* kShellEntry = "kestrovan_shell_main";

std::string module_path() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return kShellModule;
    std::string path(self, static_cast<std::size_t>(length));
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    const std::string beside = dir + kShellModule;
    if (access(beside.c_str(), R_OK) == 0) return beside;
    return dir + kInstalledModuleDir + kShellModule;
}

int run_desktop(int argc, char** argv) {
    const std::string path = module_path();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "kestrovan_tasks: cannot load the desktop shell: %s\n", dlerror());
        return 1;
    }
    int (*entry)(int, char**) = nullptr;
    if (!base::look_up_function(module, kShellEntry, entry)) {
        std::fprintf(stderr, "kestrovan_tasks: %s has no %s\n", path.c_str(), kShellEntry);
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace

// The command line runs first: a verb, "help", "-h" or "--help" ends the process with its
// status before anything of the desktop application exists.
int main(int argc, char** argv) {
    // A peer that hangs up must end one write, never the process.
    platform::ignore_sigpipe();
    if (auto status = cli::run_if_cli(argc, argv)) return *status;
    // The MCP port holds every agent's connection open at once.
    platform::raise_open_file_limit();
    return run_desktop(argc, argv);
}
