#pragma once
// Bytes from outside the program (a damaged or crafted file) shown inside one line of
// a message: nothing in them can start a new line or pass for the message's own text.

#include <string>
#include <string_view>

namespace kv {

// The bytes as UTF-8 text on one line: every byte of a control character (C0 and
// C1, DEL, the line and paragraph separators) and every byte that is no part of a
// well-formed UTF-8 character is written as \xHH (two upper-case hex digits); the
// rest is kept as it is.
std::string VisibleOnOneLine(std::string_view bytes);

}  // namespace kv
