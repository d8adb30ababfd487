// The test window's kind follows the chosen format: an installed driver's configuration or a
// generic software format.
#include "win32/hardware_test_window.h"

#include "win32/pixel_format.h"

std::unique_ptr<KxOwTestWindow> KxOwTestWindow::Create(void* display, const KxOwPixelDevice& device,
                                                       int32_t format) {
    const KxOwPixelDevice::Entry* entry = device.GetEntry(format);
    if (!entry) return nullptr;
    if (entry->fbConfigId == 0) return KxOwCreateOsMesaTestWindow(device, format);
    return display ? KxOwCreateGlxTestWindow(display, entry->fbConfigId) : nullptr;
}
