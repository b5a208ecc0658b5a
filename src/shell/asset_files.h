#pragma once

#include <optional>
#include <string>
#include <string_view>

// Local images for the pages (editor images, image windows), served on the asset scheme.
namespace shell {

struct AssetFile {
    std::string bytes;
    std::string mime_type;
};

// Percent-decoding of a URI component; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

// The MIME type of an image file name that may be served, by its extension (any case).
std::optional<std::string> image_mime_type(std::string_view path);

// The image at the decoded absolute path of an asset URL ("/%2Fhome%2Fa.png"). Only regular
// image files are served: a folder, device, FIFO, socket, other kind of file or unreadable path is
// nothing, and the caller answers 404 without saying why.
std::optional<AssetFile> read_asset_image(std::string_view encoded_uri_path);

}  // namespace shell
