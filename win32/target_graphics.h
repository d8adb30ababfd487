#pragma once
#include <cstdint>
#include <memory>

class KxOglOpenGLGraphics;

namespace quenlith::windows {
class TextDeviceContext;
}

// The graphics of one render target or off-screen buffer with the text device of its surface, at
// the display's pixels per inch. Made and released in the surface's current context (the graphics
// restores GL state when it goes); releasing invalidates the text device, so that text renderers
// still holding it draw nothing.
class KxOwTargetGraphics {
public:
    KxOwTargetGraphics();
    ~KxOwTargetGraphics();
    KxOwTargetGraphics(const KxOwTargetGraphics&) = delete;
    KxOwTargetGraphics& operator=(const KxOwTargetGraphics&) = delete;

    // A graphics context with the feature bits, allowed display lists, and a graphics with the
    // depth bits; what was made before is released first. The context's lists live in listSpace
    // when it is given (the space of the surface's context), else in a space of its own.
    void Make(int32_t featureBits, int32_t depthBits, int32_t listSpace = 0);
    void Release();
    KxOglOpenGLGraphics* Get() const { return m_graphics.get(); }

private:
    std::unique_ptr<KxOglOpenGLGraphics> m_graphics;
    quenlith::windows::TextDeviceContext* m_textDevice = nullptr;  // one reference
};
