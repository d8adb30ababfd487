// The colour texts of the properties pane's material rows.
#include "app/property_edits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace property_edits_test {

TEST(KxOwPropertyEdits, OnlyThreeIntegersOfAByteEachMakeAColour) {
    struct Case {
        const char16_t* text;
        bool colour;
        std::vector<int> rgb;
    };
    // The refusals cover different checks: "300" has an allowed length but exceeds 255, while
    // "0001" is small enough but has too many digits.
    const Case cases[] = {
        {u"200, 40, 40", true, {200, 40, 40}},
        {u"0,255,0", true, {0, 255, 0}},
        {u" 7 ,\t8 , 9 ", true, {7, 8, 9}},
        {u"1,2", false, {}},
        {u"1,2,3,4", false, {}},
        {u"a,b,c", false, {}},
        {u"300,0,0", false, {}},
        {u"1,,3", false, {}},
        {u"-1,0,0", false, {}},
        {u"1.5,0,0", false, {}},
        {u"0001,0,0", false, {}},
        {u"", false, {}},
        {nullptr, false, {}},
    };
    for (const Case& c : cases) {
        // A string built from a null pointer is undefined, so the null case gets its own label.
        SCOPED_TRACE(c.text ? testing::PrintToString(std::u16string(c.text)) : "null");
        // No accepted case expects a 1, so a component the parser failed to write would show.
        uint8_t rgb[3] = {1, 1, 1};
        ASSERT_EQ(KxOwPropertyEdits::ParseRgbText(c.text, rgb), c.colour);
        if (c.colour) {
            EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), c.rgb);
        }
    }
}

}  // namespace property_edits_test
