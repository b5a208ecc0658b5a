/*
 * Maps an asset URL path to an image file on disk and loads it whole into memory. read_asset_image
 * decodes the path once, picks the MIME type from the extension before opening anything, then
 * checks kind and size on the open descriptor, so the file checked is the file read. A failure in
 * any of these steps gives nullopt.
 */
#include "shell/asset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/unique_fd.h"

namespace shell {
namespace {

// Larger files are no image a page shows; refusing them keeps one request from filling memory.
constexpr off_t kMaxImageBytes = 256L * 1024 * 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be present: "%2" has size 2, so 0 + 2 >= 2 refuses it, while "%2F" has
        // size 3 and gives one slash.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> image_mime_type(std::string_view path) {
    const auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, as in "/a.png/file", whose
    // file name has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
    std::string extension(path.substr(dot + 1));
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes = {{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
    }};
    for (const auto& [ext, type] : kTypes) {
        if (extension == ext) return std::string(type);
    }
    return std::nullopt;
}

std::optional<AssetFile> read_asset_image(std::string_view encoded_uri_path) {
    // "/%2Fhome%2Fa.png" (the page's form) and "/home/a.png" both name /home/a.png.
    if (!encoded_uri_path.empty() && encoded_uri_path.front() == '/') encoded_uri_path.remove_prefix(1);
    auto path = percent_decode(encoded_uri_path);
    // The path goes to open as a C string, which ends at the first zero byte, so the name opened
    // would differ from the one whose extension was checked.
    if (!path || path->empty() || path->find('\0') != std::string::npos) return std::nullopt;
    if (path->front() != '/') path = std::string(1, '/').append(*path);
    auto mime = image_mime_type(*path);
    if (!mime) return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked on the open file.
    base::UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxImageBytes) return std::nullopt;
    AssetFile file;
    file.mime_type = std::move(*mime);
    file.bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        const auto got = ::read(fd.get(), file.bytes.data() + done, file.bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file shrank after fstat; the resize below then cuts the unread tail,
        // which would otherwise be zero bytes. Bytes appended after fstat are not read.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    file.bytes.resize(done);
    return file;
}

}  // namespace shell
