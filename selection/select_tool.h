#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "math/box.h"
#include "math/vector.h"
#include "runtime/api.h"

class KxOaCoreShape;
class KxOaInstanceLink;
class KxOaViewer;
class KxOpKernel;
class KxOpKernelTool;

// The engine's pick-and-select tool: the rules by which a pick in a view changes the document's
// current selection. It takes no events itself; the window layer's tool calls PickAt on a press and
// SelectWithFlags (or SelectPicked) on the release. Flags: eShift 1, ePointerControl 4, 8 double click.
// Every change goes through the selection's editing protocol (KxOpSelectionEditor).
class KX_API KxOpSelectTool : public KxOpInputHandler {
public:
    // The selection resolutions: which node of the picked occurrence's path is selected.
    enum Resolution : int32_t {
        eModelRoot = 0,         // the model's root
        eFirstLayer = 1,        // the first group of kind 2 below it, else the first non-partition
        eFirstObject = 2,       // the first node below it of no kind 2 or 3 that is no partition
        eDeepestKindOne = 3,    // the deepest group of kind 1 on the path, the picked node included
        eAboveShared = 4,       // the parent of the first shared node below the model root
        ePicked = 5,            // the picked node itself
        eSingleChildChain = 6,  // the top of the chain of only children the picked node ends
        eNone = 7,              // also selects nothing in the select operations
        eDeepestKindFour = 8,   // the deepest group of kind 4 strictly above the picked node
    };
    // The lock flags of a press that keeps a selection it lands in.
    enum : uint32_t { eKeepIfInsideLockFlags = 4096 };

    // The component "KxOpSelectTool": the input handlers and the document options.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Joins the document's second input-handler vector; the destructor leaves it.
    explicit KxOpSelectTool(KxOpKernelTool* kernel);
    ~KxOpSelectTool() override;

    // The document option "interface.selection.resolution"; the arguments are not used.
    virtual int32_t GetResolution(KxOaInstanceLink* link, void* a, void* b);
    // ResolveLink of the link with GetResolution.
    virtual KxOaInstanceLink* PickItem(KxOaInstanceLink* link, void* a, void* b);
    // ApplySelection of the last pick and its resolved item.
    virtual bool SelectWithFlags(uint32_t flags);

    void ResetPick() { m_pickedItem = nullptr; }
    // Picks the nearest object at the pixel with the pick radius option as aperture, keeping the
    // pick, its hit point and resolved item; false for no pick. A pick of the overlay partition
    // empties the selection and fires the document's dynamic-select event with it instead. Otherwise
    // the answer is whether the item lies at or below a selected path.
    bool PickAt(KxOaViewer* viewer, int32_t x, int32_t y);

    KxOaCoreShape* GetPick() const { return m_pick; }
    KxOaInstanceLink* GetPickedItem() const { return m_pickedItem; }
    bool IsPickedInsideSelection() const { return m_pickedInsideSelection != 0; }
    const KxLVec3f& GetHitPoint() const { return m_hitPoint; }

    // The occurrence of that node on the link's path; the picked link for a resolution whose node
    // the path lacks, and for a resolution outside 0 to 8; null for a link of no model of the
    // document.
    static KxOaInstanceLink* ResolveLink(KxOpKernel* kernel, KxOaInstanceLink* link, int32_t resolution);
    // Without Shift: the item replaces the selection, or with Control toggles in it; with
    // keepIfInside an item at or below a selected path changes nothing. With Shift the selection
    // steps down the picked object's path one level per click (see the source), or takes every
    // model's root when it is empty. Always true.
    static bool ApplySelection(KxOpKernel* kernel, KxOaInstanceLink* item, KxOaCoreShape* pick,
                               bool keepIfInside, uint32_t flags);
    // The pick's link resolved, then ApplySelection. Without a pick (empty space) a plain click
    // empties a non-empty selection (true); false otherwise, and for resolution eNone.
    static bool SelectPicked(KxOpKernel* kernel, KxOaCoreShape* pick, bool keepIfInside, uint32_t flags,
                             int32_t resolution);
    // The primary viewer's nearest object at the pixel, then SelectPicked.
    static bool SelectAtPixel(KxOpKernel* kernel, double x, double y, double aperture, bool keepIfInside,
                              uint32_t flags, int32_t resolution);
    // Every object in the rectangle (unit view coordinates) of the primary viewer, whether drawn in
    // the last frame or not: without Shift only those whose drawn fragments all lie inside. The
    // resolved items, each once or collapsed to a parent they fill, replace the selection, or with
    // Control are merged into it. False for resolution eNone or without a primary viewer.
    static bool SelectInRect(KxOpKernel* kernel, const KxLBox2f& rect, uint32_t flags, int32_t resolution);

private:
    KxOpKernelTool* m_kernel;
    KxOaCoreShape* m_pick = nullptr;
    KxOaInstanceLink* m_pickedItem = nullptr;
    int32_t m_pickedInsideSelection = 0;
    KxLVec3f m_hitPoint = {0, 0, 0};
};
