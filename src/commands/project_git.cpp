/*
 * Links a project's folder to a GitHub repository by running the git and gh programs and reading
 * their output. Looking up a repository reads the origin remote and reduces it to owner and name.
 * Pushing needs that lookup to succeed first, while connecting may initialize the folder, creates
 * the remote repository and then uses the same lookup to read the result back. No repository data
 * is stored in the database: it supplies the project's folder, and each lookup asks git again.
 * Both changing commands send their event only after the last program has succeeded.
 */
#include "commands/project_git.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands/events.h"
#include "core/db.h"
#include "core/worktrees/home_paths.h"
#include "base/text.h"

namespace commands::project_git {

namespace {

// Neither program may stop to ask for a password or a choice: nobody could answer.
const std::vector<std::pair<std::string, std::optional<std::string>>> kNoPrompts = {
    {"GIT_TERMINAL_PROMPT", "0"},
    {"GH_PROMPT_DISABLED", "1"},
};

// Each argument is its own list entry, so a folder with spaces stays one argument. A program that
// ran but failed is not an error here; callers must look at the exit state.
base::Result<platform::ProcessOutput> run(std::vector<std::string> argv) {
    platform::ProcessOptions options;
    options.argv = std::move(argv);
    options.env = kNoPrompts;
    return platform::run_process(options);
}

// Program output ends with a newline and may hold bytes that are not UTF-8; both are dealt with
// before it is compared or shown.
std::string decoded_trimmed(std::string_view bytes) {
    return std::string(base::text::trim(base::text::lossy_utf8(bytes)));
}

std::string web_page(std::string_view full_name) {
    return "https://" + std::string(kGitHubWebHost) + "/" + std::string(full_name);
}

std::filesystem::path project_folder(const core::Project& project) {
    return core::actions::expand_home_alias(project.working_directory);
}

// With an error code the check does not throw: a path that cannot be inspected counts as missing.
bool existing_directory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Accepts any kind of entry, since ".git" is a plain file in linked worktrees and submodules. The
// link itself is examined, not its target.
bool has_git_entry(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::symlink_status(folder / ".git", ec).type() != std::filesystem::file_type::not_found && !ec;
}

// Lower-case ASCII letters and digits in groups joined by single dashes.
std::string canonical_repo_name(std::string_view name) {
    std::string mapped;
    // "My__Repo-" becomes "my--repo-" here; the loop below then skips the empty groups and yields
    // "my-repo".
    for (const char c : base::text::to_lower(name)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        mapped += keep ? c : '-';
    }
    std::string out;
    std::size_t pos = 0;
    while (pos <= mapped.size()) {
        // The cap matters in the last round: find answers npos when no dash is left, and npos + 1
        // would wrap to 0 and start the scan over.
        const auto dash = std::min(mapped.find('-', pos), mapped.size());
        if (dash > pos) {
            if (!out.empty()) out += '-';
            out += mapped.substr(pos, dash - pos);
        }
        pos = dash + 1;
    }
    return out;
}

// Turns a base error into a command error and moves the value out on success.
template <typename T>
CommandResult<T> as_text(base::Result<T> result) {
    if (!result) return std::unexpected(command_error(result.error()));
    return std::move(*result);
}

}  // namespace

base::OrderedJson ProjectGitRepositorySummary::to_json() const {
    base::OrderedJson out = base::OrderedJson::object();
    out["fullName"] = full_name;
    out["htmlUrl"] = html_url;
    out["remoteUrl"] = remote_url;
    return out;
}

// Accepts the three address forms below and answers nothing for any other. With the https form,
// "acme/tool.git/" after the host gives the full name "acme/tool", while remote_url keeps the
// address exactly as passed in. Trailing slashes have to go first, or the ".git" ending would not
// be seen.
std::optional<ProjectGitRepositorySummary> github_remote_summary(std::string_view address) {
    std::string_view rest = base::text::trim(address);
    while (rest.ends_with('/')) rest.remove_suffix(1);
    const std::string host(kGitHubWebHost);
    // Each prefix includes the separator after the host, so a longer host name that merely begins
    // the same does not match.
    const std::string prefixes[] = {"git@" + host + ":", "https://" + host + "/", "http://" + host + "/"};
    bool matched = false;
    for (const auto& prefix : prefixes) {
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            matched = true;
            break;
        }
    }
    if (!matched) return std::nullopt;
    if (rest.ends_with(".git")) rest.remove_suffix(4);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto owner = rest.substr(0, slash);
    const auto repo = rest.substr(slash + 1);
    // Exactly two non-empty parts are allowed: "acme/tool/issues" is refused because of its second
    // slash.
    if (owner.empty() || repo.empty() || repo.find('/') != std::string_view::npos) return std::nullopt;
    const std::string full_name = std::string(owner) + "/" + std::string(repo);
    return ProjectGitRepositorySummary{full_name, web_page(full_name), std::string(address)};
}

