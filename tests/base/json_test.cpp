/*
 * Checks the JSON writers and parser, and the error values and TRY macro that carry failures
 * without exceptions.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace {

TEST(Json, CompactSortedAndOrderedWriters) {
    base::Json sorted = {{"b", 1}, {"a", nullptr}, {"c", "x"}};
    EXPECT_EQ(base::dump_compact(sorted), R"({"a":null,"b":1,"c":"x"})");
    base::OrderedJson ordered;
    // "b" goes in first to show that this type keeps insertion order, where the plain one sorts
    // its keys.
    ordered["b"] = 1;
    ordered["a"] = true;
    EXPECT_EQ(base::dump_compact(ordered), R"({"b":1,"a":true})");
    EXPECT_EQ(base::dump_pretty(base::Json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape.
    base::Json value = std::string("a\xff" "b");
    EXPECT_EQ(base::dump_compact(value), "\"a\xef\xbf\xbd" "b\"");
}

TEST(Json, ParseErrorsAreValues) {
    EXPECT_TRUE(base::parse_json(R"({"a": [1, 2]})"));
    const auto bad = base::parse_json("{\"a\":");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is_invalid_input());
}

TEST(AppError, DisplayAndDebugForms) {
    const auto err = base::AppError::invalid_input("todo id is required");
    EXPECT_EQ(err.message(), "todo id is required");
    EXPECT_EQ(err.debug_string(), R"(InvalidInput("todo id is required"))");
    EXPECT_EQ(base::AppError::database("Query returned no rows").debug_string(), R"(Database("Query returned no rows"))");
    EXPECT_EQ(base::AppError::io_errno(ENOENT).message(), "No such file or directory");
}

base::Result<int> half(int n) {
    if (n % 2) return base::invalid_input("odd");
    return n / 2;
}

// TRY unwraps a value or returns the error at once: 8 gives 4, then 2, while 6 gives 3, whose
// halving fails with "odd".
base::Result<int> quarter(int n) {
    const int h = TRY(half(n));
    return TRY(half(h));
}

TEST(AppError, TryPropagates) {
    EXPECT_EQ(*quarter(8), 2);
    EXPECT_EQ(quarter(6).error().message(), "odd");
}

}  // namespace
