#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text.h"
#include "testing/gl_context.h"

// The OpenGL graphics object over a real OSMesa context of size x size pixels, with the engine's
// components started as the engine starts them and a camera at the origin looking along -z.
namespace opengl_graphics_testing {

class GraphicsTest : public ::testing::Test {
protected:
    // The graphics object takes the factory (may be null).
    explicit GraphicsTest(int size = 16, KxOglTextFactory* textFactory = nullptr)
        : m_size(size), m_gl(size, size) {
        KxOglOpenGLGraphics::Init();
        m_context = new KxOglContext();
        m_graphics = std::make_unique<KxOglOpenGLGraphics>(m_context, textFactory, 24);
        m_graphics->viewportWidth = size;
        m_graphics->viewportHeight = size;
        m_graphics->camera.position = {0, 0, 0};
        m_graphics->camera.near = 1;
        m_graphics->camera.far = 100;
        glViewport(0, 0, size, size);
    }
    ~GraphicsTest() override {
        m_graphics.reset();
        KxOglOpenGLGraphics::Term();
    }

    KxOglOpenGLGraphics& G() { return *m_graphics; }
    KxOglContext& Context() { return *m_context; }

    static GLint Integer(GLenum pname) {
        GLint value[4] = {};
        glGetIntegerv(pname, value);
        return value[0];
    }
    static std::vector<double> Doubles(GLenum pname, int n) {
        std::vector<double> value(16);
        glGetDoublev(pname, value.data());
        value.resize(size_t(n));
        return value;
    }
    static bool Enabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

    void Clear() {
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // RGBA rows from the bottom.
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> pixels(size_t(m_size) * size_t(m_size) * 4);
        glFinish();
        glReadPixels(0, 0, m_size, m_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int x, int y) const {
        return &pixels[(size_t(y) * size_t(m_size) + size_t(x)) * 4];
    }
    int CountLit(const std::vector<uint8_t>& pixels) const {
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) n += pixels[i] || pixels[i + 1] || pixels[i + 2];
        return n;
    }
    static float Depth(int x, int y) {
        float depth = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }

    const int m_size;
    graphics_test::EngineScope m_engine;
    KxTestGLContext m_gl;
    KxOglContext* m_context = nullptr;  // owned by the graphics object
    std::unique_ptr<KxOglOpenGLGraphics> m_graphics;
};

}  // namespace opengl_graphics_testing
