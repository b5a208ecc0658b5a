/*
 * Turns a folder of .sh and .py files into a sorted list of actions, and creates, finds and
 * deletes those files. A listing picks files by name, reads a bounded start of each one, parses "#
 * key: value" lines from it and fills gaps with defaults. Finding and deleting go through that
 * same listing, so a file it skips cannot be reached by name. The name checks are shared by
 * creation and lookup, which keeps new files within what the listing accepts. Failures come back
 * as error results or, for header text and status queries, as empty values.
 */
#include "core/worktrees/action_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "base/error.h"
#include "core/worktrees/home_paths.h"
#include "core/store/base_types.h"
#include "base/text.h"

namespace core::actions {
namespace {

namespace fs = std::filesystem;

// `next` runs one code point ahead and `pos` follows only if that was white space, so the cut
// always falls on the first byte of a character.
std::string_view trim_start(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        if (!text::is_white_space(text::next_code_point(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

// Words separated by Unicode white space, for valid UTF-8.
std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    // npos means no word is open. The words are views into `s`, so its storage must outlive them.
    size_t start = std::string_view::npos;
    while (pos < s.size()) {
        size_t next = pos;
        const bool blank = text::is_white_space(text::next_code_point(s, next));
        if (blank && start != std::string_view::npos) {
            words.push_back(s.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = pos;
        }
        pos = next;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F).
bool has_control_character(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        // Whole code points are tested, not bytes: bytes 0x80 to 0x9F also occur inside ordinary
        // UTF-8 characters, such as the second byte of "É" (C3 89).
        const char32_t c = text::next_code_point(s, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// An empty remainder differs from nullopt: "title:" with nothing after it counts as present but
// empty.
std::optional<std::string_view> strip_prefix(std::string_view s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return std::nullopt;
    return s.substr(prefix.size());
}

// A title or description is written as one header line; a line break in it would start a line
// of script code.
std::string single_line(std::string_view s) {
    // Each character is replaced by itself, so a CR LF pair becomes two spaces and the length
    // stays the same.
    std::string out(s);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
}

// Used when the header has no title: "run-all_tests.sh" becomes "run all tests".
std::string default_title(std::string_view file_name) {
    std::string title = fs::path(file_name).stem().string();
    std::replace_if(
        title.begin(), title.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
    return title;
}

// One row ties together the runtime name, the extension without its dot and the first line of a
// new file.
struct RuntimeTemplate {
    std::string_view runtime;
    std::string_view extension;
    std::string_view first_line;
};

constexpr RuntimeTemplate kRuntimes[] = {
    {"shell", "sh", "#!/usr/bin/env bash"},
    {"python", "py", "#!/usr/bin/env python3"},
};

// Matched exactly, in lower case. The helpers in actions.cpp that sort states into ended and
// running use the same words.
constexpr std::string_view kRunStates[] = {"starting", "running", "succeeded", "failed", "closed"};

}  // namespace

// The first three words are positional, the label and the choices are searched for. `target choice
// required "Build target" choices=debug,release` gives the name "target", the kind "choice",
// required, the label "Build target" and two choices.
Result<ProjectActionArgument> parse_action_argument(std::string_view raw) {
    // Filled only when the input is not valid UTF-8. It must stay alive to the end, since
    // `argument` and the words may point into it.
    const std::string owned = text::is_valid_utf8(raw) ? std::string() : text::lossy_utf8(raw);
    const std::string_view argument = text::trim(owned.empty() ? raw : std::string_view(owned));
    const auto words = split_words(argument);
    if (words.empty()) return invalid_input("action arg is missing a name");
    if (words.size() < 2) return invalid_input("action arg is missing a kind");
    const std::string_view kind = words[1];
    if (kind != "string" && kind != "choice" && kind != "boolean")
        return invalid_input("unknown action arg kind: " + std::string(kind));
    bool required = false;
    // A third word, if there is one, must be the requirement: `mode choice choices=a,b` is
    // refused, while `mode choice optional choices=a,b` parses.
    if (words.size() >= 3) {
        if (words[2] == "required") {
            required = true;
        } else if (words[2] != "optional") {
            return invalid_input("unknown action arg requirement: " + std::string(words[2]));
        }
    }

    ProjectActionArgument arg;
    arg.name = std::string(words[0]);
    arg.kind = std::string(kind);
    arg.required = required;
    arg.label = arg.name;
    // Searched in the whole argument because splitting has already torn a label with spaces apart.
    // Without a closing quote the label stays equal to the name.
    if (const size_t open = argument.find('"'); open != std::string_view::npos) {
        if (const size_t close = argument.find('"', open + 1); close != std::string_view::npos)
            arg.label = std::string(argument.substr(open + 1, close - open - 1));
    }
    // The first word starting with "choices=" is the one used. A word ends at white space, so
    // `choices=a, b` yields just "a".
    for (const std::string_view word : words) {
        const auto list = strip_prefix(word, "choices=");
        if (!list) continue;
        size_t start = 0;
        // The last item has no comma, so `comma` is set to the size and `start` then steps past
        // it, which ends the loop. For "a,b" `start` goes 0, 2, 4 against a size of 3. Empty items
        // are dropped.
        while (start <= list->size()) {
            size_t comma = list->find(',', start);
            if (comma == std::string_view::npos) comma = list->size();
            const std::string_view choice = text::trim(list->substr(start, comma - start));
            if (!choice.empty()) arg.choices.emplace_back(choice);
            start = comma + 1;
        }
        break;
    }
    return arg;
}

// When a key is repeated, the later value replaces the earlier one; "arg:" lines add up instead.
ActionHeader parse_action_header(std::string_view content) {
    ActionHeader header;
    size_t pos = 0;
    for (size_t line_no = 0; line_no < kActionHeaderLines && pos < content.size(); ++line_no) {
        size_t end = content.find('\n', pos);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = content.substr(pos);
            pos = content.size();
        } else {
            line = content.substr(pos, end - pos);
            pos = end + 1;
            // Files with CR LF line ends keep the CR in front of the break, so it is taken off
            // here.
            if (line.ends_with('\r')) line.remove_suffix(1);
        }

        const std::string_view rest = trim_start(line);
        // Lines that are not comments are skipped and do not end the header, so a "# title:" below
        // some code still counts while it is within the line limit.
        if (rest.empty() || rest.front() != '#') continue;
        const std::string_view entry = text::trim(rest.substr(1));
        // Keys are case-sensitive and need the colon directly after them. A "#!" first line leaves
        // text starting with "!", which matches none of them.
        if (auto v = strip_prefix(entry, "title:")) {
            header.title = std::string(text::trim(*v));
        } else if (auto d = strip_prefix(entry, "description:")) {
            header.description = std::string(text::trim(*d));
        } else if (auto i = strip_prefix(entry, "icon:")) {
            header.icon = std::string(text::trim(*i));
        } else if (auto a = strip_prefix(entry, "arg:")) {
            auto arg = parse_action_argument(*a);
            if (arg) {
                header.arguments.push_back(std::move(*arg));
            } else {
                // The bad argument is left out and parsing goes on, so the action is still listed;
                // record_action_run later refuses to run it because of this message.
                header.validation_error = arg.error().message();
            }
        }
    }
    return header;
}

// An empty result stands for every failure, and script_action_from_path then falls back to the
// default title.
std::string read_action_header_text(const fs::path& path) {
    // O_NONBLOCK: something swapped in for a FIFO after the listing looked must not hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string content;
    bool more = false;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is read,
    // whatever the path names by then.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One byte past the limit tells whether the file goes on.
        content.resize(kActionHeaderReadLimit + 1);
        size_t have = 0;
        // read may return fewer bytes than asked for, so it is repeated until the buffer is full
        // or the file ends.
        while (have < content.size()) {
            const ssize_t n = ::read(fd, content.data() + have, content.size() - have);
            if (n > 0) {
                have += static_cast<size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                // Any error other than an interrupted call discards what was read so far, so half
                // a header is never parsed.
                have = 0;
                break;
            }
        }
        content.resize(have);
        if (content.size() > kActionHeaderReadLimit) {
            more = true;
            content.resize(kActionHeaderReadLimit);
        }
    }
    ::close(fd);
    if (more) {
        // Only whole lines of a cut-off file are examined, so the cut cannot split a character.
        const size_t last = content.rfind('\n');
        // A first line longer than the limit has no break to cut at, which leaves no header text
        // at all.
        content.resize(last == std::string::npos ? 0 : last + 1);
    }
    // One invalid byte in the part that was kept drops the whole header, because the parser
    // requires valid UTF-8.
    if (!text::is_valid_utf8(content)) return {};
    return content;
}

// Extensions are compared case-sensitively: "build.sh" is "shell", while "build.SH" and ".sh" are
// not actions.
std::optional<std::string> action_runtime_for_file_name(std::string_view file_name) {
    if (file_name.empty() || file_name.front() == '.' || !text::is_valid_utf8(file_name)) return std::nullopt;
    const std::string extension = fs::path(file_name).extension().string();
    // The sizes are compared first, so a name without an extension never reaches substr(1), which
    // throws on an empty view.
    for (const auto& rt : kRuntimes)
        if (extension.size() == rt.extension.size() + 1 && std::string_view(extension).substr(1) == rt.extension)
            return std::string(rt.runtime);
    return std::nullopt;
}

ProjectActionSummary script_action_from_path(std::string_view file_name, const fs::path& path,
                                             std::string_view runtime) {
    ActionHeader header = parse_action_header(read_action_header_text(path));
    ProjectActionSummary action;
    action.file_name = std::string(file_name);
    action.path = path.string();
    // The default applies only when no title line exists; an empty "# title:" gives an empty
    // title.
    action.title = header.title ? std::move(*header.title) : default_title(file_name);
    action.description = header.description ? std::move(*header.description) : std::string();
    action.icon_configured = header.icon.has_value();
    action.icon = std::move(header.icon);
    action.runtime = std::string(runtime);
    action.arguments = std::move(header.arguments);
    action.validation_error = std::move(header.validation_error);
    return action;
}

// `path` stays unset because no file stands behind this action. The runtime "native" is what
// sort_project_actions recognises it by, and icon_configured is false because the icon comes from
// no header.
ProjectActionSummary native_open_folder_action() {
    ProjectActionSummary action;
    action.file_name = std::string(kNativeOpenFolderFileName);
    action.title = "Open Folder";
    action.description = "Open this project folder.";
    action.icon = "Folder";
    action.icon_configured = false;
    action.runtime = "native";
    return action;
}

fs::path project_action_directory(std::string_view actions_directory, std::string_view working_directory) {
    const fs::path folder(actions_directory);
    if (folder.is_absolute()) return folder;
    // Only the working directory has its "~/" expanded; the actions folder is appended as written.
    return expand_home_alias(working_directory) / folder;
}

Result<std::vector<ProjectActionSummary>> script_actions_in_directory(const fs::path& folder) {
    std::vector<ProjectActionSummary> actions;
    std::error_code ec;
    // With an error code, exists() returns false for a path it cannot examine, so that case also
    // gives an empty list.
    if (!fs::exists(folder, ec)) return actions;
    fs::directory_iterator it(folder, ec);
    if (ec) return invalid_input("cannot read actions directory: " + ec.message());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return invalid_input("cannot read action directory entry: " + ec.message());
        const std::string name = it->path().filename().string();
        // The name is checked first, so files with other extensions are never opened.
        const auto runtime = action_runtime_for_file_name(name);
        if (!runtime) continue;
        // A separate error code keeps a failure on one entry from being taken for a failure of the
        // iteration; that entry is just skipped. The check follows links, so a link to a regular
        // file is listed and a dangling one is not.
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec)) continue;
        actions.push_back(script_action_from_path(name, folder / name, *runtime));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // has to be picked up here.
    if (ec) return invalid_input("cannot read action directory entry: " + ec.message());
    return actions;
}

// If only b.sh was ever run, the order is b.sh, the built-in action, then the rest by title.
// Entries that compare equal keep the order in which the folder gave them.
void sort_project_actions(std::vector<ProjectActionSummary>& actions, const RecentActionRuns& recent_runs) {
    std::stable_sort(actions.begin(), actions.end(), [&](const ProjectActionSummary& a, const ProjectActionSummary& b) {
        if (!recent_runs.empty()) {
            const auto ra = recent_runs.find(a.file_name);
            const auto rb = recent_runs.find(b.file_name);
            const bool ha = ra != recent_runs.end();
            const bool hb = rb != recent_runs.end();
            if (ha != hb) return ha;
            // Times are compared as text, newest first, which needs them all stored in one format
            // that sorts by time. Equal times fall through to the rules below.
            if (ha && ra->second != rb->second) return ra->second > rb->second;
        }
        const bool na = a.runtime == "native";
        const bool nb = b.runtime == "native";
        if (na != nb) return na;
        // A byte-wise comparison, so "Zip" comes before "apply".
        return a.title < b.title;
    });
}

Result<std::vector<ProjectActionSummary>> list_actions_in_directory(const fs::path& folder,
                                                                    const RecentActionRuns& recent_runs) {
    // Added before the folder is read, so a project whose folder does not exist still gets a list
    // of one.
    std::vector<ProjectActionSummary> actions{native_open_folder_action()};
    auto scripts = TRY(script_actions_in_directory(folder));
    std::move(scripts.begin(), scripts.end(), std::back_inserter(actions));
    sort_project_actions(actions, recent_runs);
    return actions;
}

Result<std::string> action_file_name(std::string_view file_name, std::string_view wanted_extension) {
    const std::string_view name = text::trim(file_name);
    if (name.empty()) return invalid_input("action file name is required");
    // ".." is refused anywhere in the name, so "a..b.sh" fails as well.
    if (name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos)
        return invalid_input("action file name cannot contain path separators or traversal");
    // A NUL would cut the path short when it reaches the system, and a line break or any other
    // control character makes a name that no listing or terminal shows as it is.
    if (has_control_character(name)) return invalid_input("action file name cannot contain control characters");
    // The listing skips names with a leading dot, so such a file could be created but never found
    // again. This also stops a bare ".sh".
    if (name.front() == '.') return invalid_input("action file name cannot be hidden");
    if (fs::path(name).extension().string() != "." + std::string(wanted_extension))
        return invalid_input("action file must use ." + std::string(wanted_extension));
    return std::string(name);
}

Result<std::string> script_action_file_name(std::string_view file_name) {
    // Compared before the extension check, so the built-in id gets its own message instead of a
    // complaint about its extension.
    if (file_name == kNativeOpenFolderFileName)
        return invalid_input("native project actions cannot be deleted or edited");
    const std::string_view name = text::trim(file_name);
    if (name.empty()) return invalid_input("action file name is required");
    const std::string extension = fs::path(name).extension().string();
    if (extension != ".sh" && extension != ".py") return invalid_input("action file must use .sh or .py");
    // The extension found in the name is passed back as the wanted one, so that check passes and
    // the remaining name rules are applied.
    return action_file_name(name, std::string_view(extension).substr(1));
}

Result<std::string> action_run_state(std::string_view state) {
    const std::string_view trimmed = text::trim(state);
    for (const std::string_view known : kRunStates)
        if (trimmed == known) return std::string(trimmed);
    return invalid_input("unknown action run state: " + std::string(trimmed));
}

Unit create_action_file(const fs::path& folder, std::string_view file_name, std::string_view runtime,
                        std::string_view title, std::string_view description) {
    // Runtime, name and title are all checked before the folder is created, so a refused request
    // leaves nothing on disk.
    const RuntimeTemplate* tmpl = nullptr;
    for (const auto& rt : kRuntimes)
        if (rt.runtime == runtime) tmpl = &rt;
    if (tmpl == nullptr) return invalid_input("unknown action runtime: " + std::string(runtime));
    const std::string name = TRY(action_file_name(file_name, tmpl->extension));
    const std::string_view trimmed_title = text::trim(title);
    if (trimmed_title.empty()) return invalid_input("action title is required");

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return invalid_input("cannot create actions directory: " + ec.message());

    const fs::path path = folder / name;
    // The lines follow the form parse_action_header reads, so the next listing shows the same
    // title and description. A blank description still writes its line and reads back as empty.
    std::string content(tmpl->first_line);
    content += "\n# title: " + single_line(trimmed_title);
    content += "\n# description: " + single_line(text::trim(description));
    content += "\n\n";

    // O_EXCL: an existing file (or a link, even a dangling one) is never written through.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return invalid_input("action already exists: " + name);
        return invalid_input("cannot write action: " + base::errno_text(errno));
    }
    size_t written = 0;
    int write_error = 0;
    // write may take only part of the data, so the rest is sent from where it stopped; an
    // interrupted call is simply repeated.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n >= 0) {
            written += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            write_error = errno;
            break;
        }
    }
    // close can report a write error that was delayed, so it counts as a failure too. An earlier
    // write error is kept, as it is the first cause.
    if (::close(fd) != 0 && write_error == 0 && errno != EINTR) write_error = errno;
    if (write_error != 0) {
        // The file is ours and half written; leaving it would block a retry as "already exists".
        ::unlink(path.c_str());
        return invalid_input("cannot write action: " + base::errno_text(write_error));
    }
    return {};
}

// The path is taken from a fresh listing, not built from the given name. No recent runs are passed
// because the order has no effect on the search.
Result<fs::path> action_file_path_in_directory(const fs::path& folder, std::string_view file_name) {
    const std::string name = TRY(script_action_file_name(file_name));
    const auto actions = TRY(list_actions_in_directory(folder, {}));
    const auto found = std::find_if(actions.begin(), actions.end(),
                                    [&](const ProjectActionSummary& a) { return a.file_name == name; });
    if (found == actions.end()) return invalid_input("action not found: " + name);
    if (!found->path) return invalid_input("action has no path: " + name);
    const fs::path path(*found->path);
    std::error_code ec;
    // The file may have gone since the listing looked, so it is checked once more.
    if (!fs::is_regular_file(path, ec)) return invalid_input("action file does not exist: " + path.string());
    return path;
}

Unit delete_action_file(const fs::path& folder, std::string_view file_name) {
    const fs::path path = TRY(action_file_path_in_directory(folder, file_name));
    std::error_code ec;
    // remove() reports no error for a file that has vanished in the meantime, so that counts as
    // deleted. For a link, the link goes and its target stays.
    fs::remove(path, ec);
    if (ec) return invalid_input("cannot delete action file " + path.string() + ": " + ec.message());
    return {};
}

// A regular file at the path, or one that cannot be examined, gives exists = false.
ActionsDirectoryStatus actions_directory_status(const fs::path& folder) {
    std::error_code ec;
    return ActionsDirectoryStatus{folder.string(), fs::is_directory(folder, ec)};
}

// A folder that is already there is a success, and missing parents are created as well. The status
// is then read from disk rather than assumed.
Result<ActionsDirectoryStatus> create_actions_directory(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return invalid_input("cannot create actions directory " + folder.string() + ": " + ec.message());
    return actions_directory_status(folder);
}

}  // namespace core::actions
