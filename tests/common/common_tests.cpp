#include "common/Error.h"
#include "common/conster.h"

#include <gtest/gtest.h>

TEST(Conster, VersionIsFixed) {
    EXPECT_EQ(kb::Tconster().APPVER(), "0.1.0.0");
}

TEST(FormatMessage, FillsThePlaceholder) {
    EXPECT_EQ(kb::formatMessage("''%s'' is not a valid integer value", "x1"),
              "''x1'' is not a valid integer value");
    EXPECT_EQ(kb::formatMessage("List index out of bounds (%d)", "3"), "List index out of bounds (3)");
}
