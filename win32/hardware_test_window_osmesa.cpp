// The generic test surface: OSMesa drawing into one BGRA pixel. It is not accelerated and has no
// pbuffers, so an activation on it fails at the screen-size pbuffer.
#include <GL/osmesa.h>

#include <cstdint>

#include "win32/gl_surface.h"
#include "win32/hardware_test_window.h"
#include "win32/pixel_format.h"

namespace {

class OsMesaTestWindow : public KxOwTestWindow {
public:
    explicit OsMesaTestWindow(void* context) : m_context(context) {}
    ~OsMesaTestWindow() override { KxOwDestroyOsMesaContext(m_context); }
    bool MakeCurrent() override {
        return OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), &m_pixel, GL_UNSIGNED_BYTE, 1, 1);
    }
    void ReleaseCurrent() override {
        if (OSMesaGetCurrentContext() == m_context) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    }
    void* GetDisplay() const override { return nullptr; }
    uintptr_t GetDrawable() const override { return reinterpret_cast<uintptr_t>(&m_pixel); }
    void* GetContext() const override { return m_context; }

private:
    void* m_context;
    uint32_t m_pixel = 0;
};

}  // namespace

std::unique_ptr<KxOwTestWindow> KxOwCreateOsMesaTestWindow(const KxOwPixelDevice& device, int32_t format) {
    KxOwPixelFormatDescriptor descriptor;
    if (!device.Describe(format, &descriptor)) return nullptr;
    void* context = KxOwCreateOsMesaContext(descriptor, nullptr);
    if (!context) return nullptr;
    return std::make_unique<OsMesaTestWindow>(context);
}
