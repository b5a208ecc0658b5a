/*
 * Checks where per-application data and cache folders land under the XDG base-directory variables
 * and under HOME. Each test first sets the XDG variable to an absolute path and expects the bundle
 * id appended to it. It then tries unusable values and expects the default below HOME.
 */
#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using test_support::ScopedEnv;

TEST(DataDir, XdgDataHomeThenHomeDefault) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg");
        EXPECT_EQ(platform::app_data_dir(platform::kDesktopBundleId), "/tmp/xdg/com.drelmonte.kestrovantasks");
        EXPECT_EQ(platform::app_data_dir(platform::kServerBundleId), "/tmp/xdg/com.drelmonte.kestrovantasks.dev");
    }
    ScopedEnv home("HOME", "/home/u");
    // No value, an empty value and a relative path must all give the same default, so a relative
    // folder never depends on the current directory.
    for (std::optional<std::string> xdg_value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                 std::optional<std::string>{"relative/dir"}}) {
        ScopedEnv xdg("XDG_DATA_HOME", xdg_value);
        EXPECT_EQ(platform::app_data_dir(platform::kDesktopBundleId),
                  "/home/u/.local/share/com.drelmonte.kestrovantasks");
    }
}

TEST(DataDir, XdgCacheHomeThenHomeDefault) {
    // A data folder different from the cache folder shows up in the result if the cache lookup
    // reads the wrong variable.
    ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-data");
    {
        ScopedEnv xdg("XDG_CACHE_HOME", "/tmp/xdg-cache");
        EXPECT_EQ(platform::app_cache_dir(platform::kDesktopBundleId), "/tmp/xdg-cache/com.drelmonte.kestrovantasks");
        EXPECT_EQ(platform::user_cache_home(), "/tmp/xdg-cache");
    }
    ScopedEnv home("HOME", "/home/u");
    for (std::optional<std::string> xdg_value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                 std::optional<std::string>{"relative/dir"}}) {
        ScopedEnv xdg("XDG_CACHE_HOME", xdg_value);
        EXPECT_EQ(platform::app_cache_dir(platform::kDesktopBundleId), "/home/u/.cache/com.drelmonte.kestrovantasks");
    }
}

}  // namespace
