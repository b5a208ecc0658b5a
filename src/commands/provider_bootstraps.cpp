// The provider bootstraps. A bootstrap types into a terminal only while the CLI it was started
// for is still the terminal's program and only after that CLI showed its own input prompt: a
// terminal whose program has ended, or whose foreground is now a shell (a wrapper that fell back
// to one when the CLI quit), gets nothing typed, so a task's prompt never runs as commands.

#include "commands/provider_bootstraps.h"

#include <fstream>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "base/text.h"
#include "commands/events.h"
#include "core/db.h"
#include "platform/threads.h"
#include "pty/provider_discovery.h"

namespace commands {

namespace {

// Enter is a carriage return, as a keyboard sends it. perform_writes compares each text with this
// value to decide whether to pause, so Enter has to stay a write of its own.
constexpr std::string_view kEnter = "\r";

// Accepts 16 or more characters made up of hex digits and dashes. A 36-character UUID passes,
// while "none" fails on length and a long word with a letter past f fails in the loop. The length
// check also turns away empty text.
bool is_session_id(std::string_view value) {
    if (value.size() < 16) return false;
    for (const char c : value) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Takes the first word after a label's colon and gives it back only if it has the form of a
// session id. A placeholder printed before the id is known therefore counts as no id, and the
// calling thread looks again on its next poll.
std::optional<std::string> id_value(std::string_view after_colon) {
    const auto word = pty::unquoted_first_word(after_colon);
    if (!is_session_id(word)) return std::nullopt;
    return std::string(word);
}

// Types the texts in order and pauses after each one except Enter, so the CLI can take in the text
// before the key that submits it. With the defaults, {prompt, "\r"} means prompt, one second,
// Enter. A failed write is ignored and the remaining texts are still tried.
void perform_writes(pty::PtyState& registry, std::int64_t pty_id, const std::vector<std::string>& writes,
                    const BootstrapPolling& polling) {
    for (const auto& text : writes) {
        [[maybe_unused]] auto written = registry.write_text(pty_id, text);
        if (text != kEnter) std::this_thread::sleep_for(polling.after_write);
    }
}

// One look at the terminal. Nothing when the thread must end: the terminal was closed, or its
// program has ended and so the CLI no longer reads what is typed.
std::optional<std::string> read_terminal(pty::PtyState& registry, std::int64_t pty_id,
                                         const BootstrapPolling& polling) {
    // Sleeping first paces the callers' loops, which have no delay of their own between polls.
    std::this_thread::sleep_for(polling.poll);
    auto scrollback = registry.scrollback(pty_id);
    if (!scrollback || scrollback->exited) return std::nullopt;
    const auto bytes = base::base64::decode(scrollback->data);
    // Undecodable data gives an empty string, not nothing: the callers end on nothing but simply
    // poll again on text without a match.
    if (!bytes) return std::string();
    return base::text::lossy_utf8(*bytes);
}

// The name of the program in the terminal's foreground; nothing when it cannot be told (inside
// tmux the foreground is the tmux client).
std::optional<std::string> foreground_program(pty::PtyState& registry, std::int64_t pty_id) {
    auto session = registry.session(pty_id);
    if (!session) return std::nullopt;
    std::optional<pid_t> group;
    {
        // The lock covers only the question to the terminal handle; the file read below runs
        // without it, so other users of the master do not wait for it.
        std::lock_guard lock((*session)->master.mutex);
        group = (*session)->master.handle.foreground_process_group();
    }
    if (!group) return std::nullopt;
    // The process group's number is used as the process id of its leader. If the leader is already
    // gone, the file does not open, getline fails and the program counts as unknown.
    std::ifstream comm("/proc/" + std::to_string(*group) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) return std::nullopt;
    return name;
}

// Whether typing reaches the CLI: its program still runs and no shell has taken its place.
bool cli_takes_input(pty::PtyState& registry, std::int64_t pty_id) {
    auto scrollback = registry.scrollback(pty_id);
    if (!scrollback || scrollback->exited) return false;
    // An unknown program counts as the CLI, otherwise nothing could be typed where the foreground
    // cannot be read. Only a program recognised as a shell blocks typing. The answer holds for
    // this moment only, so the threads ask again after each wait before they start typing.
    const auto program = foreground_program(registry, pty_id);
    return !program || !is_shell_program(*program);
}

// Stores the id for the task and announces the change only if the store's result tests true.
// Without a managed store it does nothing, and the calling thread goes on to the prompt all the
// same.
void save_session_id(AppHandle& app, std::int64_t todo_id, std::string_view provider, std::string_view id) {
    core::AppDb* store = app.managed_store();
    if (store == nullptr) return;
    if (store->record_todo_provider_session_id(todo_id, provider, id)) {
        [[maybe_unused]] auto emitted = emit_todo_changed(app, todo_id, todo_changes::kProviderSessionSaved);
    }
}

// Runs the body on a detached thread, so the caller neither waits for it nor learns how it ended.
// The body must own or outlive whatever it uses. The catch-all is needed because an exception
// leaving a thread's function would end the whole process.
void start_named(const std::string& name, std::function<void()> body) {
    auto thread = platform::start_named_thread(name, [body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // Nothing a bootstrap does is reported.
        }
    });
    // Without a thread there is no bootstrap.
    if (thread) thread->detach();
}

}  // namespace

std::string strip_ansi_sequences(std::string_view text) { return pty::strip_terminal_escapes(text); }

// Searches all of the output it is given, not just the last line, so a prompt that was drawn once
// and has since scrolled up still counts as loaded.
bool managed_cli_loaded_from_output(std::string_view output) {
    const std::string clean = strip_ansi_sequences(output);
    return clean.find("\u276F") != std::string::npos || clean.find("\u2570") != std::string::npos;
}

// Joins the words with single spaces before searching, because the terminal may wrap or indent the
// question: "Do you trust the\r\n  contents of this directory?" still matches. Both phrases must
// be present, so one of them quoted elsewhere is not enough to trigger an Enter.
bool codex_first_load_trust_prompt_from_output(std::string_view output) {
    const std::string clean = strip_ansi_sequences(output);
    std::string joined;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    // Appends the word from word_start up to end. Two white-space characters in a row make an
    // empty word, which is skipped, so a run of them leaves only one space.
    const auto flush = [&](std::size_t end) {
        if (end > word_start) {
            if (!joined.empty()) joined += ' ';
            joined.append(clean, word_start, end - word_start);
        }
    };
    while (pos < clean.size()) {
        const std::size_t at = pos;
        // next_code_point moves pos past the character, so the word ends at the old position and
        // the next one starts at the new one.
        if (base::text::is_white_space(base::text::next_code_point(clean, pos))) {
            flush(at);
            word_start = pos;
        }
    }
    // The last word has no white space after it and would be lost without this call.
    flush(clean.size());
    const std::string lower = base::text::ascii_lower(joined);
    return lower.find("do you trust the contents of this directory?") != std::string::npos &&
           lower.find("working with untrusted contents") != std::string::npos;
}

// The first line with the label decides, even if its value is no id; later lines are not tried.
// The label is compared with lower-cased text, so it must itself be lower case. For label
// "session", the line "│ Session: 0123456789abcdef │" gives 0123456789abcdef.
std::optional<std::string> session_id_from_labeled_output(std::string_view output, std::string_view label) {
    const std::string clean = strip_ansi_sequences(output);
    std::string_view rest = clean;
    for (;;) {
        // Splitting at either character turns "\r\n" into an extra empty line, which has no colon
        // and so is passed over.
        const auto end = rest.find_first_of("\r\n");
        std::string_view line = base::text::trim(rest.substr(0, end));
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            // Strips box-drawing characters around the label byte by byte: none of the bytes of a
            // multi-byte UTF-8 character is an ASCII letter, digit or space.
            const auto keep = [](char c) { return c == ' ' || is_ascii_alnum(c); };
            while (!name.empty() && !keep(name.front())) name.remove_prefix(1);
            while (!name.empty() && !keep(name.back())) name.remove_suffix(1);
            if (base::text::ascii_lower(base::text::trim(name)) == label) return id_value(line.substr(colon + 1));
        }
        if (end == std::string_view::npos) return std::nullopt;
        rest = rest.substr(end + 1);
    }
}

