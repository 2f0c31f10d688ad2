#include "platform/visibletext.h"

#include <cstddef>
#include <cstdint>

namespace kv {

namespace {

// The length of the well-formed UTF-8 character at the start of s, 0 where none
// starts there (a stray trail byte, an overlong form, a surrogate, beyond
// U+10FFFF, cut short). *code gets the character.
std::size_t CharacterAt(std::string_view s, std::uint32_t* code) {
    const auto b = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    std::size_t n;
    std::uint32_t c, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}

// Characters that break a line or are not shown as themselves.
bool IsControl(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string VisibleOnOneLine(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::uint32_t c = 0;
        std::size_t n = CharacterAt(bytes, &c);
        const bool shown = n != 0 && !IsControl(c);
        if (n == 0) n = 1;  // a byte that starts no character stands alone
        if (shown) {
            out.append(bytes.substr(0, n));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = static_cast<unsigned char>(bytes[i]);
                out += "\\x";
                out += kHex[v >> 4];
                out += kHex[v & 0x0F];
            }
        }
        bytes.remove_prefix(n);
    }
    return out;
}

}  // namespace kv
