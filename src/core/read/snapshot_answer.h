#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/read/read_records.h"

namespace core {

// The application snapshot as a write answers with it: the projects and tasks are the store's
// kept record texts, shared with the cache and with other answers, and only the parts that
// depend on the call (selection, the selected task's history, timer, sessions, terminals,
// messages, executable path) are this answer's own. Its two texts are exactly `ipc_text` and
// the printed `json_value` of the same `AppSnapshot`; they are put together by concatenation,
// without the store lock.
class SnapshotAnswer {
public:
    std::int64_t selected_project_id = 0;  // 0: all projects
    std::int64_t selected_todo_id = 0;     // 0: no task

    // Keys in the records' field order (the desktop's answer).
    std::string ipc_text() const;
    // Keys sorted at every depth (the task server's answer).
    std::string sorted_text() const;
    // Appends the sorted text to `out`, for an answer that wraps it.
    void append_sorted_text(std::string& out) const;

    // One of the two texts written a part at a time, so a large answer can go out without ever
    // being whole in memory. Keeps the answer it reads from alive (shared) and never changes it.
    class Text {
    public:
        Text(std::shared_ptr<const SnapshotAnswer> answer, bool sorted);
        // The whole text's length in bytes.
        std::size_t size() const { return size_; }
        // Appends the next part, at least `budget` bytes unless the text ends first; false once
        // nothing is left.
        bool append_some(std::string& out, std::size_t budget);
        // Appends the whole text, the tasks' records of a large one in two halves at once.
        void append_all(std::string& out);

    private:
        // The tasks' records `first` to `last` (excluded) with the commas between them, at `at`.
        char* write_tasks(char* at, std::size_t first, std::size_t last) const;

        std::shared_ptr<const SnapshotAnswer> answer_;
        bool sorted_ = false;
        // The text is `parts_[0]`, the projects, `parts_[1]`, the tasks, `parts_[2]`.
        std::string parts_[3];
        std::string selected_;  // the selected task's record, with its history
        std::size_t size_ = 0;
        int phase_ = 0;          // 0 to 4: the part being written; 5: done
        std::size_t index_ = 0;  // the next record of a list
    };

    // The same snapshot as plain records, read back from the texts.
    AppSnapshot records() const;
    // One task's record (its history when it is the selected one); none when it is not listed.
    std::optional<TodoSummary> todo(std::int64_t todo_id) const;
    std::size_t todo_count() const { return todos_.size(); }

    // The parts made for this call, as records.
    const std::optional<RunningTimerSummary>& running_timer() const { return running_timer_; }
    const std::vector<AgentSessionSummary>& sessions() const { return sessions_; }
    const std::vector<ExecutionTerminalSummary>& execution_terminals() const { return execution_terminals_; }
    const std::vector<MessageSummary>& messages() const { return messages_; }
    const std::string& kestrovan_binary_path() const { return kestrovan_binary_path_; }

private:
    friend class SnapshotCache;

    struct Task {
        std::int64_t id = 0;
        std::shared_ptr<const RecordText> text;
    };

    void append(std::string& out, bool sorted) const;

    std::vector<std::shared_ptr<const RecordText>> projects_;
    std::vector<Task> todos_;  // ascending id
    // The selected task's place in `todos_` and its history.
    std::size_t selected_index_ = static_cast<std::size_t>(-1);
    std::vector<EventSummary> selected_events_;
    std::optional<RunningTimerSummary> running_timer_;
    std::vector<AgentSessionSummary> sessions_;
    std::vector<ExecutionTerminalSummary> execution_terminals_;
    std::vector<MessageSummary> messages_;
    std::string kestrovan_binary_path_;
};

std::string ipc_text(const SnapshotAnswer& answer);

}  // namespace core
