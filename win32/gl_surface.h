#pragma once
#include <cstdint>
#include <memory>

struct KxOwPixelFormatDescriptor;
class wxWindow;

// What a GL window draws on once its pixel format is set: a wxGLCanvas child with a GLX context
// for an installed-driver format, or a plain child window with an OSMesa context over a memory
// buffer for a generic one. The child is kept at its parent's client size and hands its paint,
// size, mouse, keyboard and focus events to the parent's event handler. GLX and OSMesa share
// display lists only when a context is made, so the share context is given to CreateContext.
class KxOwGLSurface {
public:
    enum Kind : int32_t { eGlx = 1, eOsMesa = 2 };

    virtual ~KxOwGLSurface() = default;  // destroys the context, then the child window
    virtual Kind GetKind() const = 0;
    virtual wxWindow* GetWindow() const = 0;  // the child window
    // The drawable: the canvas's X window, or the address of the OSMesa buffer; 0 when none.
    virtual uintptr_t GetDrawable() const = 0;
    // A share context of the other kind must not be passed. False with *errorCode (the X error,
    // or 0) when the context cannot be made.
    virtual bool CreateContext(void* shareContext, int32_t* errorCode) = 0;
    virtual void* GetContext() const = 0;  // GLXContext or OSMesaContext; null before CreateContext
    virtual bool MakeCurrent(int32_t* errorCode) = 0;
    virtual void ReleaseCurrent() = 0;  // no context current afterwards
    virtual void SwapBuffers() = 0;
};

// The canvas for a GLX framebuffer configuration of the parent's X screen; null when the canvas
// cannot be made with that configuration.
std::unique_ptr<KxOwGLSurface> KxOwCreateGlxSurface(wxWindow* parent, int32_t fbConfigId);
// A plain child window and a memory surface for a generic format; null without a window.
std::unique_ptr<KxOwGLSurface> KxOwCreateOsMesaSurface(wxWindow* parent,
                                                       const KxOwPixelFormatDescriptor& format);
// An OSMesa compatibility context for a generic format's depth and accumulation bits drawing into
// BGRA memory, sharing display lists with shareContext (an OSMesaContext or null); null on failure.
void* KxOwCreateOsMesaContext(const KxOwPixelFormatDescriptor& format, void* shareContext);
// Binds context to width x height BGRA pixels (4 bytes each, bottom-up rows); false on failure.
bool KxOwMakeOsMesaCurrent(void* context, void* pixels, int32_t width, int32_t height);
void KxOwDestroyOsMesaContext(void* context);  // released first when current
