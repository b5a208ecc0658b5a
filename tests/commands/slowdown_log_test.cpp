/*
 * Checks the log of slowdown profile records, which holds one compact JSON object per line. The
 * command finds the log under the app's data folder and trims the batch, while the rotation
 * function takes explicit paths and a byte limit, so its size rules can be tried with a few bytes.
 * Expected files are compared as whole text, built from numbered records and the lines they should
 * turn into.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_handle_fake.h"
#include "commands/slowdown_log.h"
#include "data_folder_store.h"
#include "support/temp_dir.h"

namespace {

using data_folder_store::read_file;
using data_folder_store::write_file;

std::vector<base::Json> numbered(int count) {
    std::vector<base::Json> records;
    for (int i = 0; i < count; ++i) records.push_back(base::Json{{"n", i}});
    return records;
}

// The range is half open: lines_of(1, 3) gives the lines for 1 and 2.
std::string lines_of(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += "{\"n\":" + std::to_string(i) + "}\n";
    return text;
}

TEST(SlowdownProfileLog, AppendsTheLastRecordsOfTheBatchAsSortedCompactLines) {
    test_support::TempDir dir;
    commands::FakeAppHandle app(dir.path());
    commands::models::AppendSlowdownProfileRecordsCommand input;
    input.records = numbered(600);
    // The batch now holds 601 records, of which the last 500 are kept: 0 to 100 are dropped, 101
    // to 599 stay, and this one ends the file. Its keys are spaced and out of order to show the
    // sorting and the compact form.
    input.records.push_back(base::Json::parse(R"({"zeta": 1, "alpha": [1, 2]})"));
    ASSERT_TRUE(commands::append_slowdown_profile_records(app, input));
    EXPECT_EQ(read_file(dir / "logs/slowdown-profile.jsonl"), lines_of(101, 600) + "{\"alpha\":[1,2],\"zeta\":1}\n");

    // The cap applies to a batch and not to the file, so this call adds a line to the 500 already
    // there.
    ASSERT_TRUE(commands::append_slowdown_profile_records(app, {numbered(1)}));
    EXPECT_EQ(read_file(dir / "logs/slowdown-profile.jsonl"),
              lines_of(101, 600) + "{\"alpha\":[1,2],\"zeta\":1}\n" + lines_of(0, 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "logs/slowdown-profile.previous.jsonl"));
}

TEST(SlowdownProfileLog, AnEmptyBatchTouchesNothingAndAFailedDataFolderIsTheShellText) {
    test_support::TempDir dir;
    commands::FakeAppHandle app(dir.path());
    ASSERT_TRUE(commands::append_slowdown_profile_records(app, {}));
    // Even the folder is not created for an empty batch.
    EXPECT_FALSE(std::filesystem::exists(dir / "logs"));

    app.fail_data_dir_with = "no data folder";
    auto failed = commands::append_slowdown_profile_records(app, {numbered(1)});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no data folder");
}

TEST(SlowdownProfileLog, RotatesAtTheLimitAndCutsAnOversizedBatchToWholeLines) {
    // Each numbered line below ten is 8 bytes: {"n":0}\n
    struct Case {
        std::string name;
        std::string current_before;  // absent file when empty
        std::string previous_before;
        int records;
        std::uint64_t limit;
        std::string want_current;
        std::string want_previous;  // "<none>" when the file must not exist
    };
    // A log may reach the limit but not pass it: 8 + 8 bytes fit in 16, while 9 + 8 = 17 rotate
    // and replace the "old" previous log. Three lines make 24 bytes, so under a limit of 20 the
    // first is dropped and 16 remain; with "abcde" in place that makes 21, which rotates.
    const std::vector<Case> cases = {
        {"fits exactly", std::string(8, 'x'), "", 1, 16, std::string(8, 'x') + lines_of(0, 1), "<none>"},
        {"one byte over rotates", std::string(9, 'x'), "old", 1, 16, lines_of(0, 1), std::string(9, 'x')},
        {"fresh log, batch at the limit", "", "", 2, 16, lines_of(0, 2), "<none>"},
        {"batch over the limit keeps its whole-line tail", "", "", 3, 20, lines_of(1, 3), "<none>"},
        {"tail over an existing log rotates", "abcde", "", 3, 20, lines_of(1, 3), "abcde"},
        {"a single line longer than the limit writes nothing", "abc", "", 1, 5, "abc", "<none>"},
    };
    for (const auto& c : cases) {
        test_support::TempDir dir;
        const auto log = dir / "logs/slowdown-profile.jsonl";
        const auto previous = dir / "logs/slowdown-profile.previous.jsonl";
        // An empty string leaves the file absent instead of creating an empty one.
        if (!c.current_before.empty()) write_file(log, c.current_before);
        if (!c.previous_before.empty()) write_file(previous, c.previous_before);
        const auto records = numbered(c.records);
        auto done = commands::append_slowdown_profile_jsonl_with_rotation(log, previous, records, c.limit);
        // Writing nothing because the one line is too long still counts as success.
        ASSERT_TRUE(done) << c.name << ": " << done.error();
        EXPECT_EQ(read_file(log), c.want_current) << c.name;
        if (c.want_previous == "<none>") {
            EXPECT_FALSE(std::filesystem::exists(previous)) << c.name;
        } else {
            EXPECT_EQ(read_file(previous), c.want_previous) << c.name;
        }
    }
}

TEST(SlowdownProfileLog, RefusesAZeroLimitAndReportsAFolderThatCannotBeMade) {
    test_support::TempDir dir;
    const auto records = numbered(1);
    auto zero = commands::append_slowdown_profile_jsonl_with_rotation(dir / "a.jsonl", dir / "b.jsonl", records, 0);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "slowdown profile max bytes must be greater than zero");

    // A plain file occupies the path where the log folder would have to be, so the folder cannot
    // be made. The error's wording is left open and just has to be there.
    write_file(dir / "logs", "a file in the way");
    auto blocked =
        commands::append_slowdown_profile_jsonl_with_rotation(dir / "logs/a.jsonl", dir / "logs/b.jsonl", records, 100);
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.error().empty());
}

}  // namespace
