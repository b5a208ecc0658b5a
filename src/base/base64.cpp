/*
 * Turns bytes into padded Base64 text and back, four characters for every three bytes. Both
 * directions share one alphabet, the decoder through a reverse table built from it at compile
 * time, so they cannot disagree. Decoding is strict: a bad length, a foreign character or
 * misplaced padding gives no result, while empty text gives empty bytes.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace base::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_reverse() {
    std::array<int8_t, 256> table{};
    // -1 marks a byte outside the alphabet. '=' is one of them, so padding anywhere but the end
    // fails the lookup in `decode`.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr auto kReverse = make_reverse();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the unsigned char step, a byte from 0x80 up could sign-extend and overwrite its
        // neighbours' bits.
        const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing bytes stay zero: a lone "M" (0x4D) makes n 0x4D0000, sextets 19 and 16, so
        // "TQ==".
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=') ++pad;
            if (pad && text[i + 2] == '=') ++pad;
        }
        uint32_t n = 0;
        for (size_t j = 0; j < 4; ++j) {
            int value = 0;
            // Padded places still shift in six zero bits, which keeps the real bytes at fixed
            // positions in n.
            if (j < 4 - static_cast<size_t>(pad)) {
                value = kReverse[static_cast<unsigned char>(text[i + j])];
                if (value < 0) return std::nullopt;
            }
            n = n << 6 | static_cast<uint32_t>(value);
        }
        out += static_cast<char>(n >> 16 & 0xFF);
        if (pad < 2) out += static_cast<char>(n >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
        // Non-zero bits under the padding mean a text that `encode` never writes.
        if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    }
    return out;
}

}  // namespace base::base64
