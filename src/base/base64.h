#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::base64 {

// RFC 4648 standard alphabet, padded.
std::string encode(std::string_view bytes);

// Strict: padded length, standard alphabet only, no white space, and the unused bits of the
// last group must be zero, so every accepted text is the one `encode` would write.
std::optional<std::string> decode(std::string_view text);

}  // namespace base::base64
