#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/page_out.h"
#include "viewer/visitor.h"

class KxOpKernel;
class KxOpKernelViewer;
class KxOpKernelViewerEx;

// The common base of the document's page-out objects: each gives back one kind of data the
// document can drop and load again, in the passes of a page-out it acts in.
class KX_API KxOpKernelPageOut : public KxUPageOut {
public:
    explicit KxOpKernelPageOut(KxOpKernel* kernel) : m_kernel(kernel) {}

    KxOpKernel* GetKernel() const { return m_kernel; }

protected:
    KxOpKernel* m_kernel;  // not owned
};

// Renderer geometry of the current scene: in pass 3 the coarse levels of the culling hierarchy
// (down to its depth - 2), in pass 6 everything. Finished at once without scene or hierarchy.
// While a viewer of the document paints, it is recorded here so that paints do not nest.
class KX_API KxOpKernelGeomPageOut : public KxOpKernelPageOut {
public:
    explicit KxOpKernelGeomPageOut(KxOpKernel* kernel) : KxOpKernelPageOut(kernel) {}

    int32_t PageOut(int32_t reason, int32_t detail, int32_t spare, int32_t pass,
                    KxUPageOutProgress* progress) override;

    KxOpKernelViewerEx* paintingViewer = nullptr;  // not owned; null while no paint runs
};

// Pageable property data of every loaded model: in pass 5 when the reason is 4, else in pass 2.
// A model whose release the progress stopped ends the pass unfinished.
class KX_API KxOpKernelPropsPageOut : public KxOpKernelPageOut {
public:
    explicit KxOpKernelPropsPageOut(KxOpKernel* kernel) : KxOpKernelPageOut(kernel) {}

    int32_t PageOut(int32_t reason, int32_t detail, int32_t spare, int32_t pass,
                    KxUPageOutProgress* progress) override;
};

// The cached scenes of loaded sheets, in pass 0 only; unfinished in every other pass.
class KX_API KxOpKernelSheetsPageOut : public KxOpKernelPageOut {
public:
    explicit KxOpKernelSheetsPageOut(KxOpKernel* kernel) : KxOpKernelPageOut(kernel) {}

    int32_t PageOut(int32_t reason, int32_t detail, int32_t spare, int32_t pass,
                    KxUPageOutProgress* progress) override;
};

// Pages out the geometry of the shapes it is handed and stops the walk at the first Check that
// says enough. The level of a node is counted by the walk itself, the culling root being level 1;
// in mode 1 nodes below the level limit are skipped.
class KX_API KxOpKernelGeomPageOutVisitor : public KxOcVisitor {
public:
    enum : int32_t { eEveryNode = 0, eLevelLimit = 1 };

    explicit KxOpKernelGeomPageOutVisitor(KxUPageOutProgress* progress) : progress(progress) {}

    // The culling depth of a hierarchy: its node levels along the first children down to a
    // leaf-level node, the root counting 1; 0 without a root.
    static int32_t GetCullingDepth(KxOcTraversable* root);

    int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data) override;  // non-zero: skip
    int32_t Leave(KxOcTraversable* node) override;
    void VisitShape(KxOcShape* shape) override;

    int32_t stopped = 0;
    KxUPageOutProgress* progress;  // not owned; may be null (nothing stops the walk)
    int32_t mode = eEveryNode;
    int32_t levelLimit = 0;
    int32_t level = 0;  // of the node entered last, 0 outside the walk
};

// The policy of the idle page-out: it goes on while memory is above the idle threshold and no
// input handler of the viewer is busy. Once it has said stop it keeps saying it.
class KX_API KxOpKernelIdlePageOutProgress : public KxUPageOutProgress {
public:
    explicit KxOpKernelIdlePageOutProgress(KxOpKernelViewer* viewer) : viewer(viewer) {}

    int32_t Check(int32_t freed) override;

    KxOpKernelViewer* viewer;  // not owned; may be null
    int32_t stopAnswer = 0;    // 1 once a busy handler stopped the run
};

// The document's idle page-out, after its other idle work: nothing (0) while memory is not above
// the idle threshold; otherwise a page-out with reason 2 under the idle policy of the document's
// primary viewer, answering 1 when a busy tool stopped it, so that the host asks again soon.
KX_API int32_t KxOpKernelIdlePageOut(KxOpKernel* kernel);