// Outer blanks are dropped, so " acme " gives "acme". Refusing slashes keeps the joined
// "owner/name" at exactly two parts.
base::Result<std::string> required_github_segment(std::string_view label, std::string_view value) {
    const auto trimmed = base::text::trim(value);
    if (trimmed.empty()) return base::invalid_input(std::string(label) + " is required");
    if (trimmed.find_first_of(" /") != std::string_view::npos) {
        return base::invalid_input(std::string(label) + " must not contain spaces or slashes");
    }
    return std::string(trimmed);
}

// The message prefers the error stream and falls back to normal output when that is blank, so the
// program's own explanation reaches the user.
base::Unit ensure_success(std::string_view label, const platform::ProcessOutput& output) {
    if (output.exit.success()) return {};
    auto details = decoded_trimmed(output.stderr_text);
    if (details.empty()) details = decoded_trimmed(output.stdout_text);
    return base::invalid_input(std::string(label) + " failed: " + details);
}

base::Result<std::vector<std::string>> gh_lines(std::string_view a, std::string_view b, std::string_view c,
                                                std::string_view d) {
    auto output = TRY(run({"gh", std::string(a), std::string(b), std::string(c), std::string(d)}));
    std::vector<std::string> lines;
    // A failed gh call, for example when nobody is logged in, answers an empty list rather than an
    // error. Only an error from run itself is passed on.
    if (!output.exit.success()) return lines;
    const std::string text = base::text::lossy_utf8(output.stdout_text);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        // The last line may lack a newline; it then ends with the text.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim(line);
        if (!line.empty()) lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

base::Result<std::optional<ProjectGitRepositorySummary>> project_git_repository(core::AppDb& db,
                                                                                std::int64_t project_id) {
    const auto project = TRY(db.get_project(project_id));
    const auto folder = project_folder(project);
    // The folder itself must hold ".git". Git also searches the parent folders, so without this
    // test a project inside another repository would be given that repository's origin.
    if (!existing_directory(folder) || !has_git_entry(folder)) return std::nullopt;
    const auto output = TRY(run({"git", "-C", folder.string(), "remote", "get-url", "origin"}));
    // A missing origin is a normal state and answers nothing, as does a remote that is not on
    // GitHub.
    if (!output.exit.success()) return std::nullopt;
    const auto remote = decoded_trimmed(output.stdout_text);
    if (remote.empty()) return std::nullopt;
    return github_remote_summary(remote);
}

CommandResult<std::optional<ProjectGitRepositorySummary>> get_project_git_repository(core::AppDb& db,
                                                                                     std::int64_t project_id) {
    return as_text(project_git_repository(db, project_id));
}

CommandResult<ProjectGitRepositorySummary> push_project_git_repository(AppHandle& app, core::AppDb& db,
                                                                       std::int64_t project_id) {
    auto summary = TRY(project_git_repository(db, project_id));
    if (!summary) return std::unexpected(std::string("GitHub origin remote not found"));
    auto project = TRY(db.get_project(project_id));
    const auto folder = project_folder(project).string();

    // In a repository without commits this can succeed and print nothing, so both the exit state
    // and the output are tested. Commits on any ref count, not just those on the current branch.
    auto commit = TRY(run({"git", "-C", folder, "rev-list", "-n", "1", "--all"}));
    if (!commit.exit.success() || decoded_trimmed(commit.stdout_text).empty()) {
        return std::unexpected(std::string("project has no commits to push"));
    }
    // Pushes the current branch under its own name and makes it the upstream for later pulls and
    // pushes.
    auto push = TRY(run({"git", "-C", folder, "push", "-u", "origin", "HEAD"}));
    TRY(ensure_success("git push", push));

    TRY(emit_project_changed(app, project_id, project_changes::kGitRepositoryPushed));
    return std::move(*summary);
}

CommandResult<ProjectGitRepositorySummary> connect_project_github_repository(
    AppHandle& app, core::AppDb& db, const models::ConnectProjectGitHubRepositoryCommand& input) {
    auto owner = TRY(as_text(required_github_segment("owner", input.owner)));
    // "owner/name" is one argument of `gh`: a leading dash would make it an option. A repository
    // name with one is refused by the canonical-name check below.
    if (owner.starts_with("-")) return std::unexpected(std::string("owner must not start with a dash"));
    auto repo = TRY(as_text(required_github_segment("repo name", input.repo_name)));
    const std::string trimmed_repo = repo;
    // The name is refused, not corrected: "my.repo" would become "my-repo", so the user has to
    // type the accepted form.
    if (canonical_repo_name(trimmed_repo) != trimmed_repo) {
        return std::unexpected(std::string("repo name must use lowercase letters, numbers, and dashes"));
    }
    std::string visibility_flag;
    if (input.visibility == "public") {
        visibility_flag = "--public";
    } else if (input.visibility == "private") {
        visibility_flag = "--private";
    } else {
        // All input is checked before the first program runs, so a refused request changes neither
        // the folder nor GitHub.
        return std::unexpected(std::string("visibility must be public or private"));
    }

    auto project = TRY(db.get_project(input.project_id));
    const auto folder_path = project_folder(project);
    if (!existing_directory(folder_path)) {
        return std::unexpected("project working directory does not exist: " + project.working_directory);
    }
    const auto folder = folder_path.string();

    // An existing repository is kept as it is; a new one is needed because gh takes the folder as
    // its source repository.
    if (!has_git_entry(folder_path)) {
        auto init = TRY(run({"git", "-C", folder, "init"}));
        TRY(ensure_success("git init", init));
    }
    const std::string full_name = owner + "/" + trimmed_repo;
    // Also adds the new repository to the folder as "origin", the remote that lookup and push rely
    // on.
    auto created = TRY(run({"gh", "repo", "create", full_name, visibility_flag, "--source", folder, "--remote", "origin"}));
    TRY(ensure_success("gh repo create", created));

    auto read_back = TRY(project_git_repository(db, input.project_id));
    // Prefers what git reports, since gh may have set an ssh or an https address. If the lookup
    // finds nothing, the summary is built from the requested name.
    ProjectGitRepositorySummary summary =
        read_back ? std::move(*read_back)
                   : ProjectGitRepositorySummary{full_name, web_page(full_name), web_page(full_name) + ".git"};
    TRY(emit_project_changed(app, input.project_id, project_changes::kGitRepositoryConnected));
    return summary;
}

CommandResult<std::vector<std::string>> list_project_github_owners() {
    auto login_lines = TRY(as_text(gh_lines("api", "user", "--jq", ".login")));
    auto orgs = TRY(as_text(gh_lines("api", "user/orgs", "--jq", ".[].login")));
    // Sorted by byte value, so upper-case names come before lower-case ones.
    std::stable_sort(orgs.begin(), orgs.end());

    std::vector<std::string> owners;
    const std::string login = login_lines.empty() ? std::string() : login_lines.front();
    // The user's own login goes first, ahead of the sorted organizations. With login "me" and
    // organizations "zeta", "acme" and "me" the answer is "me", "acme", "zeta".
    if (!base::text::trim(login).empty()) owners.emplace_back(base::text::trim(login));
    for (const auto& org : orgs) {
        const std::string trimmed(base::text::trim(org));
        if (trimmed.empty() || std::find(owners.begin(), owners.end(), trimmed) != owners.end()) continue;
        owners.push_back(trimmed);
    }
    return owners;
}

}  // namespace commands::project_git
