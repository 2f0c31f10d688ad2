// Bytes from a file shown inside one line of a message.
#include "platform/visibletext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleText, ControlsAndBytesThatAreNoUtf8ShowAsHex) {
    struct Case {
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"TUserConstElement", "TUserConstElement"},
        {"", ""},
        // Characters of any script stay; so do a quote and a backslash.
        {"表 é'\\", "表 é'\\"},
        {"a\nb\r\n", "a\\x0Ab\\x0D\\x0A"},
        {std::string("\0\t\x1B\x7F", 4), "\\x00\\x09\\x1B\\x7F"},
        // C1 controls, the line and paragraph separators: whole UTF-8 characters
        // that still break or hide a line.
        {"x\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9", "x\\xC2\\x85y\\xE2\\x80\\xA8z\\xE2\\x80\\xA9"},
        // A CP932 name: its lead byte starts no UTF-8 character, its trail 0x5C is "\".
        {"\x95\x5C.dat", "\\x95\\.dat"},
        // A stray trail byte, a cut character, an overlong "/", a surrogate, beyond
        // U+10FFFF, and bytes that never start one: each byte for itself, and what
        // follows is read afresh.
        {"\x80", "\\x80"},
        {"a\xE3\x81", "a\\xE3\\x81"},
        {"\xE3\x81" "A", "\\xE3\\x81A"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xFE\xFF\xF5", "\\xFE\\xFF\\xF5"},
        // The largest characters of each length that are well formed stay.
        {"\xDF\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "\xDF\xBF\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        const std::string shown = kv::VisibleOnOneLine(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.shown;
    }
}

TEST(VisibleText, AnyByteStringGivesOneLineOfWellFormedUtf8) {
    // Every pair of bytes, and each beside a character of three bytes.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{char(a), char(b), '\xE3', '\x81', '\x82'};
            const std::string shown = kv::VisibleOnOneLine(bytes);
            for (char c : shown) ASSERT_GE(static_cast<unsigned char>(c), 0x20) << a << ' ' << b;
            ASSERT_EQ(shown.find('\x7F'), std::string::npos) << a << ' ' << b;
            ASSERT_EQ(kv::VisibleOnOneLine(shown), shown) << a << ' ' << b;
            ASSERT_EQ(shown.substr(shown.size() - 3), "\xE3\x81\x82") << a << ' ' << b;
        }
    }
}

}  // namespace
