#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/process.h"

namespace platform {

// Stands in for programs that cannot run in tests (agent CLIs and the like): every start is
// remembered and answered by `respond`, without starting anything.
class FakeProcessRunner final : public ProcessRunner {
public:
    using Responder = std::function<base::Result<ProcessOutput>(const ProcessOptions&)>;

    explicit FakeProcessRunner(Responder respond) : respond_(std::move(respond)) {}

    // An error from `respond` is the error of the start itself (a program that cannot start).
    // With `hang` set, started children never end by themselves: they end when killed, and then
    // report SIGKILL, or the time-out when one is set and the caller waits.
    base::Result<std::unique_ptr<RunningProcess>> start(const ProcessOptions& options) override;

    void set_hang(bool hang) { hang_ = hang; }
    const std::vector<ProcessOptions>& calls() const { return calls_; }

private:
    Responder respond_;
    bool hang_ = false;
    std::vector<ProcessOptions> calls_;
};

}  // namespace platform
