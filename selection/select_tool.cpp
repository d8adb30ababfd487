// The select tool: which occurrence a pick selects, and how picks and rectangles change the
// document's current selection.
#include "selection/select_tool.h"

#include <algorithm>

#include "kernel/global_props.h"
#include "kernel/kernel.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_viewer.h"
#include "runtime/component.h"
#include "runtime/vector.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_set.h"
#include "scene/pointer_map.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "viewer/viewer.h"

namespace {

// Counts the Init calls that Term has to balance.
KxUComponent g_select_tool_component;

constexpr uint32_t kShift = KxOpInputEnum::eShift;
constexpr uint32_t kControl = KxOpInputEnum::ePointerControl;
// Both single-pixel picks pass this same mode, so a click in the tool and SelectAtPixel choose
// among hits alike.
constexpr uint32_t kPickNearestObject = 16;
// The rectangle's shapes test themselves whole (1) or touched (0).
constexpr uint32_t kRectWholeShapes = 1;

// The kind belongs to the node, so all occurrences of one node have the same kind.
uint32_t KindOf(const KxOaInstanceLink* link) {
    return link->node->GetCollapseCode();
}

bool IsPartition(const KxOaInstanceLink* link) {
    return link->node->IsPartition();
}

// The number of child occurrences below the link.
int32_t ChildCount(const KxOaInstanceLink* link) {
    int32_t count = 0;
    // Stops at 2, because the caller just asks whether there are fewer than two; a parent with a
    // thousand children costs two steps.
    for (const KxOaInstanceLink* child = link->firstChild; child && count < 2; child = child->nextSibling)
        ++count;
    return count;
}

// Resolves links with scratch paths kept between calls, so that many resolutions allocate only
// while the paths grow; links of one parent below their model's root share its path.
class LinkResolver {
public:
    // The kernel is not owned and may be null, in which case Resolve gives null.
    explicit LinkResolver(KxOpKernel* kernel) : m_kernel(kernel) {}
    KxOaInstanceLink* Resolve(KxOaInstanceLink* link, int32_t resolution);

private:
    // eOutside: the path belongs to no model. eNoRoot: it has a model, but that model's root node
    // is not on the path. eBelowRoot: the root was found, possibly as the link itself.
    enum class Place { eOutside, eNoRoot, eBelowRoot };
    // The link's path into m_links, and the position of its model's root in m_root.
    Place Describe(KxOaInstanceLink* link);

