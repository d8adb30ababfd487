#pragma once
#include <cstdint>
#include <memory>

#include "runtime/vector.h"
#include "win32/win32_kernel_ex.h"

class KxOwDocumentIdleWindow;

// The engine document of the program's window layer. It lists its render windows (not owned),
// runs the engine's idle work in bursts from a 500 ms timer that stop at the first waiting event,
// keeps the graphics-system choice as an option and hands the kernel's questions to the current
// KxOwMfcCB, falling back without one. Render windows left when it goes lose their kernel.
// User-interface thread only.
class KxOwDocument : public KxOmWin32KernelEx {
public:
    KxOwDocument(KxOpKernelViewer* primaryViewer, bool loadAvatars);
    ~KxOwDocument() override;

    // The current callback's progress, else a dummy one; a kernel progress is bound to this document.
    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override;
    // The current callback takes the progress; without one it is deleted.
    void DestroyProgress(KxOpProgress* progress) override;
    // The render windows, in the order they joined.
    void GetViewers(KxUPtrVector<KxOpKernelViewer>* out) override;
    void ApplyOptions() override { ApplyDisplayOptions(); }
    // With a current viewer, a changed interface.display.graphics set runs the renderer check
    // (ExtensionHook); then the undo limit and the extended kernel's options.
    void ApplyDisplayOptions();
    void BeforeViewerHierarchyRebuild(KxOpKernelViewer* viewer) override;
    void AfterViewerHierarchyRebuild(KxOpKernelViewer* viewer) override;
    uintptr_t ApplicationRequest(uintptr_t a, uintptr_t b, uintptr_t c) override;
    uintptr_t ApplicationNotify(uintptr_t a, uintptr_t b, uintptr_t c) override;
    virtual void SetGraphicsSystem(int32_t system);
    virtual int32_t GetGraphicsSystem();

    // A render window joins when it is made and leaves when its window goes; a second add or a
    // remove of a window not listed does nothing.
    void AddViewer(KxOpKernelViewer* viewer);
    void RemoveViewer(KxOpKernelViewer* viewer);
    int32_t GetViewerCount() const { return m_viewers.GetLength(); }

    // The selection becomes every occurrence in the loaded models whose node has the type name of
    // a selected node, each once. Nothing without a scene or a selection element.
    void SelectSameType();

    // The selection and visibility commands of the program's menus, by menu id.
    enum : int32_t {
        eCommandHideSelection = 12804,
        eCommandIsolateSelection = 12805,
        eCommandShowAll = 12806,
        eCommandResetSelection = 12807,
        eCommandInvertSelection = 12808,
        eCommandPublishExe = 12809,
        eCommandShowSelection = 12810,
        eCommandZoomToSelection = 12811,
        eCommandSelectSameType = 12817,
    };
    static bool HandlesCommand(int32_t id);
    // The commands that act on the selection need a path in it; the others are always enabled.
    bool IsCommandEnabled(int32_t id);
    // Runs the command and records its usage event: the key recorded, null when none was (hide,
    // show, isolate and zoom with nothing to act on, the publish command, an id not handled here).
    const char16_t* RunCommand(int32_t id);

    // Whether the idle timer runs (false without a wx application or when it could not start).
    bool HasIdleWindow() const { return m_idleWindow != nullptr; }

private:
    void CreateIdleWindow();

    KxUPtrVector<KxOpKernelViewer> m_viewers;  // not owned
    std::unique_ptr<KxOwDocumentIdleWindow> m_idleWindow;
};

// One tick of the idle timer: nothing while the kernel is busy; else the application's change
// count rises and the kernel's idle step runs while no event waits, until it answers 0.
void KxOwDocumentIdleWndProc(KxOwDocument* document);
