// The task server's command envelope: the JSON body in, one answer object out, whatever the
// command does or throws. Called on several workers at once; holds no state of its own.

#include "server/command_handler.h"

#include <exception>
#include <string>
#include <string_view>

#include "core/read/snapshot_answer.h"

namespace server {
namespace {

// {"data": snapshot, "ok": true}, the snapshot's sorted text made a megabyte at a time.
class SnapshotBody final : public net::BodySource {
public:
    explicit SnapshotBody(std::shared_ptr<const core::SnapshotAnswer> snapshot)
        : text_(std::move(snapshot), true) {}
    std::size_t size() const override { return kHead.size() + text_.size() + kTail.size(); }
    bool next(std::string& part) override {
        if (done_) return false;
        if (!started_) {
            part += kHead;
            started_ = true;
        }
        if (!text_.append_some(part, kPartBytes)) {
            part += kTail;
            done_ = true;
        }
        return true;
    }

private:
    static constexpr std::string_view kHead = "{\"data\":";
    static constexpr std::string_view kTail = ",\"ok\":true}";
    // Large enough that each part costs few system calls, small enough to stay in cache.
    static constexpr std::size_t kPartBytes = 1 << 20;
    core::SnapshotAnswer::Text text_;
    bool started_ = false;
    bool done_ = false;
};

CommandAnswer failure(std::string text) {
    return CommandAnswer{false, base::dump_compact(base::Json{{"error", std::move(text)}, {"ok", false}}), nullptr};
}

}  // namespace

CommandAnswer handle_command(CommandDispatch& dispatch, std::string_view body) {
    try {
        auto parsed = base::parse_json(body);
        if (!parsed) return failure("invalid JSON body: " + parsed.error().message());
        base::Json& request = *parsed;
        const auto command = request.is_object() ? request.find("command") : request.end();
        if (command == request.end() || !command->is_string()) return failure("missing \"command\"");
        const auto args_it = request.find("args");
        // Moved, not copied: a large body's arguments are its bulk.
        const base::Json args = args_it == request.end() ? base::Json(nullptr) : std::move(*args_it);
        auto result = dispatch(command->get_ref<const std::string&>(), args);
        if (!result) return failure(std::move(result).error());
        if (const auto& snapshot = result->snapshot())
            return CommandAnswer{true, {}, std::make_unique<SnapshotBody>(snapshot)};
        // {"data": ..., "ok": true}: the order a sorted object prints.
        CommandAnswer answer{true, "{\"data\":", nullptr};
        result->append_text(answer.text);
        answer.text += ",\"ok\":true}";
        return answer;
    } catch (const std::exception& e) {
        return failure(std::string("internal error: ") + e.what());
    } catch (...) {
        return failure("internal error");
    }
}

}  // namespace server