    KxOpKernel* m_kernel;
    KxOaPath m_path;
    KxUPtrVector<KxOaInstanceLink> m_links;
    int32_t m_root = 0;
    // Null means that the next link has to be described from scratch.
    const KxOaInstanceLink* m_parent = nullptr;  // whose children the described path serves
};

LinkResolver::Place LinkResolver::Describe(KxOaInstanceLink* link) {
    const int32_t last = m_links.GetLength() - 1;
    // A sibling of the last link differs in the final entry alone. After [top, root, group, a],
    // the sibling b just gives [top, root, group, b] and m_root stays 1. This holds as long as the
    // tree does not change during the resolver's life, so a resolver should not be kept across
    // edits.
    if (m_parent && link->parent == m_parent) {
        m_links[last] = link;
        return Place::eBelowRoot;
    }
    // Cleared before the rebuild, so that an early return below cannot leave a parent that no
    // longer matches m_links.
    m_parent = nullptr;
    KxOaLinkGetNodePath(link, &m_path, nullptr);
    const int32_t model = m_kernel->GetModelIndexOfPath(&m_path);
    if (model < 0) return Place::eOutside;
    // The links of the path from the top (position 0) down to the picked one (position n).
    KxOaLinkGetLinkPath(link, &m_links, nullptr);
    const int32_t n = m_links.GetLength() - 1;
    const KxOaNode* modelNode = m_kernel->GetModelRoot(model);
    // Searches from the top and stops at n at the latest, so the index stays valid and the test
    // after the loop tells a root found at n from none found.
    m_root = 0;
    while (m_root < n && m_links[m_root]->node != modelNode) ++m_root;
    if (m_links[m_root]->node != modelNode) return Place::eNoRoot;
    // When the link is the root itself, its siblings' paths do not contain that root, so nothing
    // may be reused. With m_root below n the link surely has a parent, and the shared part of the
    // path includes the root.
    if (m_root < n) m_parent = link->parent;
    return Place::eBelowRoot;
}

// Gives null without a kernel, a link or a model, and the link unchanged when the model's root is
// not on its path. Otherwise the resolution picks one entry of the path; a search that finds
// nothing falls back to the link.
KxOaInstanceLink* LinkResolver::Resolve(KxOaInstanceLink* link, int32_t resolution) {
    using Tool = KxOpSelectTool;
    if (!m_kernel || !link) return nullptr;
    const Place place = Describe(link);
    if (place == Place::eOutside) return nullptr;
    if (place == Place::eNoRoot) return link;
    const KxUPtrVector<KxOaInstanceLink>& links = m_links;
    const int32_t n = links.GetLength() - 1;
    const int32_t root = m_root;

    switch (resolution) {
        case Tool::eModelRoot:
            return links[root];
        case Tool::eFirstLayer:
            // A kind 2 link wins even over a higher link of another kind. For root, A (kind 0), L
            // (kind 2), picked, the result is L; without L the second loop gives A, provided it is
            // no partition.
            for (int32_t i = root + 1; i <= n; ++i)
                if (KindOf(links[i]) == 2) return links[i];
            for (int32_t i = root + 1; i <= n; ++i)
                if (!IsPartition(links[i])) return links[i];
            return link;
        case Tool::eFirstObject:
            // Takes the highest link that is neither a partition nor of kind 2 or 3: from root,
            // kind 2, kind 3, kind 0, kind 4 it returns the kind 0 link.
            for (int32_t i = root + 1; i <= n; ++i) {
                const uint32_t kind = KindOf(links[i]);
                if (kind != 2 && kind != 3 && !IsPartition(links[i])) return links[i];
            }
            return link;
        case Tool::eDeepestKindOne:
            // Goes upward from the picked link, which is tested as well, and stops before the
            // root.
            for (int32_t i = n; i > root; --i)
                if (KindOf(links[i]) == 1) return links[i];
            return link;
        case Tool::eAboveShared:
            // Stops at the highest node with more than one reference and returns the link above
            // it, so the result may be the model root. The index i - 1 is never less than root.
            for (int32_t i = root + 1; i <= n; ++i)
                if (links[i]->node->GetRefCount() > 1) return links[i - 1];
            return link;
        case Tool::eSingleChildChain: {
            // Climbs while the parent has a single child, and ends below the first parent with two
            // or at a link without a parent.
            KxOaInstanceLink* top = link;
            while (top->parent && ChildCount(top->parent) < 2) top = top->parent;
            return top;
        }
        case Tool::eNone:
        case Tool::eDeepestKindFour:
            // Starts above the picked link: when both it and an ancestor below the root are of
            // kind 4, the ancestor is returned.
            for (int32_t i = n - 1; i > root; --i)
                if (KindOf(links[i]) == 4) return links[i];
            return link;
        default:
            return link;
    }
}

KxOaCoreShape* CoreShapeOf(void* hit) {
    // The hit must have been stored as a KxOcShape pointer, since the cast from void checks
    // nothing. The dynamic cast then turns a null hit, or a shape of another class, into null.
    return dynamic_cast<KxOaCoreShape*>(static_cast<KxOcShape*>(hit));
}

// The link as the document's only selected path.
void SelectOnly(KxOpKernel* kernel, KxOaInstanceLink* link) {
    KxOpSelectionEditor editor(kernel, 0);
    if (KxOpSelection* selection = editor.GetSelection()) {
        selection->Clear();
        selection->AddPath(link);
    }
}

void ClearSelection(KxOpKernel* kernel) {
    KxOpSelectionEditor editor(kernel, 0);
    if (KxOpSelection* selection = editor.GetSelection()) selection->Clear();
}

bool IsSelectionEmpty(KxOpKernel* kernel) {
    // A missing selection counts as empty, so a caller that got false may use the selection
    // without a null test.
    const KxOpSelection* selection = kernel->GetSelection();
    return !selection || selection->IsEmpty();
}

// The next level of Shift stepping: going up the picked link's path to its model root, the link
// just below the first selected path; the model root when the path does not pass through that
// one; null when the link lies in no model.
KxOaInstanceLink* ShiftStep(KxOpKernel* kernel, KxOaInstanceLink* picked) {
    // Relies on the caller having ruled out an empty or missing selection, because GetFirst is
    // called without a test.
    KxOaInstanceLink* root = KxOpSelectTool::ResolveLink(kernel, picked, KxOpSelectTool::eModelRoot);
    if (!root) return nullptr;
    const KxOaInstanceLink* first = kernel->GetSelection()->GetFirst();
    // The root itself is still tested, as the loop ends at its parent. For the path root, G, C,
    // picked: with root selected the step gives G, then C, then picked; with picked selected no
    // link has it as parent, so the step returns to root.
    for (KxOaInstanceLink* link = picked; link != root->parent; link = link->parent)
        if (link->parent == first) return link;
    return root;
}

// For a rectangle the pick reaches what the last frame did not draw, and what it found too small.
class PickEverything {
public:
    // The old values are saved in the initialiser list, before the body overwrites them.
    explicit PickEverything(KxOaViewer* viewer)
        : m_viewer(viewer),
          m_visibleOnly(viewer->pickTraversal.visibleOnly),
          m_minScreenArea(viewer->renderTraversal.minScreenArea),
          m_minScreenSize(viewer->renderTraversal.minScreenSize) {
        viewer->pickTraversal.visibleOnly = 0;
        viewer->renderTraversal.minScreenArea = 0;
        viewer->renderTraversal.minScreenSize = 0;
    }
    // Runs on leaving the scope, so the viewer gets its settings back however the pick ends. The
    // viewer must outlive this object.
    ~PickEverything() {
        m_viewer->pickTraversal.visibleOnly = m_visibleOnly ? 1 : 0;
        m_viewer->renderTraversal.minScreenArea = m_minScreenArea;
        m_viewer->renderTraversal.minScreenSize = m_minScreenSize;
    }
    // A copy would write the settings back a second time, at a moment of its own.
    PickEverything(const PickEverything&) = delete;
    PickEverything& operator=(const PickEverything&) = delete;

private:
    KxOaViewer* m_viewer;
    uint32_t m_visibleOnly;
    double m_minScreenArea;
    double m_minScreenSize;
};

// The shapes of the link that the kind mask lets a frame draw.
int32_t DrawnShapeCount(const KxOaInstanceLink* link, uint32_t kindMask) {
    const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(link);
    // Zero never equals a hit count, which is at least 1, so a whole-shape rectangle passes over
    // such a link.
    if (!geometry) return 0;
    int32_t count = 0;
    // A masked shape must not be expected among the hits: a link with three shapes, one of them
    // masked out, needs two.
    for (int32_t i = 0; i < geometry->shapes.GetLength(); ++i)
        if (KxOcRenderTraversal::MeetsKindMask(geometry->shapes[i]->flags, kindMask)) ++count;
    return count;
}

// The links of the hits in the order of their first hit, each with its number of hits.
struct HitLinks {
    // For hits on links P, Q, P the result is links [P, Q] and counts [2, 1].
    explicit HitLinks(const KxUVoidPtrVector& hits) {
        links.Reserve(hits.GetLength());
        places.Reserve(hits.GetLength());
        for (int32_t i = 0; i < hits.GetLength(); ++i) {
            const KxOaCoreShape* shape = CoreShapeOf(hits[i]);
            // Hits that are no core shape, or whose shape has no link, are dropped.
            if (!shape || !shape->link) continue;
            bool inserted = false;
            uint32_t* place = places.Insert(shape->link, &inserted);
            if (inserted) {
                // The link goes in before its place is read from the length, so the first link
                // gets place 1.
                links.PushBack(shape->link);
                counts.PushBack(1);
                *place = uint32_t(links.GetLength());
            } else {
                ++counts[int32_t(*place) - 1];
            }
        }
    }
    KxUPtrVector<KxOaInstanceLink> links;
    KxUIntVector counts;
    KxOaPointerMap<uint32_t> places;  // link -> its place + 1
};

}  // namespace

