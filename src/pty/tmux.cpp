// tmux command lines of in-app terminals and the read-back of a program's exit status. tmux is
// run directly (no shell); hooks use only tmux's own commands.

#include "pty/tmux.h"

#include <signal.h>

#include <charconv>

#include "base/text.h"
#include "base/uuid.h"
#include "platform/process.h"

namespace pty {

namespace {

// "=name" (or "=name:" for its pane) matches that session exactly, never by prefix.
std::string exact_target(std::string_view session_name, std::string_view suffix = {}) {
    std::string target;
    target.reserve(session_name.size() + suffix.size() + 1);
    target.append("=").append(session_name).append(suffix);
    return target;
}

// Runs one tmux command on the server behind `socket` and gives it ten seconds. `args` begins with
// the tmux command itself, since program, -L and socket are put in front here. A result only says
// that the client ran, so callers that need its answer check the exit status too.
base::Result<platform::ProcessOutput> run_tmux(std::string_view tmux_program, std::string_view socket,
                                               std::vector<std::string> args) {
    platform::ProcessOptions options;
    options.argv = {std::string(tmux_program), "-L", std::string(socket)};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.timeout = std::chrono::milliseconds(10000);
    options.chosen_by = kTmuxSetting;
    return platform::run_process(options);
}

// tmux splits its argument list into commands at every word that ends in ";", so a program
// argument or variable ending that way would start a tmux command of the caller's choosing.
// "\;" at the end stands for a plain ";".
std::string literal_word(std::string_view word) {
    std::string out(word);
    // "ls;" becomes "ls\;" and a lone ";" becomes "\;", while "a;b" stays as it is because only
    // the end of a word counts.
    if (!out.empty() && out.back() == ';') out.insert(out.size() - 1, 1, '\\');
    return out;
}

}  // namespace

std::string tmux_session_name(std::int64_t pty_id, std::string_view nonce) {
    return "kestrovan-pty-" + std::to_string(pty_id) + "-" + std::string(nonce);
}

std::string new_tmux_nonce() {
    std::string nonce;
    // The first two UUID groups hold 8 + 4 digits, so "1b4e28ba-2fa1-4..." gives "1b4e28ba2fa1".
    // The cut falls before the fixed version digit, which leaves all twelve random.
    for (const char c : base::new_uuid_v4()) {
        if (c != '-') nonce += c;
        if (nonce.size() == 12) break;
    }
    return nonce;
}

std::vector<std::string> tmux_client_args(std::string_view socket, std::string_view session_name, std::uint16_t cols,
                                          std::uint16_t rows, const EnvList& env, std::string_view program,
                                          const std::vector<std::string>& args) {
    const std::string exact = exact_target(session_name);
    std::vector<std::string> argv = {"-L", std::string(socket), "new-session", "-A", "-s", std::string(session_name),
                                     "-x", std::to_string(cols), "-y", std::to_string(rows)};
    for (const auto& [name, value] : env) {
        argv.push_back("-e");
        // Name and value form a single word, so escaping the end of the joined text is enough.
        argv.push_back(literal_word(name + "=" + value));
    }
    // "--" ends the options of new-session, so a program starting with "-" is not read as one.
    // With neither program nor args, tmux starts its default command.
    if (!program.empty()) {
        argv.push_back("--");
        argv.push_back(literal_word(program));
    }
    for (const auto& arg : args) argv.push_back(literal_word(arg));
    // Run in the same command queue as new-session, before the pane's end can be seen.
    for (const std::string& word : {std::string(";"), std::string("set-option"), std::string("-p"),
                                    std::string("remain-on-exit"), std::string("on"), std::string(";"),
                                    std::string("set-hook"), std::string("pane-died"), std::string("detach-client -s ").append(exact)}) {
        // These words skip literal_word on purpose: the bare ";" entries must split the list into
        // three tmux commands. The hook's detach-client command stays one word because set-hook
        // takes it as a single argument.
        argv.push_back(word);
    }
    return argv;
}

void nudge_tmux_if_stuck(std::string_view tmux_program, std::string_view socket, std::string_view session_name) {
    const std::string target = exact_target(session_name, ":");
    auto shown = run_tmux(tmux_program, socket,
                          {"display-message", "-p", "-t", target, "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}:#{pid}"});
    if (!shown || !shown->exit.success()) return;
    const auto line = base::text::trim(shown->stdout_text);
    // Matches a dead pane with neither status nor signal, such as "1:::4321", where 4321 is the
    // server's pid. A reaped program that ended with 0 reads "1:0::4321" and needs no nudge.
    if (!line.starts_with("1:::")) return;
    const auto pid_text = line.substr(4);
    int pid = 0;
    const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // kill() treats 0 and negative numbers as process groups or every process, and 1 is init, so
    // only a fully parsed pid above 1 gets the signal.
    if (ec != std::errc{} || end != pid_text.data() + pid_text.size() || pid <= 1) return;
    ::kill(pid, SIGCHLD);
}

std::optional<int> take_tmux_exit_status(std::string_view tmux_program, std::string_view socket,
                                         std::string_view session_name) {
    const std::string target = exact_target(session_name, ":");
    auto shown = run_tmux(tmux_program, socket,
                          {"display-message", "-p", "-t", target, "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}"});
    if (!shown || !shown->exit.success()) return std::nullopt;
    const auto line = base::text::trim(shown->stdout_text);
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    // Without a first colon, `first + 1` wraps to 0 and the second search fails as well, so one
    // check after both is enough. Returning here leaves the session in place.
    if (first == std::string_view::npos || second == std::string_view::npos || line.substr(0, first) != "1") {
        return std::nullopt;
    }
    auto number = [](std::string_view text) -> std::optional<int> {
        int value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return value;
    };
    const auto status = number(line.substr(first + 1, second - first - 1));
    const auto signal = number(line.substr(second + 1));
    // Only now may the session go, as the pane's status disappears with it. The outcome is ignored
    // because the status is already in hand.
    [[maybe_unused]] auto killed = run_tmux(tmux_program, socket, {"kill-session", "-t", exact_target(session_name)});
    // "1::9" gives 137 and "1:3:" gives 3. "1::" gives nothing, though the session has been
    // removed by then.
    if (signal && *signal > 0) return 128 + *signal;
    return status;
}

}  // namespace pty
