/*
 * Stands in for the application shell in tests by keeping requests made through the AppHandle
 * interface in memory. Calls append to vectors under one mutex and the accessors return copies, so
 * a watcher thread can record while a test reads. The public fail_* texts, picker_answer and
 * terminals steer the answers; set them before other threads use the handle, because assigning
 * them does not take the mutex.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/app_handle.h"

namespace commands {

// Records what a command asked of the shell. Each `fail_*` text makes the matching facility
// fail with that text; the attempt is still recorded, as the shell would have seen it.
class FakeAppHandle final : public AppHandle, public std::enable_shared_from_this<FakeAppHandle> {
public:
    struct Emitted {
        std::string event;
        std::string payload;  // compact JSON, as the windows would receive it

        // Payloads are compared as text, so two JSON objects with the same members in another
        // order are not equal.
        bool operator==(const Emitted&) const = default;
    };
    struct Opened {
        std::string path;
        // Empty when the caller named no application, which stays distinct from an empty name.
        std::optional<std::string> with_app;

        bool operator==(const Opened&) const = default;
    };

    // The store is borrowed and must outlive the handle. Null is a valid choice and stands for an
    // app without a store, for which the watchers stay unspawned.
    explicit FakeAppHandle(std::filesystem::path data_dir = {}, core::AppDb* store = nullptr)
        : data_dir_(std::move(data_dir)), store_(store) {}

    ShellResult<void> emit_to_all(std::string_view event, const base::OrderedJson& payload) override {
        std::lock_guard lock(mutex_);
        // The event is copied and the payload turned into text at once, so the record does not
        // depend on the caller's data afterwards.
        emitted_.push_back({std::string(event), base::dump_compact(payload)});
        if (fail_emit_with) return std::unexpected(ShellError{*fail_emit_with});
        return {};
    }

    ShellResult<std::filesystem::path> app_data_dir() override {
        // No lock is taken, since data_dir_ is not changed after construction.
        if (fail_data_dir_with) return std::unexpected(ShellError{*fail_data_dir_with});
        return data_dir_;
    }

    core::AppDb* managed_store() override { return store_; }
    pty::PtyState* managed_terminals() override { return terminals; }
    // Gives null, rather than throwing as shared_from_this would, when no shared_ptr owns the
    // handle. Tests that need a shared handle must create it with make_shared.
    std::shared_ptr<AppHandle> shared_handle() override { return weak_from_this().lock(); }

    std::expected<void, OpenerError> open_path(std::string_view path,
                                               std::optional<std::string_view> with_app) override {
        std::lock_guard lock(mutex_);
        opened_.push_back({std::string(path), with_app ? std::optional<std::string>(*with_app) : std::nullopt});
        if (fail_open_with) return std::unexpected(OpenerError{*fail_open_with});
        return {};
    }

    std::optional<PickerChoice> pick_file(const PickerRequest& request) override {
        std::lock_guard lock(mutex_);
        // File and folder requests share one list, in the order asked, and one answer; with
        // picker_answer unset both return nothing.
        pickers_.push_back(request);
        return picker_answer;
    }
    std::optional<PickerChoice> pick_folder(const PickerRequest& request) override {
        std::lock_guard lock(mutex_);
        pickers_.push_back(request);
        return picker_answer;
    }

    std::vector<std::string> window_labels() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> labels;
        for (const auto& window : windows_) labels.push_back(window.label);
        return labels;
    }
    ShellResult<void> open_window(const WindowRequest& request) override {
        std::lock_guard lock(mutex_);
        // A failed open returns before anything is stored, so window_labels never lists a window
        // that did not open.
        if (fail_window_with) return std::unexpected(ShellError{*fail_window_with});
        // A label identifies a window: opening "main" twice leaves one entry, holding the first
        // request, and records one focus.
        for (const auto& window : windows_) {
            if (window.label == request.label) {
                focused_.push_back(request.label);
                return {};
            }
        }
        windows_.push_back(request);
        return {};
    }
    ShellResult<void> focus_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        // The label is not looked up in windows_, so focusing an unknown window succeeds and is
        // recorded too.
        focused_.emplace_back(label);
        return {};
    }

    // Recorded as asked; `fail_window_with` fails it too.
    ShellResult<void> open_project_task_window(const ProjectTaskWindowSpec& window) override {
        std::lock_guard lock(mutex_);
        // Repeated requests are kept as separate entries, and windows_ stays untouched, so task
        // windows do not appear in window_labels.
        task_windows_.push_back(window);
        if (fail_window_with) return std::unexpected(ShellError{*fail_window_with});
        return {};
    }

    ShellResult<void> show_notification(const NotificationRequest& notification) override {
        std::lock_guard lock(mutex_);
        notifications_.push_back(notification);
        return {};
    }

    std::vector<Emitted> emitted() const {
        // A copy is returned because a reference would be read after the lock is released.
        std::lock_guard lock(mutex_);
        return emitted_;
    }
    std::vector<Opened> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<PickerRequest> pickers() const {
        std::lock_guard lock(mutex_);
        return pickers_;
    }
    std::vector<WindowRequest> windows() const {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::vector<std::string> focused() const {
        std::lock_guard lock(mutex_);
        return focused_;
    }
    std::vector<ProjectTaskWindowSpec> task_windows() const {
        std::lock_guard lock(mutex_);
        return task_windows_;
    }
    std::vector<NotificationRequest> notifications() const {
        std::lock_guard lock(mutex_);
        return notifications_;
    }
    // Drops only the events, so a test can count afresh while the other records remain.
    void clear_emitted() {
        std::lock_guard lock(mutex_);
        emitted_.clear();
    }

    std::optional<std::string> fail_emit_with;
    std::optional<std::string> fail_data_dir_with;
    std::optional<std::string> fail_open_with;
    std::optional<std::string> fail_window_with;
    std::optional<PickerChoice> picker_answer;
    pty::PtyState* terminals = nullptr;

private:
    // Mutable so that the const accessors can lock it. It is not recursive: a method holding it
    // must not call another that locks.
    mutable std::mutex mutex_;
    std::filesystem::path data_dir_;
    core::AppDb* store_;
    std::vector<Emitted> emitted_;
    std::vector<Opened> opened_;
    std::vector<PickerRequest> pickers_;
    std::vector<WindowRequest> windows_;
    std::vector<std::string> focused_;
    std::vector<ProjectTaskWindowSpec> task_windows_;
    std::vector<NotificationRequest> notifications_;
};

}  // namespace commands
