#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kb {

// Appends one Unicode code point to out as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// True when s is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view s);

// s with each byte that starts no well-formed character replaced by U+FFFD.
std::string repairedUtf8(std::string_view s);

// bytes in the named character set (an iconv name: "windows-1252", "GB2312", "Big5", ...) as
// UTF-8, a byte that cannot be decoded becoming U+FFFD; none when the set is not known here.
std::optional<std::string> charsetToUtf8(std::string_view bytes, const std::string& charset);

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
