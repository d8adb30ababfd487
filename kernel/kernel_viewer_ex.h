#pragma once
#include <cstdint>

#include "kernel/kernel_tool_viewer.h"

class KxOaAvatarRig;
class KxOaFragment;
class KxOpBackgroundElement;
class KxOglAppearance;
class KxOpKernelEx;
struct KxLBox3f;
struct KxLVec3f;

// The effective appearance of a fragment as a viewer draws it.
class KX_API KxOpFragmentProxy {
public:
    virtual ~KxOpFragmentProxy() = default;
    virtual bool HasAppearance(KxOaFragment* fragment) = 0;
    virtual KxOglAppearance* GetAppearance(KxOaFragment* fragment) = 0;
};

// The viewer's run-time appearance of the fragment's index (bits 18-27 of its flags); none for
// index 0 or one past the viewer's table.
class KX_API KxOpFragmentRuntimeProxy : public KxOpFragmentProxy {
public:
    explicit KxOpFragmentRuntimeProxy(KxOaViewer* viewer) : m_viewer(viewer) {}
    bool HasAppearance(KxOaFragment* fragment) override;
    KxOglAppearance* GetAppearance(KxOaFragment* fragment) override;

private:
    KxOaViewer* m_viewer;
};

// As the run-time proxy, but a fragment without an index that is bound answers its own appearance.
class KX_API KxOpFragmentRuntimeExProxy : public KxOpFragmentRuntimeProxy {
public:
    using KxOpFragmentRuntimeProxy::KxOpFragmentRuntimeProxy;
    bool HasAppearance(KxOaFragment* fragment) override;
    KxOglAppearance* GetAppearance(KxOaFragment* fragment) override;
};

// The viewer of an extended document: its paints do not nest across the document's viewers (one
// asked for while another paints is skipped), each frame first moves the animations on and tells
// the render handlers it begins; it answers the document's background colour and carries an
// opaque pointer of the host's.
class KX_API KxOpKernelViewerEx : public KxOpKernelToolViewer {
public:
    explicit KxOpKernelViewerEx(KxOpKernel* kernel);
    ~KxOpKernelViewerEx() override;

    void Paint(int32_t continueFlag) override;
    // The colour of the document's background element into out, answered; null without one.
    virtual KxLVec3f* GetBackgroundColour(KxLVec3f* out);
    // AttachKernel, then the avatar rig of an extended document.
    virtual void AttachKernelEx(KxOpKernel* kernel);
    void AttachKernel(KxOpKernel* kernel) override;

    // Turns the camera to the model's standard view of code 0-7 (its orientation vectors) fitted
    // to its visible box, then frames everything as ViewAll; nothing without a model.
    void SetStandardView(int32_t kind);
    // Frames the visible parts of the scene (a sheet with paper: the paper too); the navigator's
    // box then becomes the whole scene's, hidden parts included.
    void ViewAll();
    // The scene's box (only its visible parts, or all), a sheet's paper added; empty without a scene.
    void GetSceneBoxWithPaper(bool visibleOnly, KxLBox3f* out);
    // The pivot at the centre of the box of the document selection's visible parts; nothing
    // without a selected path or a visible part.
    void SetPivotToSelection();
    // The document's background settings; null without them.
    KxOpBackgroundElement* GetBackgroundElement();

    void SetHostData(void* data) { m_hostData = data; }
    void* GetHostData() const { return m_hostData; }
    KxOpKernelEx* GetKernelEx();  // null unless bound to an extended document

private:
    void* m_hostData = nullptr;
};
