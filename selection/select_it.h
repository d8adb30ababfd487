#pragma once
#include <cstdint>
#include <memory>

#include "runtime/api.h"
#include "scene/instance_link.h"

class KxOpSelectItContainment;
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
// walked from its root. SkipChildren does not filter; the next Next does.
class KX_API KxOpSelectItPathContainedImplicitState : public KxOpSelectItImplicitState {
public:
    explicit KxOpSelectItPathContainedImplicitState(const KxOpSelection* selection);

    void Next() override;
    KxOpSelectItState* Clone() const override { return new KxOpSelectItPathContainedImplicitState(*this); }

private:
    void SkipOutside();

    std::shared_ptr<const KxOpSelectItContainment> m_containment;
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