// Skips everything up to a line that reads just "session info", then looks for the id label. In
// "Session Info", "File: a", "ID: 0123456789abcdef" the second line is passed over and the third
// gives the id. An "ID:" line before the heading is ignored.
std::optional<std::string> omp_session_id_from_output(std::string_view output) {
    const std::string clean = strip_ansi_sequences(output);
    std::string_view rest = clean;
    bool in_section = false;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // After the last line the rest becomes empty, which ends the loop even when the output has
        // no final newline.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim(line);
        if (!in_section) {
            in_section = base::text::ascii_iequals(line, "session info");
            continue;
        }
        // A bare "provider" line starts the next section, whose own id line must not be taken for
        // the session's.
        if (base::text::ascii_iequals(line, "provider")) return std::nullopt;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = base::text::ascii_lower(base::text::trim(line.substr(0, colon)));
        if (name == "session id" || name == "id") return id_value(line.substr(colon + 1));
    }
    return std::nullopt;
}

// Prompt and Enter are separate entries so that perform_writes pauses between them.
std::vector<std::string> provider_prompt_submit_writes(std::string_view prompt) {
    return {std::string(prompt), std::string(kEnter)};
}

// The texts for when no id turned up in time. For "claude" they are escape, prompt, Enter; for
// others the same two as a normal submit.
std::vector<std::string> provider_session_discovery_timeout_writes(std::string_view provider, std::string_view prompt) {
    std::vector<std::string> writes;
    // Claude's input box has to be left (escape) before the prompt goes in.
    if (base::text::ascii_iequals(provider, "claude")) writes.push_back("\x1b");
    writes.push_back(std::string(prompt));
    writes.push_back(std::string(kEnter));
    return writes;
}

