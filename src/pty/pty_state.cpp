// The terminal registry and the three threads of each terminal.
//
// Locks: `sessions_mutex_` (read for lookups, write only for the insert in spawn_process and the
// removal in close) is never held while a session lock is taken, the store is used, a thread is
// started or an event is emitted. A session is completely built before it is inserted.
// Threads per terminal: the reader (filters queries, keeps the scrollback, queues chunks), the
// emitter (batches chunks into "pty:data:" events) and the waiter (exit status, "pty:exit:", the
// store's rows); a closed terminal also gets a killer thread. None is joined; each holds what it
// uses (session, host) until it ends, so a terminal outlives its registration while it winds down.

#include "pty/pty_state.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "base/base64.h"
#include "base/text.h"
#include "core/db.h"
#include "platform/threads.h"
#include "pty/emitter.h"
#include "pty/provider_discovery.h"
#include "pty/query_filter.h"
#include "pty/tmux.h"

namespace pty {

namespace {

// The most one read can take. The scrollback's 524288 bytes are 32 such reads.
constexpr std::size_t kReadBufferBytes = 16384;

std::string unknown_session(std::int64_t pty_id) { return "unknown pty session: " + std::to_string(pty_id); }

// Starts a detached thread under `name`; the system's text when it cannot be started.
PtyResult<void> start_thread(const std::string& name, std::function<void()> body) {
    auto thread = platform::start_named_thread(name, std::move(body));
    if (!thread) return std::unexpected(thread.error().message());
    thread->detach();
    return {};
}

void emit_change(PtyHost& host, std::string_view event, std::string_view key, std::int64_t id,
                 std::string_view change_type) {
    base::OrderedJson payload;
    payload[std::string(key)] = id;
    payload["changeType"] = change_type;
    [[maybe_unused]] auto emitted = host.emit_to_all(event, payload);
}

void run_reader(PtyHost& host, const PtyOptions& options, const std::optional<std::string>& provider,
                platform::PtyReader& reader, PtySession& session, std::int64_t pty_id, ChunkChannel::Sender& sender) {
    std::string buffer(kReadBufferBytes, '\0');
    std::string output;
    output.reserve(kReadBufferBytes);
    std::string replies;
    TerminalQueryFilter filter;
    for (;;) {
        auto got = reader.read(buffer);
        // An error and the end of the stream are treated alike: either way there is nothing more
        // to read from this terminal.
        if (!got || *got == 0) break;
        output.clear();
        replies.clear();
        filter.process(std::string_view(buffer.data(), *got), output, replies);
        // Replies go back through the same writer as keystrokes, under its mutex, so a reply
        // cannot land in the middle of typed bytes. They are sent before the output is passed on,
        // because the program that asked may be waiting for the answer.
        if (!replies.empty()) {
            std::lock_guard lock(session.writer->mutex);
            [[maybe_unused]] auto written = session.writer->writer.write_all(replies, options.write_stall_limit);
        }
        // A chunk that held nothing but queries leaves no output to keep or show.
        if (output.empty()) continue;
        // The scrollback is filled before the provider callback runs. catch_up_after_recording
        // depends on this order: output whose callback came too early for a store row can still be
        // found in the scrollback afterwards.
        append_scrollback(session, output);
        if (provider && options.provider_output) {
            options.provider_output(pty_id, *provider, base::text::lossy_utf8(output));
        }
        // send answers false when the chunk can no longer be delivered, and the reader then stops.
        if (!sender.send(output)) break;
    }
    (void)host;
}

// Each finishing touches only rows still running, so a second call for the same end changes nothing.
void record_terminal_end(PtyHost& host, std::int64_t pty_id, std::int32_t code) {
    core::AppDb* store = host.managed_store();
    if (store == nullptr) return;
    // The three lookups are independent: a terminal may belong to an action run, an execution
    // terminal or an agent session, and a failure or a missing row in one does not keep the others
    // from being tried. An event goes out only for a row that was really finished.
    if (auto run = store->finish_action_run_for_pty(pty_id, code); run && *run) {
        emit_change(host, "projects:changed", "projectId", (*run)->project_id, "action_run_finished");
    }
    if (auto terminal = store->finish_execution_terminal_for_pty(pty_id, code); terminal && *terminal) {
        emit_change(host, "todos:changed", "todoId", (*terminal)->todo_id, "execution_terminal_exited");
    }
    if (auto agent = store->finish_agent_session_for_pty(pty_id, code); agent && *agent) {
        emit_change(host, "todos:changed", "todoId", (*agent)->todo_id, "agent_session_exited");
    }
}

void run_waiter(PtyHost& host, const PtyOptions& options, platform::PtyChild& child, PtySession& session,
                std::int64_t pty_id) {
    base::Result<platform::PtyExitStatus> status = std::unexpected(base::AppError::io("not waited"));
    if (session.tmux) {
        // Poll rather than block, so a pane end that tmux missed can be pointed out to it.
        for (int round = 1;; ++round) {
            auto ended = child.try_wait();
            if (!ended) {
                status = std::unexpected(ended.error());
                break;
            }
            if (*ended) {
                status = **ended;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // With 100 ms per round, the nudge comes on rounds 20, 40 and so on, about every two
            // seconds while the client is still running.
            if (round % 20 == 0) nudge_tmux_if_stuck(options.tmux_program, options.tmux_socket, session.tmux_session);
        }
    } else {
        status = child.wait();
    }
    // -1 stands for a wait that failed, so the terminal still gets an exit code and its rows are
    // still finished.
    std::int32_t code = status ? status->exit_code() : -1;
    if (session.tmux) {
        // The child was the tmux client; the program's own status is kept in its dead pane.
        if (const auto program_status = take_tmux_exit_status(options.tmux_program, options.tmux_socket, session.tmux_session)) {
            code = *program_status;
        }
    }
    // The flag is set before the code, so a reader of both may briefly see an ended terminal
    // without a code, but not a code on a terminal that still counts as running.
    session.exited.store(true);
    {
        std::lock_guard lock(session.exit_code.mutex);
        session.exit_code.value = code;
    }
    base::OrderedJson payload;
    payload["ptyId"] = pty_id;
    payload["exitCode"] = code;
    [[maybe_unused]] auto emitted = host.emit_to_all(pty_exit_event(pty_id), payload);
    // This comes after the code is stored. A row recorded too late for this call is finished by
    // catch_up_after_recording, which then finds the code.
    record_terminal_end(host, pty_id, code);
}

// The wait of a killer thread, in short steps so a quick exit ends it early.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so something already done succeeds even with a
    // limit of zero. A wait can run over its limit by about one 20 ms step.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Ends a closed terminal in three steps, each harsher than the last: hang up, SIGKILL, then stop
// the reader. Each of the two waits lasts up to `grace`, so with a grace of 2 seconds the whole
// can take about 4. The caller must hold the session alive throughout.
void end_closed_session(PtySession& session, std::chrono::milliseconds grace) {
    kill_session_processes(session);
    // Both threads must be done: the child can exit while another process keeps the terminal open,
    // and the reader can end while the child lives on.
    auto ended = [&] { return session.exited.load() && session.reader_ended.load(); };
    if (wait_until(ended, grace)) return;
    // Something ignored the hang-up.
    force_kill_session_processes(session);
    // Only the reader matters from here on, since SIGKILL cannot be ignored and only a blocked
    // read is left to deal with.
    if (wait_until([&] { return session.reader_ended.load(); }, grace)) return;
    // A process outside the terminal's groups still holds the slave open: stop reading anyway.
    if (session.read_stop) session.read_stop->trigger();
}

}  // namespace

base::OrderedJson PtyScrollback::to_json() const {
    base::OrderedJson json;
    json["ptyId"] = pty_id;
    json["data"] = data;
    json["exited"] = exited;
    // The key is always present; null says that no exit code is known yet.
    json["exitCode"] = exit_code ? base::OrderedJson(*exit_code) : base::OrderedJson(nullptr);
    return json;
}

PtyState::PtyState() : PtyState(PtyOptions{}) {}

// The options are shared rather than owned alone because the detached threads use them and may
// outlive the registry.
PtyState::PtyState(PtyOptions options) : options_(std::make_shared<const PtyOptions>(std::move(options))) {}

PtyResult<std::int64_t> PtyState::spawn_process(std::shared_ptr<PtyHost> host, PtySpawnSpec launch) {
    // Each launch takes a fresh number, even one that fails later, so ids are not handed out twice
    // by this registry. Relaxed order is enough, as only the uniqueness of the number matters.
    const std::int64_t pty_id = next_id_.fetch_add(1, std::memory_order_relaxed);
    // Taken before the child starts and set back five seconds, to leave room for coarse or
    // slightly early time stamps. For a launch at second 100, an index entry from second 96 counts
    // and one from second 94 does not.
    const base::Instant discovery_since = base::now_instant().plus_seconds(-5);
    // Provider and display id are read first because launch.env and, without tmux, launch.program
    // are moved away further down.
    const auto provider = provider_for_program(launch.program);
    const auto display_id = display_id_from_env(launch.env);

    bool use_tmux = false;
    if (core::AppDb* store = host ? host->managed_store() : nullptr) {
        // tmux is used only when the settings could be read and ask for it; no store or a failed
        // read means a plain child.
        if (auto settings = store->app_settings()) use_tmux = settings->terminal_tmux_enabled;
    }
    const std::string tmux_session = tmux_session_name(pty_id, new_tmux_nonce());
    std::string title = terminal_title(display_id, pty_id);

    const platform::PtySize size{launch.rows, launch.cols, 0, 0};
    auto pair = platform::open_pty(size);
    if (!pair) return std::unexpected(pair.error().message());

    platform::PtyCommand command;
    command.cwd = launch.cwd;
    command.env = terminal_env(std::move(launch.env), process_env());
    if (use_tmux) {
        command.program = options_->tmux_program;
        // TERM stays tmux's own: inside the session tmux is the terminal programs talk to.
        EnvList session_env;
        for (const auto& entry : command.env) {
            if (entry.first != "TERM") session_env.push_back(entry);
        }
        // The real program and its arguments become arguments of the tmux client, which is the
        // child started here. The variables are passed along as well, because a tmux server that
        // is already running does not take on the client's environment by itself.
        command.args = tmux_client_args(options_->tmux_socket, tmux_session, launch.cols, launch.rows, session_env,
                                        launch.program, launch.args);
        command.chosen_by = kTmuxSetting;
    } else {
        command.program = std::move(launch.program);
        command.args = std::move(launch.args);
        command.chosen_by = std::move(launch.chosen_by);
    }
    auto child = platform::spawn_pty_child(pair->slave, command);
    // The child has its own copy of the slave. If this process kept one open too, the master would
    // not report the end of the terminal after the child is gone.
    pair->slave.reset();
    if (!child) return std::unexpected(child.error().message());
    auto reader = pair->master.clone_reader();
    if (!reader) return std::unexpected(reader.error().message());
    auto writer = pair->master.take_writer();
    if (!writer) return std::unexpected(writer.error().message());

    auto session = std::make_shared<PtySession>(launch.cwd, std::move(title), tmux_session, use_tmux,
                                                std::make_shared<SharedPtyWriter>(std::move(*writer)), child->killer(),
                                                std::move(pair->master), size, reader->stop_handle());
    session->provider = provider;
    {
        std::unique_lock lock(sessions_mutex_);
        // The session is registered before its threads start, so a provider callback or a window
        // that reacts to the first event can already look up the id.
        sessions_.emplace(pty_id, session);
    }

    auto [sender, receiver] = ChunkChannel::make();
    const std::string id_text = std::to_string(pty_id);
    auto options = options_;
    auto started = start_thread(
        "kestrovan-pty-reader-" + id_text,
        [host, options, provider, reader = std::make_shared<platform::PtyReader>(std::move(*reader)), session, pty_id,
         sender = std::make_shared<ChunkChannel::Sender>(std::move(sender))] {
            run_reader(*host, *options, provider, *reader, *session, pty_id, *sender);
            // The channel is closed first so the emitter learns that no more chunks follow.
            // reader_ended comes last, as a closing thread takes it to mean that the reader is
            // finished.
            sender->close();
            session->reader_ended.store(true);
        });
    if (!started) return std::unexpected(started.error());
    started = start_thread("kestrovan-pty-emitter-" + id_text,
                           [host, pty_id, receiver = std::make_shared<ChunkChannel::Receiver>(std::move(receiver))] {
                               const std::string event = pty_data_event(pty_id);
                               run_emitter(*receiver, steady_emitter_clock(), [&](std::string_view batch) {
                                   base::OrderedJson payload;
                                   payload["ptyId"] = pty_id;
                                   // Terminal bytes need not be UTF-8, and a batch may end inside
                                   // a character, so they travel as base64 in the JSON text.
                                   payload["data"] = base::base64::encode(batch);
                                   [[maybe_unused]] auto emitted = host->emit_to_all(event, payload);
                               });
                           });
    if (!started) return std::unexpected(started.error());
    started = start_thread("kestrovan-pty-waiter-" + id_text,
                           [host, options, child = std::make_shared<platform::PtyChild>(std::move(*child)), session, pty_id] {
                               run_waiter(*host, *options, *child, *session, pty_id);
                           });
    if (!started) return std::unexpected(started.error());
    // The index search matches thread names against the display id, so without one there is
    // nothing to look for. Claude terminals rely on the output scan alone.
    if (provider == "codex" && display_id && options_->codex_session_discovery) {
        if (auto index = codex_session_index_path(process_env())) {
            options_->codex_session_discovery(host, std::move(*index), *display_id, discovery_since, pty_id);
        }
    }
    return pty_id;
}

// The caller gets its own reference, so the session stays usable after the lock is gone, even when
// close removes it from the map meanwhile.
PtyResult<std::shared_ptr<PtySession>> PtyState::session(std::int64_t pty_id) const {
    std::shared_lock lock(sessions_mutex_);
    const auto it = sessions_.find(pty_id);
    if (it == sessions_.end()) return std::unexpected(unknown_session(pty_id));
    return it->second;
}

std::size_t PtyState::session_count() const {
    std::shared_lock lock(sessions_mutex_);
    return sessions_.size();
}

PtyResult<void> PtyState::write_bytes(std::int64_t pty_id, PtySession& session, std::string_view bytes) {
    if (bytes.empty()) return {};
    platform::PtyWriter::Outcome outcome;
    {
        // The mutex is held for the whole write, which keeps one text in one piece. A program that
        // does not read its input can therefore hold up other writers until the stall limit.
        std::lock_guard lock(session.writer->mutex);
        outcome = session.writer->writer.write_all(bytes, options_->write_stall_limit);
    }
    if (!outcome.error) return {};
    // A write can fail part way: with 4 of 10 bytes accepted, the text ends in "6 of 10 bytes were
    // not written", so the caller knows that some input did arrive.
    const std::size_t missing = bytes.size() - outcome.written;
    std::string text = outcome.stalled ? "terminal " + std::to_string(pty_id) + " is not reading its input"
                                       : "cannot write to terminal " + std::to_string(pty_id) + ": " + *outcome.error;
    text += "; " + std::to_string(missing) + " of " + std::to_string(bytes.size()) + " bytes were not written";
    return std::unexpected(std::move(text));
}

// Does not ask who owns the input; write_input is the way in for text that depends on the owner.
PtyResult<void> PtyState::write_text(std::int64_t pty_id, std::string_view text) {
    auto found = session(pty_id);
    if (!found) return std::unexpected(found.error());
    return write_bytes(pty_id, **found, text);
}

PtyResult<void> PtyState::write_input(std::int64_t pty_id, std::string_view owner, std::string_view bytes) {
    auto found = session(pty_id);
    if (!found) return std::unexpected(found.error());
    // There are two refusals: an owner that is blank after trimming gives an error of its own, and
    // a valid owner that does not hold the input gives false. A terminal nobody has claimed
    // refuses everyone.
    auto allowed = (*found)->input_owner.can_write(owner);
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) return std::unexpected(std::string("pty_write: terminal view does not own focused input"));
    return write_bytes(pty_id, **found, bytes);
}

PtyResult<void> PtyState::claim_input(std::int64_t pty_id, std::string_view owner) {
    auto found = session(pty_id);
    if (!found) return std::unexpected(found.error());
    return (*found)->input_owner.claim(owner);
}

PtyResult<void> PtyState::release_input(std::int64_t pty_id, std::string_view owner) {
    auto found = session(pty_id);
    if (!found) return std::unexpected(found.error());
    return (*found)->input_owner.release(owner);
}

PtyResult<void> PtyState::resize(std::int64_t pty_id, std::uint16_t cols, std::uint16_t rows) {
    auto found = session(pty_id);
    if (!found) return std::unexpected(found.error());
    PtySession& s = **found;
    // Held until the end so that two resizes cannot cross and leave the stored size different from
    // the terminal's. An unchanged size returns early and leaves the terminal alone.
    std::lock_guard size_lock(s.size.mutex);
    if (s.size.value.cols == cols && s.size.value.rows == rows) return {};
    // PtySize takes rows first, the reverse of this function's parameters.
    const platform::PtySize wanted{rows, cols, 0, 0};
    {
        std::lock_guard master_lock(s.master.mutex);
        if (auto resized = s.master.handle.resize(wanted); !resized) return std::unexpected(resized.error().message());
    }
    // Stored only after the terminal accepted it; after a failure the old value stays, so asking
    // for the same size again makes a new attempt.
    s.size.value = wanted;
    return {};
}

// To be called once the store has a row for this terminal. It repeats what may have happened too
// early for that row: the search for a session id, over the kept output, and the record of the
// exit. If the terminal is already closed it does nothing.
void PtyState::catch_up_after_recording(PtyHost& host, std::int64_t pty_id) const {
    auto found = session(pty_id);
    if (!found) return;
    PtySession& s = **found;
    if (s.provider && options_->provider_output) {
        std::string kept;
        {
            std::lock_guard lock(s.scrollback.mutex);
            // Copied so that the callback, which may use the store, runs without the scrollback's
            // lock.
            kept = s.scrollback.bytes;
        }
        if (!kept.empty()) options_->provider_output(pty_id, *s.provider, base::text::lossy_utf8(kept));
    }
    // Without a code yet, the waiter's own record is still to come and finds the row.
    std::optional<std::int32_t> code;
    {
        std::lock_guard lock(s.exit_code.mutex);
        code = s.exit_code.value;
    }
    if (code) record_terminal_end(host, pty_id, *code);
}

PtyResult<PtyScrollback> PtyState::scrollback(std::int64_t pty_id) const {
    auto found = session(pty_id);
    if (!found) return std::unexpected(found.error());
    PtySession& s = **found;
    std::string bytes;
    {
        std::lock_guard lock(s.scrollback.mutex);
        bytes = s.scrollback.bytes;
    }
    std::optional<std::int32_t> code;
    {
        std::lock_guard lock(s.exit_code.mutex);
        code = s.exit_code.value;
    }
    // `exited` is read after the code, the reverse of the waiter's order, so a result that carries
    // a code also says that the terminal has ended.
    return PtyScrollback{pty_id, base::base64::encode(bytes), s.exited.load(), code};
}

PtyResult<void> PtyState::close(std::int64_t pty_id) {
    std::shared_ptr<PtySession> removed;
    {
        std::unique_lock lock(sessions_mutex_);
        const auto it = sessions_.find(pty_id);
        // An unknown id counts as success, so closing twice is harmless.
        if (it == sessions_.end()) return {};
        // Taken out under the lock but ended outside it, because the ending can wait for the grace
        // time and would block every other lookup meanwhile.
        removed = std::move(it->second);
        sessions_.erase(it);
    }
    const auto grace = options_->close_grace;
    auto started = start_thread("kestrovan-pty-killer-" + std::to_string(pty_id),
                                [removed, grace] { end_closed_session(*removed, grace); });
    // Without a thread the ending runs right here and the caller waits for it. The lambda holds a
    // copy of `removed`, so the pointer is still valid at this point.
    if (!started) end_closed_session(*removed, grace);
    return {};
}

}  // namespace pty
