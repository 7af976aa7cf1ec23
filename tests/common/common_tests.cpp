/*
 * Checks small shared helpers: the project version constant, filling a message placeholder,
 * comparing dotted version strings, and escaping control characters before text is logged. Each
 * table-driven test prints its row on failure, so the failing case is named.
 */
#include "common/Error.h"
#include "common/LogLine.h"
#include "common/Version.h"
#include "common/VersionNumber.h"

#include <gtest/gtest.h>

#include <string>

TEST(Version, ComesFromTheProject) {
    EXPECT_EQ(kb::kVersion, "0.1.0.0");
}

TEST(FormatMessage, FillsThePlaceholder) {
    EXPECT_EQ(kb::formatMessage("''%s'' is not a valid integer value", "x1"),
              "''x1'' is not a valid integer value");
    // The placeholder here is %d, yet the argument is the string "3" and it comes out unchanged.
    EXPECT_EQ(kb::formatMessage("List index out of bounds (%d)", "3"), "List index out of bounds (3)");
}

TEST(VersionNumber, OnlyALaterVersionIsNewer) {
    const struct {
        const char* running;
        const char* announced;
        bool newer;
    } rows[] = {
        {"0.1.0.0", "0.1.0.0", false},
        {"0.1.0.0", "0.1.0.1", true},
        {"0.1.0.0", "0.2.0.0", true},
        {"0.1.0.0", "0.0.9.9", false},
        {"0.1.9.0", "0.1.10.0", true},
        {"0.1.10.0", "0.1.9.0", false},
        {"0.1.0.0", "0.1", false},
        {"0.1.0.0", "0.1.0.0.1", true},
        {"0.1.0.0", "1", true},
        {"0.1.0.0", "", false},
        {"0.1.0.0", "abc", false},
        {"0.1.0.0", "0.2.x", false},
        {"0.1.0.0", "0..2", false},
        {"0.1.0.0", "-1.0", false},
        {"0.1.0.0", " 0.2", false},
        {"0.1.0.0", "0.2.0.0 ", false},
        {"0.1.0.0", "99999999999999999999999", false},
    };
    // The announced version is the first argument and the running version the second.
    for (const auto& row : rows)
        EXPECT_EQ(kb::isNewerVersion(row.announced, row.running), row.newer)
            << row.running << " -> " << row.announced;
}

// Bytes below 0x20 and 0x7f are written as \xNN, and so are both bytes of the tested pairs 0xc2
// 0x80 and 0xc2 0x9b. Other UTF-8 text is copied unchanged, including the no-break space and a
// lone 0xc2 with nothing after it.
TEST(EscapeControls, WritesControlCharactersAsHexAndLeavesTextAlone) {
    const struct {
        std::string text;
        std::string logged;
    } rows[] = {
        {"plain text", "plain text"},
        {"听力 ü €", "听力 ü €"},
        {"a\r\nb\n", "a\\x0d\\x0ab\\x0a"},
        {"\x1b[2J\a\t", "\\x1b[2J\\x07\\x09"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        {"\xc2\x80 \xc2\x9b", "\\xc2\\x80 \\xc2\\x9b"},
        {"\xc2\xa0", "\xc2\xa0"}, // no-break space is not a control
        {"\xc2", "\xc2"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kb::escapeControls(row.text), row.logged) << row.logged;
}
