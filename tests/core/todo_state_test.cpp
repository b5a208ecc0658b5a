#include "core/tasks/todo_state.h"

#include <gtest/gtest.h>

namespace {

using core::TodoState;

TEST(TodoState, LenientLabels) {
    struct Case {
        const char* input;
        TodoState want;
    };
    const Case cases[] = {
        {"Ready to Test", TodoState::ReadyToTest}, {"ready-to-test", TodoState::ReadyToTest},
        {"READY_TO_TEST", TodoState::ReadyToTest}, {"  done ", TodoState::Done},
        {"To  Do", TodoState::ToDo},               {"needs_feedback", TodoState::NeedsFeedback},
        {"Needs Feedback", TodoState::NeedsFeedback}, {"ICEBOX", TodoState::Icebox},
    };
    for (const auto& c : cases) {
        const auto got = TodoState::from_label(c.input);
        ASSERT_TRUE(got) << c.input;
        EXPECT_EQ(*got, c.want) << c.input;
    }
}

TEST(TodoState, RefusalNamesTheKey) {
    struct Case {
        const char* input;
        const char* key;
    };
    // Other characters stay in the key, so the full stop, the exclamation mark and the tab each
    // make the lookup fail.
    const Case cases[] = {{"Ready to Test.", "readytotest."}, {"to\tdo", "to\tdo"}, {"needs feedback!", "needsfeedback!"},
                          {"", ""},                           {"In Box", "inbox"},  {"Inbox", "inbox"}};
    for (const auto& c : cases) {
        const auto got = TodoState::from_label(c.input);
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error().message(), std::string("unknown todo state: ") + c.key);
    }
}

TEST(TodoState, LabelsRoundTripInOrder) {
    const char* labels[] = {"Icebox",  "To Do",         "Doing",          "Blocked", "Delegated",
                            "Waiting", "Ready to Test", "Needs Feedback", "Done",    "Archived"};
    // Stops the test before the loop below could index past the end.
    ASSERT_EQ(TodoState::all().size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(TodoState::all()[i].label(), labels[i]);
        EXPECT_EQ(*TodoState::from_label(labels[i]), TodoState::all()[i]);
    }
    EXPECT_TRUE(TodoState(TodoState::NeedsFeedback).is_review());
    EXPECT_FALSE(TodoState(TodoState::Doing).is_review());
    EXPECT_FALSE(TodoState(TodoState::Archived).is_active());
    EXPECT_TRUE(TodoState(TodoState::Icebox).is_active());
}

}  // namespace
