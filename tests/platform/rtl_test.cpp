#include "rtl.h"

#include <gtest/gtest.h>

TEST(Assertion, FormatsMessageFileAndLine) {
    try {
        Assert(false, "Assertion failure", "CryptoKey.pas", 113);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message, "Assertion failure (CryptoKey.pas, line 113)");
        EXPECT_STREQ(e.what(), e.Message.c_str());
    }
    EXPECT_NO_THROW(Assert(true, "never", "x", 1));
}
