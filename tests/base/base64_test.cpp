/*
 * Checks the encoder and decoder against fixed pairs in both directions, malformed input and every
 * byte value.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base::base64::encode(plain), encoded);
        EXPECT_EQ(base::base64::decode(encoded), std::string(plain)) << encoded;
    }
}

TEST(Base64, DecodingIsStrict) {
    // "Zh==" and "Zm9=" have the right length and padding but leave non-zero bits after the last
    // whole byte.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "Zh==", "Zm9=", "=Zg=",
                             "Zg==Zg==", "Z===", "Zm9vYg==="}) {
        EXPECT_FALSE(base::base64::decode(text)) << text;
    }
}

TEST(Base64, BinaryRoundTrip) {
    // 256 is 85 groups of three plus one byte, so padding is covered too.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(base::base64::decode(base::base64::encode(all)), all);
}

}  // namespace
