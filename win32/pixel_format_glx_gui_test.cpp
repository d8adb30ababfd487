// The X screen's formats as the renderer, its windows and its pbuffers ask for them again and again:
// the same list each time, on the program's connection and on another one to the same server.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "win32/pixel_format.h"
#include "win32/window_x11.h"

#include <X11/Xlib.h>

namespace {

std::string Describe(const KxOwPixelDevice& device) {
    std::string text;
    for (int32_t f = 1; f <= device.GetCount(); ++f) {
        const KxOwPixelDevice::Entry* entry = device.GetEntry(f);
        const KxOwPixelFormatDescriptor& d = entry->descriptor;
        text += std::to_string(entry->fbConfigId) + ":" + std::to_string(d.flags) + "," +
                std::to_string(d.pixelType) + "," + std::to_string(d.colorBits) + "," +
                std::to_string(d.redBits) + "," + std::to_string(d.greenBits) + "," +
                std::to_string(d.blueBits) + "," + std::to_string(d.alphaBits) + "," +
                std::to_string(d.accumBits) + "," + std::to_string(d.depthBits) + "," +
                std::to_string(d.stencilBits) + ";";
    }
    return text;
}

TEST(KxOwPixelDevice, TheScreenFormatsAreTheSameAskedAgainAndOnAnotherConnection) {
    void* display = KxOwGetXDisplay();
    ASSERT_NE(display, nullptr);
    const KxOwPixelDevice first = KxOwPixelDevice::OfDisplay(display);
    ASSERT_GT(first.GetCount(), 8) << "the screen's formats ahead of the eight generic ones";
    const std::string formats = Describe(first);
    EXPECT_EQ(Describe(KxOwPixelDevice::OfDisplay(display)), formats);
    // Each connection closed before the next opens, so that one may come at the other's address.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(Describe(KxOwPixelDevice::OfDisplay(other)), formats);
        XCloseDisplay(other);
        EXPECT_EQ(Describe(KxOwPixelDevice::OfDisplay(display)), formats);
    }
}

}  // namespace
