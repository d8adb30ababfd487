#pragma once
#include "math/box.h"

class KxOcVisitor;
class KxOcRenderTraversal;
class KxOaGLContext;
class KxOcPickFrustumTraversal;
class KxOcPickSweepTraversal;
class KxOcPrioritizedVisitor;
struct KxOcQueueEntry;
class KxOcTraversable;
class KxOcShape;

// A box in single precision that holds the box it was made from: corners rounded outward, NaN
// kept. Static nodes keep one per child beside the child list, so that a walk tests a child
// without loading it.
struct KxOcKeptBox {
    float min[3];
    float max[3];
};

// With exact, whether every corner is a float, so that the kept box is the box itself.
KX_API KxOcKeptBox KxOcKeepBox(const KxLBox3f& box, bool* exact = nullptr);

// Touching boxes overlap; a NaN corner overlaps nothing.
inline bool KxOcKeptBoxesOverlap(const KxOcKeptBox& a, const KxOcKeptBox& b) {
    return a.min[0] <= b.max[0] && a.max[0] >= b.min[0] && a.min[1] <= b.max[1] && a.max[1] >= b.min[1] &&
           a.min[2] <= b.max[2] && a.max[2] >= b.min[2];
}

// The box a walk is confined to (KxOcVisitor::SetRegion), with its single-precision forms.
struct KxOcRegion {
    KxLBox3f box;
    KxOcKeptBox outer;  // rounded outward: a kept box that misses it misses box
    KxOcKeptBox inner;  // rounded inward: an exact kept box meets it exactly when its box meets box
    bool none;          // empty or NaN: no box overlaps it
};

KX_API KxOcRegion KxOcMakeRegion(const KxLBox3f& box);
// Whether a stored box may overlap the region: never false when it does.
inline bool KxOcBoxMayMeet(const KxLBox3f& box, const KxOcRegion& region) {
    const KxOcKeptBox& r = region.outer;
    return box.min.x <= r.max[0] && box.max.x >= r.min[0] && box.min.y <= r.max[1] && box.max.y >= r.min[1] &&
           box.min.z <= r.max[2] && box.max.z >= r.min[2];
}

// Everything that can sit in a culling hierarchy: shapes and every kind of node. Holds the
// aggregated attributes, the flag word and the parent link (one node, or a list of them while
// eSharedParents is set). Nodes live in the engine allocator and are deleted through the
// virtual destructor, which gives the size back.
class KX_API KxOcBaseTraversable {
public:
    // Bits 0-15: pending changes; bit 0 means the box must be recomputed.
    static constexpr uint32_t eDirtyMask = 0x0000FFFFu;
    static constexpr uint32_t eBoundsDirty = 0x00000001u;
    // Bits 16-20: five kinds of content, ORed up the hierarchy.
    static constexpr uint32_t eKindShift = 16;
    static constexpr uint32_t eKindMask = 0x001F0000u;
    static constexpr uint32_t eOnStack = 0x00200000u;
    static constexpr uint32_t eLeafLevel = 0x00400000u;
    static constexpr uint32_t eShapeNode = 0x00800000u;
    static constexpr uint32_t eHidden = 0x01000000u;
    static constexpr uint32_t eDrawFirst = 0x02000000u;
    static constexpr uint32_t eSharedParents = 0x04000000u;
    static constexpr uint32_t ePinned = 0x08000000u;
    static constexpr uint32_t eIgnoreClip = 0x10000000u;
    static constexpr uint32_t eUnpickable = 0x20000000u;
    static constexpr uint32_t eReservedMask = 0xC0000000u;  // kept by every reset
    // What a group takes from its children (kind OR, hidden AND, draw-first OR, ignore-clip OR,
    // unpickable AND).
    static constexpr uint32_t eAggregatedMask = eKindMask | eHidden | eDrawFirst | eIgnoreClip | eUnpickable;

    KxOcBaseTraversable();
    KxOcBaseTraversable(const KxOcBaseTraversable&) = delete;
    KxOcBaseTraversable& operator=(const KxOcBaseTraversable&) = delete;
    virtual ~KxOcBaseTraversable();

