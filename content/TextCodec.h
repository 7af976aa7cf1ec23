#pragma once

#include <string>
#include <string_view>

namespace kb {

// Bodies read straight as text use the ANSI code page of the program's users (GBK); a
// byte-order mark is not special there and stays in the text.
std::string ansiToUtf8(std::string_view bytes);

// Files read as lists: a byte-order mark picks UTF-16 LE, UTF-16 BE or UTF-8 and is
// dropped; without one the bytes are ANSI. A UTF-8 mark in front of bytes that are not
// UTF-8 yields an empty text, which reads as a list without lines.
std::string decodeListBytes(std::string_view bytes);

} // namespace kb
