#include "platform/rtl.h"

#include <gtest/gtest.h>

TEST(Assertion, FormatsMessageFileAndLine) {
    try {
        Assert(false, "Assertion failure", "CryptoKey.cpp", 113);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message, "Assertion failure (CryptoKey.cpp, line 113)");
        EXPECT_STREQ(e.what(), e.Message.c_str());
    }
    EXPECT_NO_THROW(Assert(true, "never", "x", 1));
}

TEST(MemoryStream, ReadsWritesAndSeeks) {
    TMemoryStream s;
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(s.Write(data, 5), 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);

    std::uint8_t out[8] = {};
    EXPECT_EQ(s.Read(out, 8), 0); // at the end: the loop's final round reads nothing
    s.SetPosition(1);
    EXPECT_EQ(s.Read(out, 3), 3);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(s.Read(out, 8), 1); // only what is left
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(s.Read(out, -1), 0);
    EXPECT_EQ(s.Write(data, -1), 0);

    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 3);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soCurrent), 4);
    EXPECT_THROW(s.Seek(-5, TSeekOrigin::soCurrent), EStreamError);
    EXPECT_EQ(s.Position(), 4); // a refused seek leaves the position

    // Past the end: reads give nothing, a write fills the gap with zeros.
    s.SetPosition(7);
    EXPECT_EQ(s.Read(out, 1), 0);
    EXPECT_EQ(s.Write(data, 1), 1);
    EXPECT_EQ(s.Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 1}));
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(StringStream, HoldsTextAsBytes) {
    TStringStream s(std::string("ab\0\xFF", 4));
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 0);
    s.Seek(0, TSeekOrigin::soEnd);
    s.Write("cd", 2);
    EXPECT_EQ(s.DataString(), std::string("ab\0\xFF"
                                          "cd",
                                          6));
}