// Calls after the first successful one are meant to stop at the component's answer; the handler
// base is started before the options.
void KxOpSelectTool::Init() {
    if (!KxUComponent::Init(&g_select_tool_component, "KxOpSelectTool")) return;
    KxOpInputHandler::Init();
    // The resolution and the pick radius are document options.
    KxOpGlobalProps::Initialise();
}

// Stops things in the reverse order of Init.
void KxOpSelectTool::Term() {
    if (!KxUComponent::Term(&g_select_tool_component)) return;
    KxOpGlobalProps::Terminate();
    KxOpInputHandler::Term();
}

int32_t KxOpSelectTool::IsInitialised() {
    return g_select_tool_component.initCount;
}

// The kernel's list holds a plain pointer to this tool, which the destructor takes out again, so
// the kernel must outlive the tool. A null kernel is accepted and leaves the tool unregistered.
KxOpSelectTool::KxOpSelectTool(KxOpKernelTool* kernel) : m_kernel(kernel) {
    if (m_kernel) m_kernel->GetSecondHandlers()->PushBack(this);
}

KxOpSelectTool::~KxOpSelectTool() {
    if (m_kernel) m_kernel->GetSecondHandlers()->Remove(this);
}

int32_t KxOpSelectTool::GetResolution(KxOaInstanceLink*, void*, void*) {
    // Read at each pick, so a changed option applies from the next one on.
    return KxOpGlobalProps::GetPickResolution();
}

