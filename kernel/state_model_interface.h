#pragma once
#include "views/model_interface.h"

class KxOpKernelEx;

// What animations change in one extended document: every update is one kernel edit; the current
// view, the view's element records and redlines go into the document's elements, and the
// temporary transforms, colours and transparencies are the shadow elements' temporary ones.
// Playback brackets the primary viewer's progressive drawing.
class KX_API KxOpStateModelInterface : public KxOpModelInterface {
public:
    static constexpr const char* kRedlineOwner = "KxOpKernelAnimationEngine";

    explicit KxOpStateModelInterface(KxOpKernelEx* kernel) : m_kernel(kernel) {}

    void BeginUpdate(double time) override;
    // An empty value without a current-view element.
    KxOpAnonView GetCurrentView() override;
    void SetCurrentView(const KxOpAnonView& view) override;
    void ApplyElementRecords(const KxUPtrVector<KxOpOverrideHandle>& records) override;
    // The redlines stand over the current viewpoint's effective camera.
    void ShowRedlines(const KxOpRedlineList& redlines) override;
    void GetTransform(const Links& selection, KxLTransform3f* transform) override;
    void ApplyTransform(const Links& paths, bool interpolate, const KxLTransform3f& transform) override;
    void ResetTransforms() override;
    bool GetColour(const Links& selection, KxLVec3f* colour) override;
    void SetColour(const Links& paths, const KxLVec3f& colour) override;
    void ResetColours() override;
    bool GetTransparency(const Links& selection, double* value) override;
    void SetTransparency(const Links& paths, double value) override;
    void ResetTransparencies() override;
    void ResetAppearances() override;
    // Every fragment below each path becomes dynamic (hidden) or static again.
    void SetHidden(const Links& paths, bool hidden) override;
    void EndUpdate() override;
    void StartPlayback() override;
    void StopPlayback() override;

    KxOpKernelEx* GetKernel() const { return m_kernel; }

private:
    KxOpKernelEx* m_kernel;
};
