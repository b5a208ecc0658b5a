/*
 * Tests that turn paths into request form and hand them to read_asset_image, which must return
 * bytes and a MIME type for a readable regular image and nothing for other inputs. Files are
 * created in a temporary directory per test, and percent_decode is also checked by itself.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/unique_fd.h"
#include "shell/asset_files.h"
#include "support/temp_dir.h"

namespace {

// Escapes the slashes alone, after a leading raw one: /tmp/a.png becomes /%2Ftmp%2Fa.png. Other
// characters pass unchanged, so a path containing % would not survive the round trip.
std::string encoded(const std::filesystem::path& path) {
    std::string out = "/";
    for (const char c : path.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
}

TEST(AssetFiles, ServesRegularImageFiles) {
    test_support::TempDir dir;
    const auto image = dir / "pic.PNG";
    std::ofstream(image) << "\x89PNG-bytes";
    const auto file = shell::read_asset_image(encoded(image));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->bytes, "\x89PNG-bytes");
    EXPECT_EQ(file->mime_type, "image/png");
    // The raw slash form decodes to the same path.
    EXPECT_TRUE(shell::read_asset_image(image.string()));
}

TEST(AssetFiles, RefusesEverythingButRegularImages) {
    test_support::TempDir dir;
    std::filesystem::create_directory(dir / "folder.png");
    // A FIFO without a writer blocks a plain open for reading, and /dev/zero behind the next link
    // never ends, so a reader that trusted the .png name would hang here.
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "device.png");
    std::ofstream(dir / "notes.txt") << "text";
    std::ofstream(dir / "locked.png") << "x";
    std::filesystem::permissions(dir / "locked.png", std::filesystem::perms::none);
    base::UniqueFd sock(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto socket_path = (dir / "socket.png").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    for (const char* name : {"folder.png", "pipe.png", "device.png", "notes.txt", "missing.png", "socket.png"}) {
        EXPECT_FALSE(shell::read_asset_image(encoded(dir / name))) << name;
    }
    // Root ignores permission bits and could read the locked file.
    if (geteuid() != 0) {
        EXPECT_FALSE(shell::read_asset_image(encoded(dir / "locked.png")));
    }
    // zz is not a hex pair, and %00 in the next call decodes to a NUL, which would cut a C path
    // short.
    EXPECT_FALSE(shell::read_asset_image("/%2Ftmp%2Fbad%zz.png"));
    EXPECT_FALSE(shell::read_asset_image("/%2Ftmp%2Fa%00.png"));
}

TEST(AssetFiles, PercentDecoding) {
    EXPECT_EQ(shell::percent_decode("%2Fhome%2Fa%20b.png"), "/home/a b.png");
    EXPECT_EQ(shell::percent_decode("plain"), "plain");
    EXPECT_FALSE(shell::percent_decode("%2"));
    EXPECT_FALSE(shell::percent_decode("%g0"));
}

}  // namespace
