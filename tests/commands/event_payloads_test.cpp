/*
 * Turns typed payloads into event messages and compares the name and the JSON text byte for byte,
 * so key order and spacing are fixed too. Terminal events carry their id twice, in the name and in
 * the payload: id 7 is sent as pty:data:7 with "ptyId":7.
 */
#include "commands/models/event_payloads.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

namespace {

using namespace commands::models;

TEST(EventPayloads, ExactNamesAndBytes) {
    struct Case {
        EventMessage got;
        std::string_view name;
        std::string_view payload;
    };
    const Case cases[] = {
        {write_event(TodoChangedPayload{42, "state_changed"}), "todos:changed",
         R"({"todoId":42,"changeType":"state_changed"})"},
        {write_event(TodoChangedPayload{-5, "a\"b\\c\n\x01\x7f é"}), "todos:changed",
         "{\"todoId\":-5,\"changeType\":\"a\\\"b\\\\c\\n\\u0001\x7f é\"}"},
        {write_event(TodoChangedPayload{std::numeric_limits<std::int64_t>::min(), ""}), "todos:changed",
         R"({"todoId":-9223372036854775808,"changeType":""})"},
        {write_event(ProjectChangedPayload{7, "project_created"}), "projects:changed",
         R"({"projectId":7,"changeType":"project_created"})"},
        {write_event(PtyDataPayload{7, "aGk+Pw=="}), "pty:data:7", R"({"ptyId":7,"data":"aGk+Pw=="})"},
        {write_event(PtyDataPayload{12, ""}), "pty:data:12", R"({"ptyId":12,"data":""})"},
        {write_event(PtyExitPayload{7, 0}), "pty:exit:7", R"({"ptyId":7,"exitCode":0})"},
        {write_event(PtyExitPayload{3, -1}), "pty:exit:3", R"({"ptyId":3,"exitCode":-1})"},
        {write_event(PtyExitPayload{3, std::numeric_limits<std::int32_t>::min()}), "pty:exit:3",
         R"({"ptyId":3,"exitCode":-2147483648})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.name, c.name);
        EXPECT_EQ(c.got.payload, c.payload);
    }
}

}  // namespace