    virtual void RenderAll(KxOcRenderTraversal* traversal);
    virtual int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry);
    virtual void PickFrustum(KxOcPickFrustumTraversal* traversal);
    virtual void PickSweep(KxOcPickSweepTraversal* traversal);
    // ORs mask into the dirty word; when that changed it, the whole new dirty word goes to the
    // parents, so propagation stops at the first ancestor that already carries the bits.
    virtual void MarkDirty(uint32_t mask);
    // Brings the node up to date; callers pass the node's own flag word.
    virtual void Update(uint32_t flags) = 0;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Clears the dirty word, the parent link and drawnFrame; sets the kind bits and clears every
    // other flag but bits 30-31.
    void ResetLinks(uint32_t kind);
    void AddParent(KxOcTraversable* node);
    void RemoveParent(KxOcTraversable* node);
    void NotifyParents(uint32_t mask);
    int32_t GetParentCount() const;
    KxOcTraversable* GetParentAt(int32_t index) const;
    // The parent of a node with exactly one; null with none or with shared parents.
    KxOcTraversable* GetSingleParent() const;

    bool IsShape() const { return (flags & eShapeNode) != 0; }
    bool IsLeafLevel() const { return (flags & eLeafLevel) != 0; }
    uint32_t GetDirtyWord() const { return flags & eDirtyMask; }
    uint32_t GetKindBits() const { return (flags & eKindMask) >> eKindShift; }
    void SetKindBits(uint32_t kind) { flags = (flags & ~eKindMask) | ((kind << eKindShift) & eKindMask); }
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    // A shape's box from GetBounds, any other node's stored box.
    void GetNodeBounds(KxLBox3f* box) const;
    // Whether a parent letting go of the node deletes it: not pinned, not shared, no parent left.
    bool IsDisposable() const { return (flags & (ePinned | eSharedParents)) == 0 && parent == nullptr; }
    // Unlinks child from holder and deletes it when that leaves it disposable.
    static void Release(KxOcBaseTraversable* child, KxOcTraversable* holder);

    double priorityScale;     // minimum of the children in a group
    uint32_t primitiveCount;  // sum of the children in a group
    void* parent;             // KxOcTraversable*, or KxUVoidPtrVector* of them with eSharedParents
    uint32_t flags;
    uint32_t drawnFrame;
};

// The shape side of the hierarchy: a drawable leaf entry that computes its own box.
class KX_API KxOcShape : public KxOcBaseTraversable {
public:
    KxOcShape();  // eShapeNode set

    virtual void GetBounds(KxLBox3f* box) const = 0;
    // Hands the shape to the visitor's VisitShape.
    virtual void Accept(KxOcVisitor* visitor);
    // Draws the shape at once with the GL matrix stack of the view context; the result of the
    // draw (0 here: nothing is drawn).
    virtual int32_t RenderGL(KxOaGLContext* context);
};

// A node that stores its subtree's box: the base of groups, leaves and sensors.
class KX_API KxOcTraversable : public KxOcBaseTraversable {
public:
    // Component "KxOcTraversable" (initialises "KxUError" and "KxUVector").
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOcTraversable();

    // The child count, with *children set to the child array (untouched when there are none).
    virtual int32_t GetChildren(KxOcBaseTraversable*** children);
    virtual void InsertChild(KxOcShape* shape);
    virtual void RemoveChild(KxOcShape* shape);
    // Enter, the content unless Enter skipped it, then Leave's answer.
    virtual int32_t Accept(KxOcVisitor* visitor, uint32_t flags, void* data);
    // The visitor's Enter with the entry, then Leave; groups queue their children, leaves visit shapes.
    virtual int32_t VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry);
    // Each child whose box the pick accepts (the plane mask restored after each), then its own pick.
    void PickFrustum(KxOcPickFrustumTraversal* traversal) override;
    void PickSweep(KxOcPickSweepTraversal* traversal) override;

    // RemoveChild, then deletes the child when nothing else keeps it.
    void DetachAndDelete(KxOcShape* child);
    // A sensor is an extra parent of node: it receives the node's change notices in MarkDirty.
    static void AddSensor(KxOcBaseTraversable* node, KxOcTraversable* sensor);
    static void RemoveSensor(KxOcBaseTraversable* node, KxOcTraversable* sensor);

    KxLBox3f bounds;       // empty until computed
    int32_t visitedFrame;  // last frame in which a traversal entered the node

protected:
    // The aggregation over nodes: when eBoundsDirty is set the box is rebuilt from them; every
    // node with a dirty word goes to update first; then kind OR, hidden AND, unpickable AND,
    // draw-first OR, ignore-clip OR, count sum, scale minimum; the dirty word is cleared.
    // With kept, each node's box (after its update) is also kept there, and its marks in marks.
    void AggregateOver(KxOcBaseTraversable* const* nodes, int32_t count, void (*update)(KxOcBaseTraversable*),
                       KxOcKeptBox* kept = nullptr, uint8_t* marks = nullptr);
};

// A node with an exactly sized heap array of children; it owns them (see Release). In leaves the
// array's block also keeps, per shape, its box and marks for the walks (25 bytes), refreshed by
// Update and by a refit and trusted only while no change of a box has reached the leaf since;
// groups leave their children's boxes in the children.
class KX_API KxOcStaticBase : public KxOcTraversable {
public:
    // Component "KxOcStaticBase" (initialises "KxUError", "KxOcTraversable" and
    // "KxOcPrioritizedTraversal").
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOcStaticBase();
    // Takes the children (linking itself as their parent) and marks itself dirty with 255.
    KxOcStaticBase(KxOcBaseTraversable* const* nodes, int32_t count);
    ~KxOcStaticBase() override;

