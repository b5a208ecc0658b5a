/*
 * Checks the functions that turn ids, titles and URLs into window labels, routes and requests, and
 * those that decide which pages, commands and URLs the app accepts. They are called directly on
 * strings, so no window is opened. The two groups are linked: the label prefixes built by the
 * first, such as "project-" and "image-", are among those the capability check accepts, so a
 * change to one has to be matched in the other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/window_rules.h"

namespace {

TEST(WindowRules, LabelPartsKeepOnlyLabelCharacters) {
    struct Case {
        std::string part;
        std::string label;
    };
    // Letters, digits, "-", "/", ":" and "_" stay; a space or a dot becomes "-". Replacement goes
    // by character, not by byte, so the four-byte emoji also yields one "-". The accented case
    // splits its literal because a hex escape would otherwise swallow the following 1.
    const std::vector<Case> cases = {
        {"ABC-12", "project-7-ABC-12"},
        {"a b/c:d_e.f", "project-7-a-b/c:d_e-f"},
        {"\xC3\xA9" "1", "project-7--1"},  // one accented letter: one "-"
        {"\xF0\x9F\x98\x80", "project-7--"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::project_task_window_spec(7, 12, "t", c.part).label, c.label) << c.part;
    }
}

TEST(WindowRules, EmptyLabelPartsTakeDistinctNumbers) {
    // With nothing to build a label from, each call takes a new number, so two such windows do not
    // collide even for the same task.
    const auto first = shell::project_task_window_spec(7, 1, "t", "").label;
    const auto second = shell::project_task_window_spec(7, 1, "t", "").label;
    EXPECT_TRUE(first.starts_with("project-7-"));
    EXPECT_NE(first, second);
}

TEST(WindowRules, TaskWindowSpec) {
    const auto launch = shell::project_task_window_spec(7, 12, "Fix login", "ABC-3");
    // The route is built from the numeric ids 7 and 12; the text "ABC-3" goes into the label only.
    EXPECT_EQ(launch.route, "/?projectId=7&todoId=12");
    EXPECT_EQ(launch.title, "Fix login - Plovendale");
    // An empty title is not treated specially: the separator stays, leading space included.
    EXPECT_EQ(shell::project_task_window_spec(7, 12, "", "x").title, " - Plovendale");
    EXPECT_EQ(launch.width, 1180);
    EXPECT_EQ(launch.min_height, 640);
    const auto request = shell::task_window_request(launch);
    EXPECT_FALSE(request.decorations);
    EXPECT_TRUE(request.transparent);
    EXPECT_TRUE(request.centered);
    // The prefix ends in "-", so project 70 never reuses a window of project 7.
    EXPECT_FALSE(std::string("project-70-A").starts_with(shell::project_window_prefix(7)));
    // The route is placed inside a quoted script string, so the quotes are part of the expected
    // text.
    EXPECT_EQ(shell::navigation_script("/?projectId=7&todoId=12"), "window.location.assign(\"/?projectId=7&todoId=12\");");
}

TEST(WindowRules, OnlyAssetImagesOpenImageWindows) {
    struct Case {
        std::string url;
        bool accepted;
    };
    // The scheme must be exactly asset, while the host is free. The extension is compared without
    // regard to case, after the query and fragment are dropped: "a.gif?x=1#y" counts as .gif. Only
    // the last extension matters, so "a.png.txt" fails, and a URL without a path has none.
    const std::vector<Case> cases = {
        {"asset://localhost/%2Ftmp%2Fpic.PNG", true},
        {"asset://anything/a/b.jpeg", true},
        {"asset://localhost/%2Fhome%2Fa.webp", true},
        // Nothing serves the asset scheme's http form, so it is no local image.
        {"http://asset.localhost/%2Fhome%2Fa.webp", false},
        {"asset://localhost/%2Ftmp%2Fa.gif?x=1#y", true},
        {"https://asset.localhost/%2Ftmp%2Fa.png", false},
        {"http://example.com/a.png", false},
        {"asset://localhost/%2Ftmp%2Fa.svg", false},
        {"asset://localhost/%2Ftmp%2Fa.png.txt", false},
        {"asset://localhost", false},
        {"kestrovan://localhost/logo.png", false},
        {"file:///tmp/a.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_local_asset_window_url(c.url), c.accepted) << c.url;
}

TEST(WindowRules, ImageRoutesEncodeTheWholeUrlOnceMore) {
    // The percent signs are encoded as well: %2F becomes %252F. Decoding the query value once then
    // gives back the original URL with its own escapes intact.
    EXPECT_EQ(shell::build_image_window_route("asset://localhost/%2Ftmp%2Fpic.PNG"),
              "/?imageWindow=1&imageSrc=asset%3A%2F%2Flocalhost%2F%252Ftmp%252Fpic.PNG");
    const auto first = shell::image_window_request("asset://localhost/a.png");
    const auto second = shell::image_window_request("asset://localhost/a.png");
    EXPECT_TRUE(first.label.starts_with("image-"));
    // The same picture asked for twice gets two labels, unlike a task window, whose label repeats
    // for the same non-empty part.
    EXPECT_NE(first.label, second.label);
    EXPECT_EQ(first.title, "Image - Plovendale");
    EXPECT_EQ(first.width, 960);
    EXPECT_EQ(first.min_width, 360);
}

TEST(AppContext, IpcIsAnsweredOnlyForTheAppsOwnPages) {
    struct Case {
        std::optional<std::string_view> view_uri;
        std::optional<std::string_view> origin;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"kestrovan://localhost/", "kestrovan://localhost", true},
        {"kestrovan://localhost/?projectId=3", "kestrovan://localhost", true},
        {"kestrovan://localhost/", "null", false},  // a sandboxed frame inside the app's page
        {"kestrovan://localhost/", std::nullopt, false},
        {"kestrovan://localhost/", "http://127.0.0.1:8000", false},
        {"http://127.0.0.1:8000/", "kestrovan://localhost", false},
        {"kestrovan://localhost.evil/", "kestrovan://localhost.evil", false},
        {"kestrovan://localhost:8/", "kestrovan://localhost:8", false},
        {std::nullopt, "kestrovan://localhost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::ipc_caller_allowed(c.view_uri, c.origin), c.allowed)
            << c.view_uri.value_or("-") << " " << c.origin.value_or("-");
    }
}

TEST(AppContext, NavigationStaysOnTheAppsOrigin) {
    EXPECT_TRUE(shell::navigation_allowed("kestrovan://localhost/?todoId=3"));
    // Inline srcdoc frames load under this address, so it is accepted although it is not on the
    // app's origin.
    EXPECT_TRUE(shell::navigation_allowed("about:srcdoc"));
    // Asset URLs may supply images to a page but are no place to navigate to; image windows use an
    // app route that carries the URL as a parameter.
    for (const char* uri : {"https://example.com/", "http://127.0.0.1/", "file:///etc/passwd", "ipc://localhost/x",
                            "asset://localhost/%2Ftmp%2Fa.png", "data:text/html,x", "kestrovan://other/"}) {
        EXPECT_FALSE(shell::navigation_allowed(uri)) << uri;
    }
}

TEST(AppContext, CapabilityLabelsAndOpenerScope) {
    // "main" must match exactly and with its case, whereas the other kinds are recognised by their
    // prefix followed by a varying part.
    for (const char* label : {"main", "workspace-0-2", "image-3", "project-7-task-12", "task-5", "terminal-2"}) {
        EXPECT_TRUE(shell::label_has_capability(label)) << label;
    }
    for (const char* label : {"settings-1", "mainx", "Main", ""}) EXPECT_FALSE(shell::label_has_capability(label)) << label;
    EXPECT_TRUE(shell::builtin_command_allowed("plugin:window|start_dragging"));
    EXPECT_TRUE(shell::builtin_command_allowed("plugin:menu|popup"));
    // Being a plugin command is not enough: the dialog and opener commands are refused here, while
    // opener URLs have a check of their own.
    EXPECT_FALSE(shell::builtin_command_allowed("plugin:dialog|open"));
    EXPECT_FALSE(shell::builtin_command_allowed("plugin:opener|open_path"));
    // The scheme decides: mail and https links may be opened, local files and script URLs may not.
    EXPECT_TRUE(shell::opener_url_allowed("mailto:a@b.c"));
    EXPECT_TRUE(shell::opener_url_allowed("https://example.com"));
    EXPECT_FALSE(shell::opener_url_allowed("file:///etc/passwd"));
    EXPECT_FALSE(shell::opener_url_allowed("javascript:alert(1)"));
}

TEST(AppContext, PolicyHeaderForbidsFraming) {
    const auto policy = shell::content_security_policy();
    EXPECT_TRUE(policy.starts_with("default-src 'self' ipc: http://ipc.localhost; "));
    EXPECT_NE(policy.find("; frame-ancestors 'none'"), std::string::npos);
    // The closing semicolon is part of the search, so an extra source added to script-src would
    // make this fail. The same holds for img-src below.
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos);
    // Local images come through the asset scheme alone, as the image-window rule has it.
    EXPECT_NE(policy.find("img-src 'self' asset: http: https: data: blob:;"), std::string::npos);
    EXPECT_EQ(policy.find("asset.localhost"), std::string::npos);
    const auto main = shell::main_window_entry();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.width, 1440);
    EXPECT_EQ(main.min_height, 640);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.transparent);
}

}  // namespace
