/*
 * Checks that append_trimmed holds a growing string to its limit by dropping bytes from the front.
 */
#include <gtest/gtest.h>

#include <string>

#include "pty/pty_session.h"

namespace {

TEST(Scrollback, KeepsExactlyTheLimitAndDropsTheOldestByteBeyondIt) {
    std::string kept;
    std::string output(pty::kScrollbackBytes, 'a');
    // Marks the oldest byte: it must survive filling up to the limit and go with one byte more.
    output.front() = 'F';
    pty::append_trimmed(kept, output, pty::kScrollbackBytes);
    ASSERT_EQ(kept.size(), pty::kScrollbackBytes);
    EXPECT_EQ(kept.front(), 'F');

    pty::append_trimmed(kept, "Z", pty::kScrollbackBytes);
    ASSERT_EQ(kept.size(), pty::kScrollbackBytes);
    EXPECT_EQ(kept.front(), 'a');
    EXPECT_EQ(kept.back(), 'Z');
}

TEST(Scrollback, ManySmallAppendsKeepTheNewestBytesInOrder) {
    std::string kept;
    std::string all;
    for (int i = 0; i < 20000; ++i) {
        // The last pieces are 6 bytes long and 1000 is no multiple of 6, so the cut falls inside a
        // number.
        const std::string piece = std::to_string(i) + ",";
        all += piece;
        pty::append_trimmed(kept, piece, 1000);
    }
    EXPECT_EQ(kept, all.substr(all.size() - 1000));
}

}  // namespace
