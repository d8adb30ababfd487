#pragma once
#include <cstdint>
#include <memory>

#include "win32/opengl_info.h"

class KxOwPixelDevice;

// The hardware renderer's invisible test window for one format of the display's device: an
// unmapped 1 x 1 X window with the configuration's visual and a compatibility context, or, for a
// generic format, a 1 x 1 OSMesa surface (no display). Null when the window or its context
// cannot be made.
class KxOwTestWindow : public KxOwOpenGLInfo::Surface {
public:
    static std::unique_ptr<KxOwTestWindow> Create(void* display, const KxOwPixelDevice& device,
                                                  int32_t format);

    virtual void* GetDisplay() const = 0;  // null for the OSMesa surface
    virtual uintptr_t GetDrawable() const = 0;
    virtual void* GetContext() const = 0;
};

// hardware_test_window_glx.cpp and hardware_test_window_osmesa.cpp
std::unique_ptr<KxOwTestWindow> KxOwCreateGlxTestWindow(void* display, int32_t fbConfigId);
std::unique_ptr<KxOwTestWindow> KxOwCreateOsMesaTestWindow(const KxOwPixelDevice& device, int32_t format);