void write_provider_prompt_submit(pty::PtyState& registry, std::int64_t pty_id, std::string_view prompt,
                                  const BootstrapPolling& polling) {
    perform_writes(registry, pty_id, provider_prompt_submit_writes(prompt), polling);
}

void write_provider_session_discovery_timeout(pty::PtyState& registry, std::int64_t pty_id, std::string_view provider,
                                              std::string_view prompt, const BootstrapPolling& polling) {
    perform_writes(registry, pty_id, provider_session_discovery_timeout_writes(provider, prompt), polling);
}

// Works in two phases: wait for the input prompt and send "/status", then poll for the id, save it
// and submit the task's prompt. With the defaults that is up to 120 and then 15 polls, each after
// a one-second sleep. If the prompt never shows, the second phase still runs and can save an id,
// but it types nothing.
void provider_status_bootstrap_thread(AppHandle& app, pty::PtyState& registry, std::int64_t todo_id,
                                      std::int64_t pty_id, std::string_view provider, std::string_view prompt,
                                      const BootstrapPolling& polling) {
    const bool codex = base::text::ascii_iequals(provider, "codex");
    const std::string label = codex ? "session" : "session id";
    bool trust_answered = false;
    bool loaded = false;
    for (int poll = 0; poll < polling.load_polls && !loaded; ++poll) {
        const auto output = read_terminal(registry, pty_id, polling);
        if (!output) return;
        if (!cli_takes_input(registry, pty_id)) return;
        // The question stays in the scrollback after it is answered. Without trust_answered, each
        // later poll would press Enter again and never get to the loaded check.
        if (!trust_answered && codex && codex_first_load_trust_prompt_from_output(*output)) {
            [[maybe_unused]] auto written = registry.write_text(pty_id, kEnter);
            trust_answered = true;
            continue;
        }
        if (managed_cli_loaded_from_output(*output)) {
            // The pauses are fractions of after_write: by default 500 ms before the command and
            // 250 ms between it and its Enter.
            std::this_thread::sleep_for(polling.after_write / 2);
            [[maybe_unused]] auto command = registry.write_text(pty_id, "/status");
            std::this_thread::sleep_for(polling.after_write / 4);
            [[maybe_unused]] auto enter = registry.write_text(pty_id, kEnter);
            loaded = true;
        }
    }
    for (int poll = 0; poll < polling.id_polls; ++poll) {
        const auto output = read_terminal(registry, pty_id, polling);
        if (!output) return;
        const auto id = session_id_from_labeled_output(*output, label);
        if (!id) continue;
        // Saved before the checks below, so the id is kept even if the CLI can no longer take the
        // prompt.
        save_session_id(app, todo_id, provider, *id);
        // Without the CLI's own prompt on screen nothing shows that the CLI reads the keyboard.
        if (!loaded || !cli_takes_input(registry, pty_id)) return;
        // Escape closes the status view first, since the prompt would otherwise not land in the
        // input box. Codex gets its prompt directly.
        if (!codex) {
            [[maybe_unused]] auto written = registry.write_text(pty_id, "\x1b");
            std::this_thread::sleep_for(polling.after_write);
        }
        write_provider_prompt_submit(registry, pty_id, prompt, polling);
        return;
    }
    // No id was found in time, but the task's prompt is still submitted; only the saved id is
    // missing.
    if (loaded && cli_takes_input(registry, pty_id)) {
        write_provider_session_discovery_timeout(registry, pty_id, provider, prompt, polling);
    }
}

