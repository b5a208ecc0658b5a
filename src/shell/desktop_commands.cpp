#include <utility>

#include "commands/command_frame.h"
#include "commands/models/project_records.h"
#include "commands/models/todo_records.h"
#include "commands/project_commands.h"
#include "commands/structure_commands.h"
#include "commands/task_titles.h"
#include "commands/todo_commands.h"
#include "core/db.h"
#include "core/read/read_records.h"
#include "core/projects/settings.h"
#include "shell/invoke.h"

namespace shell {
namespace {

namespace models = commands::models;

template <typename T>
Answer answer_of(commands::CommandResult<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return base::OrderedJson(nullptr);
    } else {
        return core::ipc_json(*result);
    }
}

template <typename Record>
std::expected<Record, std::string> read_input(std::string_view command, const CommandArgs& args) {
    auto record = models::read_record<Record>(*args.input);
    if (!record) return std::unexpected(invalid_key_text(command, "input", record.error().message()));
    return std::move(*record);
}

// A command over (app, store, record).
template <typename Record, auto Command>
Runner app_store_input(std::string_view name) {
    return [name](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<Record>(name, args);
        if (!input) return std::unexpected(std::move(input.error()));
        return answer_of(Command(*shared.app, *shared.store, *input));
    };
}

}  // namespace

InvokeTable desktop_invoke_table() {
    InvokeTable table;
    table.set("app_snapshot", [](SharedObjects& shared, const CommandArgs&) -> Answer {
        return answer_of(commands::app_snapshot(*shared.store));
    });
    table.set("app_settings", [](SharedObjects& shared, const CommandArgs&) -> Answer {
        return answer_of(commands::as_command_result(shared.store->app_settings()));
    });
    table.set("update_todo_state",
              app_store_input<models::UpdateTodoStateCommand, &commands::update_todo_state>("update_todo_state"));
    table.set("create_project",
              app_store_input<models::CreateProjectCommand, &commands::create_project>("create_project"));
    table.set("create_todo", [](SharedObjects& shared, const CommandArgs& args) -> Answer {
        auto input = read_input<models::CreateTodoCommand>("create_todo", args);
        if (!input) return std::unexpected(std::move(input.error()));
        auto app = shared.app;
        return answer_of(commands::create_todo(*shared.app, *shared.store, *input,
                                               [app](commands::task_titles::PendingTaskTitleGeneration pending) {
                                                   commands::task_titles::spawn_background_task_title_generation(
                                                       *app, std::move(pending));
                                               }));
    });
    return table;
}

}  // namespace shell