KxOaInstanceLink* KxOpSelectTool::PickItem(KxOaInstanceLink* link, void* a, void* b) {
    return ResolveLink(m_kernel, link, GetResolution(link, a, b));
}

// Uses what the last PickAt stored, so that call has to come first. After a miss both values are
// null: without modifiers the selection is cleared, and with Control it stays as it is.
bool KxOpSelectTool::SelectWithFlags(uint32_t flags) {
    return ApplySelection(m_kernel, m_pickedItem, m_pick, false, flags);
}

// False does not mean a miss: a hit on an item that is not selected also returns false, with
// m_pickedItem set for a later SelectWithFlags. True means the item was already selected or the
// hit was on the overlay.
bool KxOpSelectTool::PickAt(KxOaViewer* viewer, int32_t x, int32_t y) {
    // Reset first, so that a miss leaves nothing of the previous pick behind.
    m_pickedItem = nullptr;
    m_pick = nullptr;
    if (!viewer || !m_kernel) return false;
    // Keeps the radius within 1 to 9 pixels, so an option of 0 picks with 1 and one of 20 with 9.
    const int32_t radius = std::clamp(KxOpGlobalProps::GetPickRadius(), 1, 9);
    m_pick = CoreShapeOf(
        viewer->PickAtPixel(double(x), double(y), double(radius), true, &m_hitPoint, 0, kPickNearestObject));
    if (!m_pick) return false;
    KxOaPartition* overlay = m_kernel->GetOverlayPartition();
    // Overlay hits never become items: they clear the selection and are announced by the event,
    // and m_pickedItem stays null.
    if (overlay && m_pick->link && KxOaLinkFindAncestorOfNode(m_pick->link, overlay)) {
        if (!IsSelectionEmpty(m_kernel)) ClearSelection(m_kernel);
        // The event answers nothing: the pick counts as made.
        m_kernel->FireDynamicSelect(m_pick);
        return true;
    }
    // A shape without a link resolves to null and then counts as not selected.
    m_pickedItem = PickItem(m_pick->link, nullptr, nullptr);
    const KxOpSelection* selection = m_kernel->GetSelection();
    m_pickedInsideSelection = m_pickedItem && selection && selection->Contains(m_pickedItem) ? 1 : 0;
    return m_pickedInsideSelection != 0;
}

KxOaInstanceLink* KxOpSelectTool::ResolveLink(KxOpKernel* kernel, KxOaInstanceLink* link,
                                              int32_t resolution) {
    // A fresh resolver serves one link; for many links keep one resolver, as SelectInRect does.
    return LinkResolver(kernel).Resolve(link, resolution);
}

bool KxOpSelectTool::ApplySelection(KxOpKernel* kernel, KxOaInstanceLink* item, KxOaCoreShape* pick,
                                    bool keepIfInside, uint32_t flags) {
    if (!kernel) return true;
    // Shift is handled before the rest, so Control and keepIfInside have no effect together with
    // it.
    if (flags & kShift) {
        if (IsSelectionEmpty(kernel)) {
            KxOpSelectionEditor editor(kernel, 0);
            if (KxOpSelection* selection = editor.GetSelection()) kernel->SelectAllRoots(selection);
            return true;
        }
        // Without a picked link there is no path to step along: the item alone, when there is one.
        KxOaInstanceLink* picked = pick ? pick->link : nullptr;
        // Steps from the link that was hit and not from the resolved item, so levels below the
        // item can be reached.
        KxOaInstanceLink* step = picked ? ShiftStep(kernel, picked) : nullptr;
        if (!step) step = item;
        if (step) SelectOnly(kernel, step);
        return true;
    }
    // Returns before an editor is made, so picking inside the selection leaves it untouched, even
    // with Control.
    if (keepIfInside && item) {
        const KxOpSelection* selection = kernel->GetSelection();
        if (selection && selection->Contains(item)) return true;
    }
    KxOpSelectionEditor editor(kernel, keepIfInside ? uint32_t(eKeepIfInsideLockFlags) : 0u);
    KxOpSelection* selection = editor.GetSelection();
    if (!selection) return true;
    // Without Control the item replaces the selection, and a null item leaves it empty.
    if (!(flags & kControl)) selection->Clear();
    if (item) {
        if (flags & kControl)
            selection->Toggle(item);
        else
            selection->AddPath(item);
    }
    return true;
}

