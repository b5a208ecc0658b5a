/*
 * Creates tasks and finds titles for those that came without one. Creation stores a placeholder
 * title and may return a pending generation; an existing task gets its pending generation from
 * `manual_title_generation_request`. A detached thread then works it off: it picks the titler from
 * the settings, runs the Codex CLI or builds the local fallback, and renames the task. The
 * placeholder travels along the whole way, because the rename goes through only while the task
 * still has that title.
 */
#include "commands/task_titles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "commands/events.h"
#include "commands/execution_process.h"
#include "commands/process_command.h"
#include "core/db.h"
#include "core/worktrees/home_paths.h"
#include "core/store/models.h"
#include "core/tasks/todo_rows.h"
#include "base/text.h"
#include "platform/process.h"
#include "pty/cli_path.h"

namespace commands::task_titles {

namespace {

// Ends right after the description heading, so `title_prompt` can append the text directly.
constexpr std::string_view kPromptHead =
    "Generate a concise title for a task in a local task manager.\n"
    "This is a Plovendale task title, not a generic summary.\n"
    "Requirements:\n"
    "- Return only the task title.\n"
    "- Use 3 to 8 words.\n"
    "- Do not wrap the title in quotes.\n"
    "- Do not include Markdown, bullets, IDs, or a trailing period.\n"
    "\n"
    "If image references are present, inspect or use their content when it helps determine the task title.\n"
    "\n"
    "Task description:\n";

// The view points into the process environment, so it must be used before `PATH` is changed. An
// unset `PATH` and one that is not valid UTF-8 both count as none.
std::optional<std::string_view> own_path() {
    const char* path = std::getenv("PATH");
    if (path == nullptr || !base::text::is_valid_utf8(path)) return std::nullopt;
    return std::string_view(path);
}

// The runner looks bare names up on our own PATH; the titler must be found on the extended one
// it is given.
std::string resolved_program(const std::string& program, const std::string& search_path) {
    // A name with a slash is already a path and is not searched for.
    if (program.find('/') != std::string::npos) return program;
    std::size_t pos = 0;
    while (pos <= search_path.size()) {
        // The last entry has no colon after it and ends at the string's end. For
        // "/usr/bin:/opt/bin" the entries start at 0 and 9; `pos` then becomes 18, past the size
        // of 17, and the loop stops.
        auto end = search_path.find(':', pos);
        if (end == std::string::npos) end = search_path.size();
        const std::filesystem::path candidate = std::filesystem::path(search_path.substr(pos, end - pos)) / program;
        struct stat info {};
        // Directories can carry the execute bit too, so the candidate must also be a regular file;
        // `stat` follows symlinks, so a link to one is accepted.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        pos = end + 1;
    }
    return program;
}

// The signal is looked at first, since a process ended by one has no exit code of its own to show.
std::string exit_in_words(const platform::ProcessExit& exit) {
    if (exit.signal != 0) return "signal " + std::to_string(exit.signal);
    return "exit code " + std::to_string(exit.code);
}

// A failed run is explained by its stderr, or by the exit status when stderr is blank; its stdout
// is ignored. Both streams go through `lossy_utf8` because the bytes come from another program.
CommandResult<std::string> title_from_output(const platform::ProcessOutput& output) {
    if (!output.exit.success()) {
        const std::string details(base::text::trim(base::text::lossy_utf8(output.stderr_text)));
        if (!details.empty()) return std::unexpected("task title generation failed: " + details);
        return std::unexpected("task title generation exited with " + exit_in_words(output.exit));
    }
    auto title = clean_generated_task_title(base::text::lossy_utf8(output.stdout_text));
    if (!title) return std::unexpected(std::string("task title generation returned an empty title"));
    return std::move(*title);
}

}  // namespace

std::string title_prompt(std::string_view description) {
    const auto trimmed = base::text::trim(description);
    std::string prompt(kPromptHead);
    prompt += trimmed.empty() ? std::string_view("(No task description was provided.)") : trimmed;
    return prompt;
}

// Runs the CLI once and blocks until it exits or the time limit passes. A blank folder or an
// unusable path is refused before a process is started.
CommandResult<std::string> generate_codex_task_title(std::string_view codex_path,
                                                     const TaskTitleGenerationRequest& request,
                                                     TitleGeneratorTiming timing) {
    const std::string folder(base::text::trim(request.working_directory));
    if (folder.empty()) return std::unexpected(std::string("working directory is required"));
    auto program = TRY(required_command_text("Codex path", codex_path));

    // The same search path finds the program and becomes the child's `PATH`, so both lookups
    // agree.
    const std::string search_path = pty::usable_cli_path(own_path());
    platform::ProcessOptions options;
    options.argv = {resolved_program(program, search_path),
                    "exec",
                    "--model",
                    std::string(kTitleModel),
                    "--sandbox",
                    "read-only",
                    "--cd",
                    folder,
                    "--skip-git-repo-check",
                    "--ephemeral",
                    "--color",
                    "never",
                    title_prompt(request.description)};
    options.working_dir = folder;
    options.env = {{"PATH", search_path}};
    options.chosen_by = execution_program_setting("codex");

    auto child = platform::system_process_runner().start(options);
    if (!child) return std::unexpected("failed to start task title generator: " + child.error().message());

    // Every poll also drains both pipes, so a chatty titler never blocks on a full pipe.
    const auto started = std::chrono::steady_clock::now();
    // The first poll does not wait; later ones use the interval. With the defaults of 100 ms and
    // 45,000 ms that makes about 450 polls before the run is given up.
    auto wait = std::chrono::milliseconds(0);
    while (true) {
        // The outer result tells whether polling worked; the inner value stays empty while the
        // process is running.
        auto polled = (*child)->poll(wait);
        if (!polled) return std::unexpected("failed to read task title generator status: " + polled.error().message());
        if (*polled) return title_from_output(**polled);
        // Checked after the poll, so a run that has just finished still counts at the limit. The
        // steady clock keeps changes of the system time out of the measurement.
        if (std::chrono::steady_clock::now() - started >= timing.time_limit) {
            (void)(*child)->kill();
            (void)(*child)->wait();
            return std::unexpected(std::string("task title generation timed out"));
        }
        wait = timing.poll_interval;
    }
}

CommandResult<PendingTaskTitleGeneration> manual_title_generation_request(core::AppDb& db, std::int64_t todo_id) {
    const std::int64_t ids[] = {todo_id};
    auto todos = TRY(db.get_todos(ids));
    // An unknown id gives an empty list, not an error, and is turned into one here.
    if (todos.empty()) return std::unexpected(core::todo_not_found(todo_id).message());
    const auto& todo = todos.front();
    auto project = TRY(db.get_project(todo.project_id));
    return PendingTaskTitleGeneration{
        todo.id, todo.title,
        TaskTitleGenerationRequest{core::actions::expand_home_alias(project.working_directory).string(),
                                   todo.description_markdown}};
}

// Only errors in reading the task or its project reach the caller. What goes wrong later happens
// on the thread, which takes its database from `app` and not from `db`.
CommandResult<void> generate_todo_title(AppHandle& app, core::AppDb& db, const models::GenerateTodoTitleCommand& input,
                                        TitleGeneratorTiming timing) {
    auto pending = TRY(manual_title_generation_request(db, input.todo_id));
    spawn_background_task_title_generation(app, std::move(pending), timing);
    return {};
}

void apply_generated_task_title(AppHandle& app, const PendingTaskTitleGeneration& pending,
                                TitleGeneratorTiming timing) {
    core::AppDb* db = app.managed_store();
    if (db == nullptr) return;
    // Read when the generation runs, so a titler or Codex path changed since it was queued takes
    // effect.
    auto settings = db->app_settings();
    if (!settings) return;
    auto titler = normalized_task_titler(settings->task_titler);
    if (!titler) return;

    std::string title;
    if (*titler == kLocalFallbackTitler) {
        title = local_fallback_task_title(pending.request.description);
    } else {
        auto generated = generate_codex_task_title(settings->codex_path, pending.request, timing);
        if (generated) {
            title = std::move(*generated);
        } else {
            std::fprintf(stderr, "warning: codex-spark task title generation failed: %s\n", generated.error().c_str());
            title = local_fallback_task_title(pending.request.description);
        }
    }
    // An unchanged title needs neither a write nor an event. This is the usual end when Codex
    // fails for a new task and the fallback yields the placeholder again.
    if (title == pending.placeholder_title) return;
    auto renamed = db->update_todo_title_guarded(pending.todo_id, pending.placeholder_title, title,
                                                 core::Actor::system(core::kSystemActorName));
    // False means the title was no longer the placeholder; nothing was renamed, so no event is
    // sent.
    if (renamed && *renamed) (void)emit_todo_changed(app, pending.todo_id, todo_changes::kTitleChanged);
}

void spawn_background_task_title_generation(AppHandle& app, PendingTaskTitleGeneration pending,
                                            TitleGeneratorTiming timing) {
    try {
        // The thread outlives this call, so it owns `pending` and a copy of `timing`; only `app`
        // is held by reference.
        std::thread([&app, pending = std::move(pending), timing] {
            try {
                (void)emit_todo_changed(app, pending.todo_id, todo_changes::kTitleGenerationStarted);
                apply_generated_task_title(app, pending, timing);
            } catch (const std::exception& error) {
                // An exception that left the thread function would terminate the whole process, so
                // each stage catches its own.
                std::fprintf(stderr, "warning: task title generation stopped: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "warning: task title generation stopped\n");
            }
            // Kept apart from the block above so that the finish event is attempted even when the
            // generation threw.
            try {
                (void)emit_todo_changed(app, pending.todo_id, todo_changes::kTitleGenerationFinished);
            } catch (...) {
                std::fprintf(stderr, "warning: task title generation could not announce its end\n");
            }
        }).detach();
    } catch (const std::exception& error) {
        // The task keeps its placeholder title; nothing else depends on the thread.
        std::fprintf(stderr, "warning: task title generation did not start: %s\n", error.what());
    }
}

CommandResult<CreatedTodo> create_todo_in_db_with_pending_title_generation(core::AppDb& db,
                                                                           const models::CreateTodoCommand& input) {
    const std::string description = input.description_markdown.value_or(std::string());
    std::string title(base::text::trim(input.title));
    std::optional<TaskTitleGenerationRequest> request;
    // A title with visible text skips this block: no settings are read and no generation is
    // queued.
    if (title.empty()) {
        title = local_fallback_task_title(description);
        const auto settings = TRY(as_command_result(db.app_settings()));
        const std::string titler = TRY(normalized_task_titler(settings.task_titler));
        if (titler == kCodexSparkTitler) {
            const auto project = TRY(as_command_result(db.get_project(input.project_id)));
            request = TaskTitleGenerationRequest{core::actions::expand_home_alias(project.working_directory).string(),
                                                 description};
        }
    }

    const auto todo = TRY(as_command_result(
        db.create_todo_with_position(input.project_id, title, description, input.parent_id, input.position)));
    // The task is already stored here, so an error from the snapshot does not undo its creation.
    auto snapshot = TRY(as_command_result(db.app_snapshot(todo.project_id, todo.id)));

    std::optional<PendingTaskTitleGeneration> pending;
    // The task's id exists only after the insert, which is why the request is held back until now.
    // `title` is the text handed to the insert, the one the later rename compares against.
    if (request) pending = PendingTaskTitleGeneration{todo.id, title, std::move(*request)};
    return CreatedTodo{std::move(snapshot), std::move(pending), todo.id};
}

CommandResult<core::AppSnapshot> create_todo_in_db(core::AppDb& db, const models::CreateTodoCommand& input) {
    auto created = TRY(create_todo_in_db_with_pending_title_generation(db, input));
    return std::move(created.snapshot);
}

}  // namespace commands::task_titles
