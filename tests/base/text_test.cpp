/*
 * Checks the text helpers: trimming, case mapping in its full Unicode and ASCII-only forms, and
 * UTF-8 validation with lossy repair.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

using namespace base::text;

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string_view input, want;
    };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\r\nx\n", "x"},
        {"\u00a0\u2003x\u3000", "x"},       // no-break space, em space, ideographic space
        {"\u200bx", "\u200bx"},             // zero-width space is not white space
        {"", ""},
        {" \u2028 ", ""},
        {"ä ", "ä"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.want) << c.input;
}

TEST(Text, FullUnicodeCaseMapping) {
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_lower("ÄBC İ"), "äbc i\u0307");
    EXPECT_EQ(to_upper("ab1"), "AB1");
    EXPECT_EQ(to_lower(""), "");
    EXPECT_EQ(ascii_lower("ÄBC"), "Äbc");
    EXPECT_EQ(ascii_upper("abcä"), "ABCä");
    EXPECT_TRUE(ascii_iequals("Red", "rED"));
    // The letters "a" and "A" would match, but the umlauts differ in case and only ASCII is
    // folded.
    EXPECT_FALSE(ascii_iequals("Äa", "äA"));
}

TEST(Text, Utf8ValidationAndLossyDecoding) {
    struct Case {
        std::string_view input;
        bool valid;
        std::string_view lossy;
    };
    // A cut-off but so far valid prefix yields one replacement. In the surrogate row \xa0 may not
    // follow \xed, so each of the three bytes is replaced by itself.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xe2\x82\xac", true, "\xe2\x82\xac"},
        {"a\xffz", false, "a\xef\xbf\xbdz"},
        {"\xe2\x82", false, "\xef\xbf\xbd"},              // truncated sequence: one replacement
        {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
        {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},  // overlong
        {"\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
        EXPECT_EQ(lossy_utf8(c.input), c.lossy) << c.input;
    }
}

}  // namespace