bool KxOpSelectTool::SelectPicked(KxOpKernel* kernel, KxOaCoreShape* pick, bool keepIfInside, uint32_t flags,
                                  int32_t resolution) {
    // Resolution eNone switches selecting off here, before Resolve could give it a meaning.
    if (resolution == eNone || !kernel) return false;
    if (pick)
        return ApplySelection(kernel, ResolveLink(kernel, pick->link, resolution), pick, keepIfInside, flags);
    // A miss clears the selection when no modifier is held and there is something to clear;
    // otherwise it returns false to say that nothing was done.
    if (keepIfInside || (flags & (kShift | kControl)) || IsSelectionEmpty(kernel)) return false;
    ClearSelection(kernel);
    return true;
}

bool KxOpSelectTool::SelectAtPixel(KxOpKernel* kernel, double x, double y, double aperture, bool keepIfInside,
                                   uint32_t flags, int32_t resolution) {
    if (resolution == eNone || !kernel) return false;
    KxOaViewer* viewer = kernel->GetPrimaryViewer();
    if (!viewer) return false;
    // The aperture is used as passed, without the limits PickAt applies. A miss gives null, which
    // SelectPicked handles.
    KxOaCoreShape* pick =
        CoreShapeOf(viewer->PickAtPixel(x, y, aperture, true, nullptr, 0, kPickNearestObject));
    return SelectPicked(kernel, pick, keepIfInside, flags, resolution);
}

bool KxOpSelectTool::SelectInRect(KxOpKernel* kernel, const KxLBox2f& rect, uint32_t flags,
                                  int32_t resolution) {
    if (resolution == eNone || !kernel) return false;
    KxOaViewer* viewer = kernel->GetPrimaryViewer();
    if (!viewer) return false;
    // Shift means touching here, not stepping: a link then needs one hit shape, not all of its
    // drawn ones.
    const bool touched = (flags & kShift) != 0;
    KxUVoidPtrVector hits;
    uint32_t kindMask = 0;
    {
        // The block ends the override right after the pick, before any of the work on the
        // selection.
        PickEverything everything(viewer);
        viewer->PickRect(&hits, nullptr, rect, touched ? 0 : kRectWholeShapes, true);
        kindMask = viewer->renderTraversal.kindMask;
    }
    const HitLinks hit(hits);
    // One resolver for all hits lets neighbouring siblings reuse a path.
    LinkResolver resolver(kernel);
    KxUPtrVector<KxOaInstanceLink> items;
    items.Reserve(hit.links.GetLength());
    for (int32_t i = 0; i < hit.links.GetLength(); ++i) {
        KxOaInstanceLink* link = hit.links[i];
        // With three drawn shapes and two of them wholly inside the rectangle, the link is left
        // out.
        if (!touched && hit.counts[i] != DrawnShapeCount(link, kindMask)) continue;
        if (KxOaInstanceLink* resolved = resolver.Resolve(link, resolution)) items.PushBack(resolved);
    }
    // What a path set's rebuild makes of them (repeats dropped, full groups collapsed, no sorting),
    // without its dictionaries.
    KxOaLinkVectorCollapse(&items);
    KxOpSelection picked;
    const KxOaPartition* root = kernel->GetRootPartition();
    // When everything collapsed to the root partition's first link, the roots are selected in its
    // place.
    if (items.GetLength() == 1 && root && items[0] == root->GetFirstLink())
        kernel->SelectAllRoots(&picked);
    else
        picked.AddPaths(items, true);
    KxOpSelectionEditor editor(kernel, 0);
    if (KxOpSelection* selection = editor.GetSelection()) {
        // Control adds to the selection. Otherwise the new list is swapped in and the old one goes
        // away with picked, so a rectangle that hit nothing empties the selection.
        if (flags & kControl)
            selection->UnionReduced(picked);
        else
            selection->Swap(picked);
    }
    return true;
}
