#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/command_error.h"
#include "commands/models/workspace_records.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/process.h"

namespace core {
class AppDb;
}

// The project's GitHub repository through `git` and `gh`, run as plain child processes.
namespace commands::project_git {

inline constexpr std::string_view kGitHubWebHost = "github.com";

struct ProjectGitRepositorySummary {
    std::string full_name;
    std::string html_url;
    std::string remote_url;

    base::OrderedJson to_json() const;
    bool operator==(const ProjectGitRepositorySummary&) const = default;
};

CommandResult<std::optional<ProjectGitRepositorySummary>> get_project_git_repository(core::AppDb& db,
                                                                                     std::int64_t project_id);
CommandResult<ProjectGitRepositorySummary> push_project_git_repository(AppHandle& app, core::AppDb& db,
                                                                       std::int64_t project_id);
CommandResult<ProjectGitRepositorySummary> connect_project_github_repository(
    AppHandle& app, core::AppDb& db, const models::ConnectProjectGitHubRepositoryCommand& input);
// The signed-in user, then their organisations; empty when `gh` is not signed in.
CommandResult<std::vector<std::string>> list_project_github_owners();

// Nothing when the project folder is no git repository or its origin is not on GitHub.
base::Result<std::optional<ProjectGitRepositorySummary>> project_git_repository(core::AppDb& db,
                                                                                std::int64_t project_id);
// Reads "git@host:owner/repo", "https://host/owner/repo" and "http://host/owner/repo", each
// with an optional ".git" and trailing slashes.
std::optional<ProjectGitRepositorySummary> github_remote_summary(std::string_view address);
// The trimmed owner or repository name; neither may be blank or hold a space or a slash.
base::Result<std::string> required_github_segment(std::string_view label, std::string_view value);
// "{label} failed: {details}" for a non-zero exit, the details from stderr, else stdout.
base::Unit ensure_success(std::string_view label, const platform::ProcessOutput& output);
// The trimmed non-empty lines `gh` prints; a failing `gh` prints none.
base::Result<std::vector<std::string>> gh_lines(std::string_view a, std::string_view b, std::string_view c,
                                                std::string_view d);

}  // namespace commands::project_git
