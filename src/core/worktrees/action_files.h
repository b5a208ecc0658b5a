#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/base_types.h"
#include "base/error.h"

namespace core::actions {

// The file-level side of project actions: where a project's actions folder is, what an action
// file's header declares, and listing, creating, finding and deleting action files. Nothing here
// touches the store or its lock; the store operations resolve the project and its runs first.

inline constexpr std::string_view kNativeOpenFolderFileName = "kestrovan:open-folder";

// Only this much of an action file is read for its header: a listing opens every file in the
// folder, and a huge one must not stall it. The header lies in the first lines anyway.
inline constexpr std::size_t kActionHeaderReadLimit = 64 * 1024;
inline constexpr std::size_t kActionHeaderLines = 40;

struct ProjectActionArgument {
    std::string name;
    std::string kind;  // "string", "choice" or "boolean"
    bool required = false;
    std::string label;
    std::vector<std::string> choices;

    bool operator==(const ProjectActionArgument&) const = default;
};

struct ProjectActionSummary {
    std::string file_name;
    std::optional<std::string> path;
    std::string title;
    std::string description;
    std::optional<std::string> icon;
    bool icon_configured = false;
    std::string runtime;  // "shell", "python" or "native"
    std::vector<ProjectActionArgument> arguments;
    std::optional<std::string> validation_error;

    bool operator==(const ProjectActionSummary&) const = default;
};

// What the header lines of an action file declare.
struct ActionHeader {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::vector<ProjectActionArgument> arguments;
    // The message of the last "arg:" line that failed to parse.
    std::optional<std::string> validation_error;
};

// The actions folder's path and whether it is an existing folder.
struct ActionsDirectoryStatus {
    std::string path;
    bool exists = false;
};

// Newest `last_activity_at` of a project's runs, by action file name.
using RecentActionRuns = std::map<std::string, std::string, std::less<>>;

// The text after "arg:": name, kind, optional requirement word, optional "quoted label",
// optional choices=a,b,c.
Result<ProjectActionArgument> parse_action_argument(std::string_view text);

// The header declared by the first lines of `content` (which must be valid UTF-8).
ActionHeader parse_action_header(std::string_view content);

// The bounded beginning of an action file, as the header parser wants it; empty when the file
// cannot be read or is not UTF-8.
std::string read_action_header_text(const std::filesystem::path& path);

// "shell" or "python" for the name of an action file; nullopt for names the listing skips.
std::optional<std::string> action_runtime_for_file_name(std::string_view file_name);

ProjectActionSummary script_action_from_path(std::string_view file_name, const std::filesystem::path& path,
                                             std::string_view runtime);
ProjectActionSummary native_open_folder_action();

// A project's actions folder: `actions_directory` when absolute, else joined onto the project's
// effective working directory after "~/" expansion of the latter.
std::filesystem::path project_action_directory(std::string_view actions_directory, std::string_view working_directory);

// The action files of a folder, unsorted, in the order the folder yields them. A folder that
// does not exist holds none.
Result<std::vector<ProjectActionSummary>> script_actions_in_directory(const std::filesystem::path& folder);

// Recently run first (when anything was run), then the built-in action, then by title.
void sort_project_actions(std::vector<ProjectActionSummary>& actions, const RecentActionRuns& recent_runs);

// The built-in action and the folder's action files, sorted.
Result<std::vector<ProjectActionSummary>> list_actions_in_directory(const std::filesystem::path& folder,
                                                                    const RecentActionRuns& recent_runs);

// The trimmed name of an action file with extension `wanted_extension` ("sh" or "py").
Result<std::string> action_file_name(std::string_view file_name, std::string_view wanted_extension);
// The trimmed name of an existing script action to open or delete; refuses the built-in id.
Result<std::string> script_action_file_name(std::string_view file_name);
// The trimmed run state when it is one the store knows.
Result<std::string> action_run_state(std::string_view state);

// Writes a new action file from the template; never replaces an existing file.
Unit create_action_file(const std::filesystem::path& folder, std::string_view file_name, std::string_view runtime,
                        std::string_view title, std::string_view description);

// The path of the listed action file named `file_name` in `folder`.
Result<std::filesystem::path> action_file_path_in_directory(const std::filesystem::path& folder,
                                                            std::string_view file_name);
Unit delete_action_file(const std::filesystem::path& folder, std::string_view file_name);

ActionsDirectoryStatus actions_directory_status(const std::filesystem::path& folder);
Result<ActionsDirectoryStatus> create_actions_directory(const std::filesystem::path& folder);

}  // namespace core::actions
