#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOglGraphics;
class KxOpKernelToolViewer;
struct KxLBox3f;

// A tool's or overlay's hook into a tool viewer's frame. A handler is considered only while it is
// enabled and accepts the viewer's view mode; the base draws nothing, has no bounds and needs no
// overlay buffers.
class KX_API KxOpRenderHandler {
public:
    // The component "KxOpRenderHandler".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpRenderHandler() = default;
    KxOpRenderHandler(const KxOpRenderHandler&) = delete;
    KxOpRenderHandler& operator=(const KxOpRenderHandler&) = delete;
    virtual ~KxOpRenderHandler() = default;

    virtual bool AcceptsMode(int32_t viewMode);  // every mode but 5
    virtual void BeginFrame(KxOpKernelToolViewer* viewer);
    // Grows out by what the handler draws in the scene; the base adds nothing.
    virtual void GetBounds(KxOpKernelToolViewer* viewer, KxLBox3f* out);
    virtual void DrawInScene(KxOpKernelToolViewer* viewer);
    virtual void DrawSceneEnd(KxOpKernelToolViewer* viewer);
    // The overlay buffers the handler draws into (the viewer's buffer bits).
    virtual uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer);
    virtual void DrawOverlays(KxOpKernelToolViewer* viewer);
    virtual void DrawPassEnd(KxOpKernelToolViewer* viewer);
    virtual void DrawLate(KxOpKernelToolViewer* viewer);
    virtual void DrawFinal(KxOpKernelToolViewer* viewer);
    // True when the handler decides the navigation flags, given in *flags.
    virtual bool GetNavigationFlags(KxOpKernelToolViewer* viewer, uint32_t* flags);

    bool enabled = true;
};

// The render handlers of a document, not owned, in the order they were added. Every forward skips
// the handlers that are disabled or refuse the view mode. The scene and overlay passes run from
// the last handler to the first, each inside its own PushMatrix/PopMatrix of the graphics, so that
// what one handler leaves set never reaches another; the late and final calls run in list order.
class KX_API KxOpRenderHandlerList : public KxUPtrVector<KxOpRenderHandler> {
public:
    void Add(KxOpRenderHandler* handler);     // once
    void Remove(KxOpRenderHandler* handler);  // when present

    void BeginFrame(KxOpKernelToolViewer* viewer, int32_t viewMode);
    // The empty box grown by every handler's bounds.
    void GetBounds(KxOpKernelToolViewer* viewer, int32_t viewMode, KxLBox3f* out);
    void DrawInScene(KxOpKernelToolViewer* viewer, int32_t viewMode, KxOglGraphics* graphics);
    void DrawSceneEnd(KxOpKernelToolViewer* viewer, int32_t viewMode, KxOglGraphics* graphics);
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer, int32_t viewMode);  // or-ed
    void DrawOverlays(KxOpKernelToolViewer* viewer, int32_t viewMode, KxOglGraphics* graphics);
    void DrawPassEnd(KxOpKernelToolViewer* viewer, int32_t viewMode, KxOglGraphics* graphics);
    void DrawLate(KxOpKernelToolViewer* viewer, int32_t viewMode);
    void DrawFinal(KxOpKernelToolViewer* viewer, int32_t viewMode);
    // The flags of the first handler that decides them; false when none does.
    bool GetNavigationFlags(KxOpKernelToolViewer* viewer, int32_t viewMode, uint32_t* flags);

private:
    using Pass = void (KxOpRenderHandler::*)(KxOpKernelToolViewer*);
    void RunPassReversed(Pass pass, KxOpKernelToolViewer* viewer, int32_t viewMode, KxOglGraphics* graphics);
    void RunInOrder(Pass pass, KxOpKernelToolViewer* viewer, int32_t viewMode);
    bool Considers(KxOpRenderHandler* handler, int32_t viewMode) const {
        return handler->enabled && handler->AcceptsMode(viewMode);
    }
};
