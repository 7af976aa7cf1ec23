#pragma once

#include <string>
#include <string_view>

namespace kb {

// Appends one Unicode code point to out as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Bodies read straight as text use the ANSI code page of the program's users (GBK); a
// byte-order mark is not special there and stays in the text.
std::string ansiToUtf8(std::string_view bytes);

// Files read as lists: a byte-order mark picks UTF-16 LE, UTF-16 BE or UTF-8 and is
// dropped; without one the bytes are ANSI. A UTF-8 mark in front of bytes that are not
// UTF-8 yields an empty text, which reads as a list without lines.
std::string decodeListBytes(std::string_view bytes);

// Transcript files: a byte-order mark picks UTF-16 LE, UTF-16 BE or UTF-8 and is dropped;
// without one, bytes that are UTF-8 are kept and others are read as GB18030. A byte that
// cannot be decoded becomes U+FFFD.
std::string decodeTranscriptBytes(std::string_view bytes);

} // namespace kb
