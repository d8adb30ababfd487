#pragma once
#include <cstdint>
#include <memory>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "scene/instance_link.h"

class KxOaFragment;
class KxOpSelectItContainment;
class KxOpSelectItNodeCover;
class KxOpSelection;

// A walk over a selection's occurrences; the caller owns the state and deletes it. The selection
// is not owned and must not change while the walk runs. GetCurrent is null at the end.
class KX_API KxOpSelectItState {
public:
    explicit KxOpSelectItState(const KxOpSelection* selection) : m_selection(selection) {}
    virtual ~KxOpSelectItState() = default;
    KxOpSelectItState(const KxOpSelectItState&) = default;
    KxOpSelectItState& operator=(const KxOpSelectItState&) = delete;

    virtual void Next() = 0;
    // As Next, without visiting what lies below the current occurrence.
    virtual void SkipChildren() = 0;
    virtual KxOpSelectItState* Clone() const = 0;  // a new state at the same position
    // Only the depth-first walks move; the current occurrence keeps its value until the next step.
    virtual bool MoveTo(KxOaInstanceLink* link) = 0;

    KxOaInstanceLink* GetCurrent() const { return m_current; }

protected:
    const KxOpSelection* m_selection;
    KxOaInstanceLink* m_current = nullptr;
};

// Pre-order through one instance subtree; the walk never leaves the link it started at.
class KX_API KxOpSelectItDepthFirstState : public KxOpSelectItState {
public:
    KxOpSelectItDepthFirstState(const KxOpSelection* selection, KxOaInstanceLink* start);

    void Next() override;
    void SkipChildren() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItDepthFirstState(*this); }
    // False, ending the walk, when the link is not below the walk's start.
    bool MoveTo(KxOaInstanceLink* link) override;

protected:
    KxOaLinkIterator m_links;
};

// The base of the walks that go through a whole instance tree and filter what they visit.
class KX_API KxOpSelectItImplicitState : public KxOpSelectItDepthFirstState {
public:
    using KxOpSelectItDepthFirstState::KxOpSelectItDepthFirstState;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItImplicitState(*this); }
};

// Every occurrence inside some selected path, once, in tree order: the tree of the first path is
// walked from its root. SkipChildren does not filter; the next Next does. The walk remembers the
// depth of the selected link it is inside, so that a link costs one look-up, not one per parent.
class KX_API KxOpSelectItPathContainedImplicitState : public KxOpSelectItImplicitState {
public:
    // atEnd: the end state, without a current link.
    explicit KxOpSelectItPathContainedImplicitState(const KxOpSelection* selection, bool atEnd = false);
    // Over the set of the selected links made already.
    KxOpSelectItPathContainedImplicitState(const KxOpSelection* selection,
                                           std::shared_ptr<const KxOpSelectItContainment> containment);

    void Next() override;
    void SkipChildren() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItPathContainedImplicitState(*this); }
    bool MoveTo(KxOaInstanceLink* link) override;

private:
    void SkipOutside();
    bool IsInside();

    std::shared_ptr<const KxOpSelectItContainment> m_containment;
    int32_t m_insideDepth = -1;  // the iterator depth of the selected link above, -1: none known
    bool m_moved = false;        // the parents of the link moved to were never seen
};

// Every node of the instance tree once, at its first occurrence in pre-order. The start link's
// node is not entered, so a later occurrence of it is visited too.
class KX_API KxOpSelectItTailImplicitState : public KxOpSelectItImplicitState {
public:
    KxOpSelectItTailImplicitState(const KxOpSelection* selection, KxOaInstanceLink* start);

    void Next() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItTailImplicitState(*this); }

protected:
    void StepToNewNode();

    KxUDict m_visited;
};

// Every node of the tree once that is the node of a selected path or lies below one in the node
// graph; the nodes that pass are found once, when the walk starts.
class KX_API KxOpSelectItTailContainedImplicitState : public KxOpSelectItTailImplicitState {
public:
    explicit KxOpSelectItTailContainedImplicitState(const KxOpSelection* selection, bool atEnd = false);

    void Next() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItTailContainedImplicitState(*this); }

private:
    void SkipUncovered();

    std::shared_ptr<const KxOpSelectItNodeCover> m_cover;
};

// Each selected path with its subtree, path after path; a path inside another is walked again in
// its own turn.
class KX_API KxOpSelectItPathContainedExplicitState : public KxOpSelectItDepthFirstState {
public:
    explicit KxOpSelectItPathContainedExplicitState(const KxOpSelection* selection);

    void Next() override;
    void SkipChildren() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItPathContainedExplicitState(*this); }

private:
    void NextPathWhenDone();

    int32_t m_index = 0;
};

// The selected paths themselves, in list order.
class KX_API KxOpSelectItPathSelectedExplicitState : public KxOpSelectItState {
public:
    // index -1 (or past the end) starts at the end.
    KxOpSelectItPathSelectedExplicitState(const KxOpSelection* selection, int32_t index);

    void Next() override;
    // Steps on past every path at or below the current one.
    void SkipChildren() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItPathSelectedExplicitState(*this); }
    bool MoveTo(KxOaInstanceLink*) override { return false; }

private:
    void Show();

    int32_t m_index;
};

// The selected paths in list order, passing over a path whose node an earlier one had.
class KX_API KxOpSelectItTailSelectedExplicitState : public KxOpSelectItState {
public:
    // index past the end starts at the end.
    KxOpSelectItTailSelectedExplicitState(const KxOpSelection* selection, int32_t index);

    void Next() override;
    void SkipChildren() override;  // steps on past every path at or below the current one
    KxOpSelectItState* Clone() const override { return new KxOpSelectItTailSelectedExplicitState(*this); }
    bool MoveTo(KxOaInstanceLink*) override { return false; }

private:
    void ShowFrom(int32_t index);

    int32_t m_index;
    KxUDict m_visited;
};

// Every fragment (core shape) of the geometry instances at or below the selected paths, path after
// path; nested paths give their shared fragments again. GetFragment is null at the end.
class KX_API KxOpSelectItFragmentIterator {
public:
    KxOpSelectItFragmentIterator() = default;
    KxOpSelectItFragmentIterator(const KxOpSelectItFragmentIterator& other) { *this = other; }
    KxOpSelectItFragmentIterator& operator=(const KxOpSelectItFragmentIterator& other);
    ~KxOpSelectItFragmentIterator() = default;

    void Begin(const KxOpSelection* selection);
    void Next();
    KxOaFragment* GetFragment() const { return m_fragment; }
    KxOaInstanceLink* GetInstance() const { return m_instance; }
    bool operator==(const KxOpSelectItFragmentIterator& other) const;

private:
    void Position();  // onto the current fragment index, or further on to the next one there is
    void StartPath();

    std::unique_ptr<KxOpSelectItState> m_state;
    KxOaLeafIterator m_leaves{nullptr};
    KxOaInstanceLink* m_instance = nullptr;
    int32_t m_fragmentCount = 0;
    int32_t m_fragmentIndex = 0;
    KxOaFragment* m_fragment = nullptr;
};