// The same two phases as the status bootstrap, but without a trust question and without an escape
// before the prompt. The command and its Enter go out as a single write here.
void omp_session_bootstrap_thread(AppHandle& app, pty::PtyState& registry, std::int64_t todo_id, std::int64_t pty_id,
                                  std::string_view prompt, const BootstrapPolling& polling) {
    bool loaded = false;
    for (int poll = 0; poll < polling.load_polls && !loaded; ++poll) {
        const auto output = read_terminal(registry, pty_id, polling);
        if (!output) return;
        if (!cli_takes_input(registry, pty_id)) return;
        if (managed_cli_loaded_from_output(*output)) {
            [[maybe_unused]] auto written = registry.write_text(pty_id, "/session\r");
            loaded = true;
        }
    }
    for (int poll = 0; poll < polling.id_polls; ++poll) {
        const auto output = read_terminal(registry, pty_id, polling);
        if (!output) return;
        const auto id = omp_session_id_from_output(*output);
        if (!id) continue;
        save_session_id(app, todo_id, "omp", *id);
        if (loaded && cli_takes_input(registry, pty_id)) write_provider_prompt_submit(registry, pty_id, prompt, polling);
        return;
    }
    // The same fallback as for the status bootstrap: the prompt goes in without a saved id.
    if (loaded && cli_takes_input(registry, pty_id)) {
        write_provider_session_discovery_timeout(registry, pty_id, "omp", prompt, polling);
    }
}

void spawn_provider_status_bootstrap(std::shared_ptr<AppHandle> app, pty::PtyState& registry, std::int64_t todo_id,
                                     std::int64_t pty_id, std::string provider, std::string prompt) {
    // Built before the capture below moves provider away.
    const std::string name = "kestrovan-" + provider + "-status-bootstrap-" + std::to_string(pty_id);
    // The thread outlives this call, so the strings are moved into it and the shared pointer keeps
    // the application handle alive. The registry is held by reference only.
    start_named(name, [app = std::move(app), &registry, todo_id, pty_id, provider = std::move(provider),
                       prompt = std::move(prompt)] {
        provider_status_bootstrap_thread(*app, registry, todo_id, pty_id, provider, prompt);
    });
}

void spawn_omp_session_bootstrap(std::shared_ptr<AppHandle> app, pty::PtyState& registry, std::int64_t todo_id,
                                 std::int64_t pty_id, std::string prompt) {
    const std::string name = "kestrovan-omp-session-bootstrap-" + std::to_string(pty_id);
    start_named(name, [app = std::move(app), &registry, todo_id, pty_id, prompt = std::move(prompt)] {
        omp_session_bootstrap_thread(*app, registry, todo_id, pty_id, prompt);
    });
}

// Compares the file name alone, with case: "/usr/bin/zsh" is checked as "zsh". An empty name, or a
// path ending in a slash, is no shell. The built-in names come first, so common shells are
// recognised without reading a file.
bool is_shell_program(std::string_view program) {
    std::string_view name = program;
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (name.empty()) return false;
    for (const char* shell : {"sh", "bash", "zsh", "fish", "dash", "ksh", "mksh", "tcsh", "csh", "ash", "nu", "elvish",
                              "xonsh", "pwsh", "rbash"}) {
        if (name == shell) return true;
    }
    // Whatever else the system lists as a login shell.
    std::ifstream shells("/etc/shells");
    std::string line;
    // If the file cannot be opened, the loop does not run and only the built-in names count.
    while (std::getline(shells, line)) {
        const auto entry = base::text::trim(line);
        if (entry.empty() || entry.front() == '#') continue;
        const auto slash = entry.find_last_of('/');
        if (entry.substr(slash == std::string_view::npos ? 0 : slash + 1) == name) return true;
    }
    return false;
}

}  // namespace commands