    // Aggregation: the box when eBoundsDirty is set, dirty children first, then the attributes.
    void Update(uint32_t flags) override;
    // A change of a box (eBoundsDirty) makes the kept boxes untrusted until they are refreshed.
    void MarkDirty(uint32_t mask) override;
    int32_t GetChildren(KxOcBaseTraversable*** children) override;
    void RenderAll(KxOcRenderTraversal* traversal) override;
    // As the traversable's, but a child whose kept box the pick refuses is never loaded: a box
    // that holds the child's box is refused only when that box is refused too.
    void PickFrustum(KxOcPickFrustumTraversal* traversal) override;
    void PickSweep(KxOcPickSweepTraversal* traversal) override;

    // Releases the present children, then copies the pointers and links itself as their parent.
    void SetChildren(KxOcBaseTraversable* const* nodes, int32_t count);
    // Releases the present children; count null entries follow.
    void ResizeChildren(int32_t count);
    void ReleaseChildren();
    void LinkChildren();  // every child's parent becomes this node; MarkDirty (255)
    int32_t IndexOfChild(const KxOcBaseTraversable* child) const;  // -1 when absent
    void AppendChild(KxOcBaseTraversable* child);                  // links, MarkDirty (255)
    void RemoveChildAt(int32_t index);  // unlinks, MarkDirty (255); a bad index changes nothing
    void ReplaceChildren(KxOcBaseTraversable* const* nodes, int32_t count);

    // What is kept of a child beside its box.
    static constexpr uint8_t eKeptShape = 1;  // the child is a shape
    static constexpr uint8_t eKeptExact = 2;  // its kept box is its box

    // The kept boxes, one per child in child order, while they hold the children's present boxes;
    // null otherwise (then a walk asks the children themselves). The marks follow the boxes.
    const KxOcKeptBox* GetKeptBoxes() const {
        return m_keepsBoxes && m_keptFresh && !(flags & eBoundsDirty) ? KeptBoxes() : nullptr;
    }
    const uint8_t* GetKeptMarks() const { return KeptMarks(); }
    // Keeps box for the child at index; once every child's box is kept, ConfirmKeptBoxes makes them
    // trusted. For callers that compute the children's boxes themselves, as a refit does.
    void KeepChildBox(int32_t index, const KxLBox3f& box);
    void ConfirmKeptBoxes() { m_keptFresh = true; }

    KxOcBaseTraversable** children;
    int32_t childCount;

protected:
    // Leaves keep their shapes' boxes; the public constructors make nodes that keep none.
    explicit KxOcStaticBase(bool keepsBoxes);
    KxOcStaticBase(KxOcBaseTraversable* const* nodes, int32_t count, bool keepsBoxes);

private:
    KxOcKeptBox* KeptBoxes() const { return reinterpret_cast<KxOcKeptBox*>(children + childCount); }
    uint8_t* KeptMarks() const { return reinterpret_cast<uint8_t*>(KeptBoxes() + childCount); }

    bool m_keepsBoxes;  // leaves do
    bool m_keptFresh;   // the kept boxes were refreshed after the last change of a child or its box
};

// An inner node of a static hierarchy; its children are traversables.
class KX_API KxOcStaticGroup : public KxOcStaticBase {
public:
    KxOcStaticGroup();
    KxOcStaticGroup(KxOcBaseTraversable* const* nodes, int32_t count);

    // Descends into the first child whose box holds the shape's box, down to a leaf that takes
    // it; with no such child, a new one-shape leaf joins the group reached.
    void InsertChild(KxOcShape* shape) override;
    // Removes the shape from its leaf below this group.
    void RemoveChild(KxOcShape* shape) override;
    int32_t Accept(KxOcVisitor* visitor, uint32_t flags, void* data) override;
    int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) override;
    int32_t VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) override;
};

// A bottom node of a static hierarchy; its children are shapes.
class KX_API KxOcStaticLeaf : public KxOcStaticBase {
public:
    KxOcStaticLeaf();  // eLeafLevel set
    KxOcStaticLeaf(KxOcBaseTraversable* const* shapes, int32_t count);

    int32_t Accept(KxOcVisitor* visitor, uint32_t flags, void* data) override;
    int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) override;
    int32_t VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) override;
};

// A bottom node over exactly one shape, as dynamic groups make them.
class KX_API KxOcSingleLeaf : public KxOcTraversable {
public:
    explicit KxOcSingleLeaf(KxOcBaseTraversable* shape);  // eLeafLevel, MarkDirty (255), linked
    ~KxOcSingleLeaf() override;

    // Copies the child's attributes, and its box when eBoundsDirty is set.
    void Update(uint32_t flags) override;
    int32_t GetChildren(KxOcBaseTraversable*** children) override;
    int32_t Accept(KxOcVisitor* visitor, uint32_t flags, void* data) override;
    int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) override;
    int32_t VisitPrioritised(KxOcPrioritizedVisitor* visitor, KxOcQueueEntry* entry) override;

    KxOcBaseTraversable* child;
};

// The parent that a removal of shape through group works on: the first of its parents (the
// plain one, or the first listed one with eSharedParents) from which parent links lead up to
// group; none when no parent lies below group, and the removal then changes nothing.
KX_API KxOcTraversable* KxOcFindParentBelow(const KxOcBaseTraversable* shape, const KxOcTraversable* group);
