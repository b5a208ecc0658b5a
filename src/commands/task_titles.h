#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/task_titles_local.h"

namespace core {
class AppDb;
}

// Readable titles for tasks created without one: a background run of the Codex CLI proposes a
// title, and the task is renamed only while it still carries the placeholder it got.
namespace commands::task_titles {

inline constexpr std::string_view kTitleModel = "gpt-5.3-codex-spark";

struct TaskTitleGenerationRequest {
    // The project's working folder, "~/" expanded; may be empty.
    std::string working_directory;
    // The task's Markdown description, untrimmed.
    std::string description;

    bool operator==(const TaskTitleGenerationRequest&) const = default;
};

struct PendingTaskTitleGeneration {
    std::int64_t todo_id = 0;
    // The rename happens only while the stored title still equals this.
    std::string placeholder_title;
    TaskTitleGenerationRequest request;

    bool operator==(const PendingTaskTitleGeneration&) const = default;
};

// How long the titler may run and how often it is checked; tests shorten both.
struct TitleGeneratorTiming {
    std::chrono::milliseconds poll_interval{100};
    std::chrono::milliseconds time_limit{45'000};
};

// A generation for an existing task: its current title is the placeholder.
CommandResult<PendingTaskTitleGeneration> manual_title_generation_request(core::AppDb& db, std::int64_t todo_id);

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
