/*
 * Checks that a RaisedError keeps its number, source and description, that its number is shown in
 * decimal or hexadecimal depending on how it was made, and that ThrowIfFailed raises only for
 * failure codes.
 */
#include <gtest/gtest.h>

#include "common/RaisedError.h"

TEST(RaisedError, PlatformNumbersCarryTheirStandardDescription) {
    const struct {
        int32_t number;
        const char* description;
    } cases[] = {
        {5, "Invalid procedure call or argument"}, {6, "Overflow"}, {9, "Subscript out of range"}};
    for (const auto& c : cases) {
        RaisedError e = RaisedError::Platform(c.number, "DSPreview");
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_EQ(e.Source(), "DSPreview");
        EXPECT_EQ(e.Description(), c.description);
        EXPECT_EQ(e.NumberText(), QString::number(c.number));
    }
}

TEST(RaisedError, HResultIsShownInHexadecimal) {
    RaisedError e = RaisedError::FromHResult(hr::E_FAIL, "Graph");
    // The code has its top bit set, so the stored number is negative; the text shows the same bits
    // unsigned.
    EXPECT_EQ(e.Number(), static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(e.NumberText(), "0x80004005");
    EXPECT_EQ(RaisedError::FromHResult(hr::E_OUTOFMEMORY, "x").NumberText(), "0x8007000E");
}

TEST(RaisedError, ThrowIfFailedPassesSuccessCodesThrough) {
    // A success code other than zero must come back unchanged, not flattened to zero.
    EXPECT_EQ(ThrowIfFailed(hr::VFW_S_STATE_INTERMEDIATE, "x"), hr::VFW_S_STATE_INTERMEDIATE);
    try {
        ThrowIfFailed(hr::E_INVALIDARG, "x");
        // Without this the test would pass when nothing is thrown.
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), hr::E_INVALIDARG);
    }
}
