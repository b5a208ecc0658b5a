#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/constant_text.h"

// The external terminal openers a store starts with. Both the desktop application and the task
// server create their stores with this text; the terminal code tries only the openers whose
// program is installed, for this default as for the other platform's default older stores hold.
namespace core {

struct TerminalApp {
    std::string_view program;
    std::string_view opener;  // a template for that program's own flags
};

// Terminal applications of Linux desktops, most preferred first. xterm and the Debian
// alternative have no working-folder flag: the shell changes folder.
inline constexpr TerminalApp kTerminalApps[] = {
    {"gnome-terminal", "gnome-terminal --title={title} --working-directory={cwd} -- {commandFile}"},
    {"konsole", "konsole -p tabtitle={title} --workdir {cwd} -e {commandFile}"},
    {"kitty", "kitty --title {title} --directory {cwd} {commandFile}"},
    {"alacritty", "alacritty --title {title} --working-directory {cwd} -e {commandFile}"},
    {"wezterm", "wezterm start --cwd {cwd} -- {commandFile}"},
    {"ghostty", "ghostty --title={title} --working-directory={cwd} -e {commandFile}"},
    {"xterm", "cd {cwd} && exec xterm -T {title} -e {commandFile}"},
    {"x-terminal-emulator", "cd {cwd} && exec x-terminal-emulator -T {title} -e {commandFile}"},
};

// The default of stores made by the other platform's build.
inline constexpr std::string_view kForeignDefaultExternalTerminalOpeners =
    "open -na Ghostty.app --args --title={title} --working-directory={cwd} --command={tmuxCommand}, "
    "open -a Terminal.app {commandFile}";

namespace terminal_openers_detail {
inline constexpr auto kParts = [] {
    std::array<std::string_view, 2 * std::size(kTerminalApps) - 1> parts{};
    for (std::size_t i = 0; i < std::size(kTerminalApps); ++i) {
        if (i > 0) parts[2 * i - 1] = ", ";
        parts[2 * i] = kTerminalApps[i].opener;
    }
    return parts;
}();
inline constexpr auto kText = base::joined_text<kParts>();
}  // namespace terminal_openers_detail

// Every opener of `kTerminalApps`, comma-separated: a new store's setting.
inline constexpr std::string_view kDefaultExternalTerminalOpeners = terminal_openers_detail::kText.view();

// The default stands inside single-quoted SQL text.
static_assert(kDefaultExternalTerminalOpeners.find('\'') == std::string_view::npos);

}  // namespace core
