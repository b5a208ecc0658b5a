// End-to-end cost of one command-line run, process start included, on a store of 10,000
// tasks: `state` (one write, the task named by its numeric id and by its display id) and
// `list` (every task of a project). For scale, the same two jobs
// with Taskwarrior's `task` on 10,000 tasks and the bare `sqlite3` shell doing the one UPDATE,
// each measured only when the program is installed.
//
// The command line is found next to this program's build folder (apps/kestrovan_tasks), or at
// $KESTROVAN_TASKS_BIN. Build with -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_SANITIZE=OFF for
// numbers worth comparing.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/db.h"

extern char** environ;

namespace {

constexpr int kTaskCount = 10'000;

std::filesystem::path temp_root() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrovan-cli-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return root;
}

// Removes the temporary folder when the program ends. Making the folder here first means its
// path outlives this object, so the destructor never reads a destroyed path.
struct Cleanup {
    Cleanup() { (void)temp_root(); }
    ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(temp_root(), ec);
    }
} cleanup;

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::string kestrovan_binary() {
    if (const char* explicit_path = std::getenv("KESTROVAN_TASKS_BIN")) return explicit_path;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "apps" / "kestrovan_tasks").string();
}

// Runs a program with its output discarded; true when it exits with 0.
bool run_quietly(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Store {
    std::string path;
    std::int64_t middle_todo_id = 0;
    std::string middle_display_id;
};

// One project with 10,000 tasks, built once for every benchmark of this program.
const Store& store() {
    static const Store built = [] {
        Store s;
        s.path = (temp_root() / "kestrovan.sqlite3").string();
        auto db = core::AppDb::open_path(s.path);
        if (!db) std::abort();
        {
            // Seeding only: one fsync per created task would take minutes.
            auto locked = db->lock_conn();
            if (!core::sql::execute(locked.conn(), "PRAGMA synchronous = OFF")) std::abort();
        }
        auto project = db->create_project(core::NewProject{"Bench", "", "B", "", std::nullopt, false});
        if (!project) std::abort();
        for (int i = 0; i < kTaskCount; ++i) {
            auto todo = db->create_todo_with_position(project->id, "Task number " + std::to_string(i), "", std::nullopt,
                                                      std::nullopt);
            if (!todo) std::abort();
            if (i == kTaskCount / 2) {
                s.middle_todo_id = todo->id;
                s.middle_display_id = todo->display_id;
            }
        }
        return s;
    }();
    return built;
}

void BM_KestrovanState(benchmark::State& state) {
    const Store& s = store();
    const std::string binary = kestrovan_binary();
    const std::string id = std::to_string(s.middle_todo_id);
    const std::vector<std::string> env = {"KESTROVAN_DB=" + s.path};
    bool doing = false;
    for (auto _ : state) {
        doing = !doing;
        if (!run_quietly({binary, "state", doing ? "Doing" : "To Do", "--todo", id}, env)) {
            state.SkipWithError("kestrovan state failed");
            break;
        }
    }
}
BENCHMARK(BM_KestrovanState)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same write with the task named as agents name it; typed in lower case, so the letters
// have to fold.
void BM_KestrovanStateDisplayId(benchmark::State& state) {
    const Store& s = store();
    const std::string binary = kestrovan_binary();
    std::string reference = s.middle_display_id;
    for (char& c : reference) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<std::string> env = {"KESTROVAN_DB=" + s.path};
    bool doing = false;
    for (auto _ : state) {
        doing = !doing;
        if (!run_quietly({binary, "state", doing ? "Doing" : "To Do", "--todo", reference}, env)) {
            state.SkipWithError("kestrovan state failed");
            break;
        }
    }
}
BENCHMARK(BM_KestrovanStateDisplayId)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KestrovanList(benchmark::State& state) {
    const Store& s = store();
    const std::string binary = kestrovan_binary();
    const std::vector<std::string> env = {"KESTROVAN_DB=" + s.path};
    for (auto _ : state) {
        if (!run_quietly({binary, "list"}, env)) {
            state.SkipWithError("kestrovan list failed");
            break;
        }
    }
}
BENCHMARK(BM_KestrovanList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Sqlite3ShellUpdate(benchmark::State& state) {
    const auto sqlite3 = find_on_path("sqlite3");
    if (!sqlite3) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    const Store& s = store();
    const std::string id = std::to_string(s.middle_todo_id);
    bool doing = false;
    for (auto _ : state) {
        doing = !doing;
        const std::string sql =
            std::string("UPDATE todos SET state = '") + (doing ? "Doing" : "To Do") + "' WHERE id = " + id + ";";
        if (!run_quietly({*sqlite3, s.path, sql})) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
}
BENCHMARK(BM_Sqlite3ShellUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// `list` of the 10,000-task project next to the sqlite3 shell selecting the same rows (the
// columns the list prints, in its order), alternating, process start included on both sides:
// medians of several runs and their ratio (goal: within 3).
void BM_ListAgainstSqlite3Select(benchmark::State& state) {
    const auto sqlite3 = find_on_path("sqlite3");
    if (!sqlite3) {
        state.SkipWithError("sqlite3 is not installed");
        return;
    }
    const Store& s = store();
    const std::string binary = kestrovan_binary();
    const std::vector<std::string> env = {"KESTROVAN_DB=" + s.path};
    const std::string sql = "SELECT display_id, state, title FROM todos WHERE project_id = 1 ORDER BY position, id;";
    const auto seconds = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> ours;
    std::vector<double> shell;
    for (auto _ : state) {
        for (int run = 0; run < 9; ++run) {
            ours.push_back(seconds([&] { return run_quietly({binary, "list"}, env); }));
            shell.push_back(seconds([&] { return run_quietly({*sqlite3, s.path, sql}); }));
            if (ours.back() < 0 || shell.back() < 0) {
                state.SkipWithError("a run failed");
                return;
            }
        }
    }
    state.counters["list_ms"] = median(ours) * 1e3;
    state.counters["sqlite3_ms"] = median(shell) * 1e3;
    state.counters["ratio_to_sqlite3"] = median(ours) / median(shell);
}
BENCHMARK(BM_ListAgainstSqlite3Select)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Taskwarrior with its own data folder and rc file holding 10,000 pending tasks.
struct Taskwarrior {
    std::string binary;
    std::string rc_argument;
};

const std::optional<Taskwarrior>& taskwarrior() {
    static const std::optional<Taskwarrior> built = []() -> std::optional<Taskwarrior> {
        const auto binary = find_on_path("task");
        if (!binary) return std::nullopt;
        const auto dir = temp_root() / "taskwarrior";
        std::filesystem::create_directories(dir / "data");
        const auto rc = dir / "taskrc";
        {
            std::ofstream out(rc);
            out << "data.location=" << (dir / "data").string() << "\nconfirmation=off\nverbose=nothing\n"
                << "hooks=off\nnews.version=2.6.2\n";
        }
        const auto import = dir / "tasks.json";
        {
            std::ofstream out(import);
            out << "[";
            for (int i = 0; i < kTaskCount; ++i) {
                if (i > 0) out << ",";
                out << R"({"description":"Task number )" << i
                    << R"(","status":"pending","entry":"20260101T000000Z","project":"Bench"})";
            }
            out << "]";
        }
        Taskwarrior t{*binary, "rc:" + rc.string()};
        if (!run_quietly({t.binary, t.rc_argument, "import", import.string()})) return std::nullopt;
        return t;
    }();
    return built;
}

void BM_TaskwarriorModify(benchmark::State& state) {
    const auto& t = taskwarrior();
    if (!t) {
        state.SkipWithError("task (Taskwarrior) is not installed");
        return;
    }
    const std::string id = std::to_string(kTaskCount / 2);
    bool high = false;
    for (auto _ : state) {
        high = !high;
        if (!run_quietly({t->binary, t->rc_argument, id, "modify", high ? "priority:H" : "priority:L"})) {
            state.SkipWithError("task modify failed");
            break;
        }
    }
}
BENCHMARK(BM_TaskwarriorModify)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TaskwarriorList(benchmark::State& state) {
    const auto& t = taskwarrior();
    if (!t) {
        state.SkipWithError("task (Taskwarrior) is not installed");
        return;
    }
    for (auto _ : state) {
        if (!run_quietly({t->binary, t->rc_argument, "list"})) {
            state.SkipWithError("task list failed");
            break;
        }
    }
}
BENCHMARK(BM_TaskwarriorList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
