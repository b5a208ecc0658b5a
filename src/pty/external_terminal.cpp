/*
 * Opens a running tmux session in another terminal application by means of shell command
 * templates. open_external_terminal finds the session, writes a script that attaches to it, quotes
 * the session's values for the shell, then fills and starts the comma-separated openers in turn
 * until one starts. The script must be in place before the first opener runs, since a template can
 * name it through {commandFile}. effective_external_terminal_openers produces such a list from a
 * setting. Failures come back as text in PtyResult.
 */
#include "pty/external_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "core/projects/terminal_openers.h"
#include "platform/detached_spawn.h"

namespace pty {

namespace {

bool executable_on_path(std::string_view program, std::string_view path) {
    while (true) {
        const auto colon = path.find(':');
        const auto folder = path.substr(0, colon);
        // An empty PATH entry, which shells read as the current folder, is skipped.
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + std::string(program);
            struct stat info {};
            // The regular-file test matters because a folder can pass X_OK too.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos) return false;
        path = path.substr(colon + 1);
    }
}

std::string first_word(std::string_view opener) {
    opener = base::text::trim(opener);
    // Without a space find gives npos and the whole text is kept; "term -e x" gives "term".
    return std::string(opener.substr(0, opener.find(' ')));
}

}  // namespace

bool is_default_external_terminal_openers(std::string_view setting) {
    // The match is exact, so a default with one extra space counts as the user's own list.
    return setting == core::kDefaultExternalTerminalOpeners || setting == core::kForeignDefaultExternalTerminalOpeners;
}

std::string effective_external_terminal_openers(std::string_view setting, std::string_view path) {
    if (!is_default_external_terminal_openers(setting)) return std::string(setting);
    std::string openers;
    // Table order becomes the order of preference, because the first opener that starts ends the
    // search.
    for (const auto& app : core::kTerminalApps) {
        if (!executable_on_path(app.program, path)) continue;
        if (!openers.empty()) openers += ", ";
        openers += app.opener;
    }
    return openers;
}

std::string fill_opener_template(std::string_view opener, const ExternalTerminalValues& values) {
    const std::array<std::pair<std::string_view, const std::string*>, 6> placeholders = {{
        {"{ptyId}", &values.pty_id},
        {"{session}", &values.session},
        {"{title}", &values.title},
        {"{cwd}", &values.cwd},
        {"{tmuxCommand}", &values.tmux_command},
        {"{commandFile}", &values.command_file},
    }};
    std::string out;
    std::size_t pos = 0;
    while (pos < opener.size()) {
        bool replaced = false;
        if (opener[pos] == '{') {
            for (const auto& [name, value] : placeholders) {
                if (opener.substr(pos).starts_with(name)) {
                    out += *value;
                    pos += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A brace that begins no known placeholder is copied like any other character, so
        // "{other}" stays in the command as written.
        if (!replaced) out += opener[pos++];
    }
    return out;
}

std::string attach_script_text(std::string_view tmux_socket, std::string_view tmux_session) {
    // exec replaces the shell with tmux, so no extra shell waits behind the client.
    return "#!/bin/sh\nexec tmux -L " + std::string(tmux_socket) + " attach-session -t " + shell_quote(tmux_session) +
           "\n";
}

PtyResult<void> write_attach_script(const std::filesystem::path& path, std::string_view text) {
    // The temporary file sits beside its target because rename cannot cross filesystems; mkstemp
    // replaces the X's in this string with the name it chose.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(base::errno_text(errno));
    // The error number is passed in by value, before close and unlink can overwrite errno.
    const auto fail = [&](int error) -> PtyResult<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(base::errno_text(error));
    };
    // mkstemp creates the file readable and writable by its owner but not executable.
    if (::fchmod(fd, 0700) != 0) return fail(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take fewer bytes than asked, so the loop continues from what was accepted.
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // close can report a late write error, so the script is not renamed into place until it
    // succeeds. The fail helper is not used from here on because it would close the descriptor a
    // second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::unexpected(base::errno_text(error));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::unexpected(base::errno_text(error));
    }
    return {};
}

PtyResult<void> start_opener_command(const std::string& command) {
    // The command is a single argument that the login shell splits into words itself. Success
    // means the shell was started, not that the program named in the command was found.
    auto started = platform::spawn_detached({"/bin/sh", "-lc", command});
    if (!started) return std::unexpected(started.error().message());
    return {};
}

PtyResult<void> open_external_terminal(const PtyState& registry, std::int64_t pty_id,
                                       const std::filesystem::path& data_dir, std::string_view openers) {
    auto found = registry.session(pty_id);
    if (!found) return std::unexpected(found.error());
    const PtySession& session = **found;
    if (!session.tmux) return std::unexpected(std::string("terminal was not started with tmux enabled"));

    const auto folder = data_dir / "external-terminals";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    // The name depends on the id alone, so opening terminal 7 again replaces pty-7.command.
    const auto script = folder / ("pty-" + std::to_string(pty_id) + ".command");
    const std::string socket = registry.options().tmux_socket;
    if (auto written = write_attach_script(script, attach_script_text(socket, session.tmux_session)); !written) {
        return std::unexpected(written.error());
    }

    ExternalTerminalValues values;
    values.pty_id = std::to_string(pty_id);
    values.session = shell_quote(session.tmux_session);
    values.title = shell_quote(session.title);
    values.cwd = shell_quote(session.cwd);
    // Quoted twice: the inner quotes protect the session name when the tmux command is run, and
    // the outer ones keep that whole command one word in the opener's own command line.
    values.tmux_command = shell_quote("tmux -L " + socket + " attach-session -t " + shell_quote(session.tmux_session));
    values.command_file = shell_quote(base::text::lossy_utf8(script.string()));

    std::vector<std::string> tried;
    std::string last_error;
    std::string_view rest = openers;
    while (true) {
        // Every comma separates openers, even one inside quotes. The list "a x, , b" tries "a x"
        // and then "b", and the blank piece is skipped.
        const auto comma = rest.find(',');
        const auto piece = base::text::trim(rest.substr(0, comma));
        if (!piece.empty()) {
            tried.push_back(first_word(piece));
            auto started = start_opener_command(fill_opener_template(piece, values));
            if (started) return {};
            last_error = started.error();
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    // An empty list ends here, as when a default setting matches no installed application.
    if (tried.empty()) return std::unexpected(std::string("no external terminal openers configured"));
    std::string names;
    for (const auto& name : tried) names += (names.empty() ? "" : ", ") + name;
    // The message carries the last failure's text, followed by the first word of each opener in
    // the order tried.
    return std::unexpected(last_error + " (tried " + names + ")");
}

}  // namespace pty
