// Class identifiers as the registry writes them.
#include <gtest/gtest.h>

#include "platform/shell/com.h"

namespace {

// Formats one GUID as braced text and parses it back, then feeds the parser malformed texts and a
// null pointer, checking that each is refused and leaves the output GUID as it was.
TEST(GuidText, RoundTripAndRefusals) {
    constexpr GUID kPage = {0x3F6C21A2, 0x7D44, 0x4E19, {0xA2, 0xB7, 0x51, 0xC0, 0x9E, 0x3D, 0x77, 0x10}};
    // 36 digits and dashes, two braces and the terminating null make 39.
    char text[39];
    GuidToText(kPage, text);
    EXPECT_STREQ(text, "{3F6C21A2-7D44-4E19-A2B7-51C09E3D7710}");
    GUID back{};
    // Lower-case digits parse too, although GuidToText writes upper case.
    ASSERT_TRUE(GuidFromText("{3f6c21a2-7d44-4e19-a2b7-51c09e3d7710}", &back));
    EXPECT_TRUE(IsEqualGUID(back, kPage));

    const char* refused[] = {
        "3F6C21A2-7D44-4E19-A2B7-51C09E3D7710",     // no braces
        "{3F6C21A2-7D44-4E19-A2B7-51C09E3D771}",    // short
        "{3F6C21A2-7D44-4E19-A2B7-51C09E3D77100}",  // long
        "{3F6C21A2+7D44-4E19-A2B7-51C09E3D7710}",   // separator
        "{3F6C21A2-7D44-4E19-A2B7-51C09E3D771G}",   // digit
        "",
        nullptr,
    };
    for (const char* t : refused) {
        SCOPED_TRACE(t ? t : "(null)");
        GUID g = kPage;
        EXPECT_FALSE(GuidFromText(t, &g));
        EXPECT_TRUE(IsEqualGUID(g, kPage));  // untouched
    }
}

}  // namespace
