/*
 * Answers process starts with prepared output and no real child. start records the options, asks
 * the responder for the output and wraps it in a fake process that is finished at once or, with
 * hang set, runs until it is killed or waited on with a time-out.
 */
#include "support/process_fake.h"

#include <csignal>

namespace platform {
namespace {

class FakeRunningProcess final : public RunningProcess {
public:
    FakeRunningProcess(ProcessOutput output, bool hang, bool has_timeout)
        : output_(std::move(output)), hang_(hang), has_timeout_(has_timeout) {}

    // There is no child to name; callers must not signal this value, as 0 addresses the caller's
    // own process group on POSIX.
    int pid() const override { return 0; }

    base::Result<std::optional<ProcessOutput>> poll(std::chrono::milliseconds) override {
        // An empty optional means still running. The given duration is ignored, and a time-out
        // never fires here, only in wait().
        if (hang_ && !killed_) return std::optional<ProcessOutput>();
        return std::optional<ProcessOutput>(output_);
    }

    base::Result<ProcessOutput> wait() override {
        if (hang_ && !killed_) {
            // Waiting on a child that never ends would block the test forever.
            if (!has_timeout_) return base::fail(base::AppError::io("fake child never ends"));
            // The result then shows code -1, SIGKILL and timed_out together; later waits return
            // the same output.
            kill_now();
            output_.exit.timed_out = true;
        }
        return output_;
    }

    base::Unit kill() override {
        // Killing a process that has already ended keeps its exit data unchanged.
        if (hang_ && !killed_) kill_now();
        return {};
    }

private:
    void kill_now() {
        killed_ = true;
        output_.exit.code = -1;
        output_.exit.signal = SIGKILL;
    }

    ProcessOutput output_;
    bool hang_;
    bool has_timeout_;
    bool killed_ = false;
};

}  // namespace

base::Result<std::unique_ptr<RunningProcess>> FakeProcessRunner::start(const ProcessOptions& options) {
    // Recorded before the responder runs, so starts that fail are listed as well.
    calls_.push_back(options);
    auto output = TRY(respond_(options));
    return std::unique_ptr<RunningProcess>(
        std::make_unique<FakeRunningProcess>(std::move(output), hang_, options.timeout.has_value()));
}

}  // namespace platform
