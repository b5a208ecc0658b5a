#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/read/snapshot_answer.h"
#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/todo_records.h"
#include "commands/task_titles_local.h"
#include "core/db.h"
#include "core/read/read_records.h"

// Creating a task, and readable titles for tasks created without one: a background run of the
// Codex CLI proposes a title, and the task is renamed only while it still carries the
// placeholder it got.
namespace commands::task_titles {

inline constexpr std::string_view kTitleModel = "gpt-5.3-codex-spark";

// What the generator needs: the project's folder ("~/" expanded; may be empty) and the task's
// description exactly as given.
struct TaskTitleGenerationRequest {
    std::string working_directory;
    std::string description;

    bool operator==(const TaskTitleGenerationRequest&) const = default;
};

// A queued generation. The generated title replaces the task's title only while that still
// equals `placeholder_title`, so a title the user typed meanwhile wins.
struct PendingTaskTitleGeneration {
    std::int64_t todo_id = 0;
    std::string placeholder_title;
    TaskTitleGenerationRequest request;

    bool operator==(const PendingTaskTitleGeneration&) const = default;
};

struct CreatedTodo {
    core::SnapshotAnswer snapshot;  // selected on the new task and its project
    std::optional<PendingTaskTitleGeneration> pending;
    std::int64_t todo_id = 0;
};

// A blank title becomes the local placeholder of the description; with the "codex-spark"
// titler a generation is then queued for the new task. Nothing is created when the settings,
// the titler or the project cannot be read.
CommandResult<CreatedTodo> create_todo_in_db_with_pending_title_generation(core::AppDb& db,
                                                                           const models::CreateTodoCommand& input);

// The same for callers that never start a generation; the placeholder stays.
CommandResult<core::SnapshotAnswer> create_todo_in_db(core::AppDb& db, const models::CreateTodoCommand& input);

// Starts a queued generation in the background; it must return at once.
using TitleGenerationLauncher = std::function<void(PendingTaskTitleGeneration)>;

// How long the titler may run and how often it is checked; tests shorten both.
struct TitleGeneratorTiming {
    std::chrono::milliseconds poll_interval{100};
    std::chrono::milliseconds time_limit{45'000};
};

// A generation for an existing task: its current title is the placeholder.
CommandResult<PendingTaskTitleGeneration> manual_title_generation_request(core::AppDb& db, std::int64_t todo_id);

// IPC `generate_todo_title`: queues a generation for the task and answers at once; the new
// title arrives through change events.
CommandResult<void> generate_todo_title(AppHandle& app, core::AppDb& db, const models::GenerateTodoTitleCommand& input,
                                        TitleGeneratorTiming timing = {});

// Starts a detached thread that sends the start event, runs the generation and sends the finish
// event. `app` must outlive the thread; the desktop shell's handle lives as long as the process.
void spawn_background_task_title_generation(AppHandle& app, PendingTaskTitleGeneration pending,
                                            TitleGeneratorTiming timing = {});

// Runs the generation on the calling thread: the configured titler's title (the local fallback
// when the Codex run fails), then the guarded rename. Failures are dropped.
void apply_generated_task_title(AppHandle& app, const PendingTaskTitleGeneration& pending,
                                TitleGeneratorTiming timing = {});

// The prompt and the one Codex run; the cleaned title or why there is none.
std::string title_prompt(std::string_view description);
CommandResult<std::string> generate_codex_task_title(std::string_view codex_path,
                                                     const TaskTitleGenerationRequest& request,
                                                     TitleGeneratorTiming timing = {});

}  // namespace commands::task_titles
