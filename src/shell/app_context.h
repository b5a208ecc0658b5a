#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"

// The fixed configuration the desktop shell is built from: product metadata, the main window's
// entry, the page's security settings and which built-in shell facilities a window may call.
namespace shell {

inline constexpr std::string_view kProductName = "Plovendale";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.drelmonte.kestrovantasks";
inline constexpr std::string_view kPackageDescription = "Plovendale desktop app";
inline constexpr std::string_view kPackageName = "kestrovan-tasks";
inline constexpr std::string_view kAuthors = "Drelmonte";
inline constexpr std::string_view kDatabaseFileName = "kestrovan.sqlite3";
// The program's name as the toolkit knows it; earlier builds let the web view keep its data under it.
inline constexpr std::string_view kProgramName = "kestrovan_tasks";

// The pages are served on the app's own scheme; commands go to the IPC scheme and local images
// come through the asset scheme.
inline constexpr std::string_view kAppScheme = "kestrovan";
inline constexpr std::string_view kAppOrigin = "kestrovan://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
// Local files reach the pages through the asset scheme only: nothing serves an http form of it,
// so neither the page policy nor the image-window rule names one.
inline constexpr std::string_view kAssetScheme = "asset";

// The policy the app's pages run under, as the response header. The page carries the same policy
// in a meta tag; only the header can say frame-ancestors.
std::string content_security_policy();

// The configuration's one window entry.
commands::WindowRequest main_window_entry();

// The app's page at a route ("/", "/?projectId=3", ...).
std::string app_url(std::string_view route);

// The URI is a page of the app's own origin on its own scheme.
bool is_app_page_uri(std::string_view uri);

// Whether an IPC request may run: the calling view shows a page of the app's origin and the
// request's Origin header (which a frame of another origin cannot forge) is that origin.
bool ipc_caller_allowed(std::optional<std::string_view> view_uri, std::optional<std::string_view> origin_header);

// A page may navigate its window only within the app's origin.
bool navigation_allowed(std::string_view uri);

// http and https URLs, which leave the app for the system browser.
bool is_web_url(std::string_view uri);

// Window labels that may use the built-in shell facilities.
bool label_has_capability(std::string_view label);

// The built-in facilities ("plugin:<family>|<command>") a window may call.
bool builtin_command_allowed(std::string_view command);

// URLs the opener may hand to the system: mailto:, tel:, http:// and https://.
bool opener_url_allowed(std::string_view url);

}  // namespace shell
