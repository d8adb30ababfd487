#pragma once
#include <cstdint>
#include <vector>

class wxWindow;

// Format flags with the bit values of the Windows pixel-format descriptor, so that logged flag
// words read as they do there.
enum KxOwPixelFormatFlag : uint32_t {
    kKxOwPfdDoubleBuffer = 0x1,
    kKxOwPfdStereo = 0x2,
    kKxOwPfdDrawToWindow = 0x4,
    kKxOwPfdDrawToBitmap = 0x8,
    kKxOwPfdSupportOpenGL = 0x20,
    kKxOwPfdGenericFormat = 0x40,
    kKxOwPfdNeedPalette = 0x80,
    kKxOwPfdNeedSystemPalette = 0x100,
    kKxOwPfdSwapCopy = 0x400,
    kKxOwPfdGenericAccelerated = 0x1000,
};

enum KxOwPixelType : uint8_t {
    kKxOwPfdTypeRgba = 0,
    kKxOwPfdTypeColorIndex = 1,
};

// The fields of one pixel format that the choice and the set-up read. colorBits counts red, green
// and blue; accumBits all four accumulation channels.
struct KxOwPixelFormatDescriptor {
    uint32_t flags = 0;
    uint8_t pixelType = kKxOwPfdTypeRgba;
    uint8_t colorBits = 0;
    uint8_t redBits = 0;
    uint8_t greenBits = 0;
    uint8_t blueBits = 0;
    uint8_t alphaBits = 0;
    uint8_t accumBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
};

// The pixel formats a device offers, numbered 1..n: first the X screen's GLX framebuffer
// configurations (fbConfigId non-zero), then the eight generic software formats of OSMesa
// (fbConfigId 0). Without an X display it holds the generic formats alone.
class KxOwPixelDevice {
public:
    struct Entry {
        KxOwPixelFormatDescriptor descriptor;
        int32_t fbConfigId = 0;  // GLX_FBCONFIG_ID; 0 for a generic format
    };

    // The device of the window's X screen; the generic formats alone when window is null or there
    // is no X display. screenFound (may be null) tells which.
    static KxOwPixelDevice OfWindow(wxWindow* window, bool* screenFound);
    // The generic formats alone.
    static KxOwPixelDevice Generic();
    // The device of an X display's default screen, then the generic formats.
    static KxOwPixelDevice OfDisplay(void* display);

    int32_t GetCount() const { return int32_t(m_entries.size()); }
    // False for a number outside 1..GetCount().
    bool Describe(int32_t format, KxOwPixelFormatDescriptor* out) const;
    const Entry* GetEntry(int32_t format) const;  // null outside 1..GetCount()
    void Add(const KxOwPixelFormatDescriptor& descriptor, int32_t fbConfigId);

private:
    void AddScreenFormats(void* display, int32_t screen);  // pixel_format_glx.cpp
    void AddGenericFormats();                              // pixel_format_osmesa.cpp

    std::vector<Entry> m_entries;
};
