#pragma once
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "runtime/memory.h"
#include "runtime/sys_time.h"
#include "scene/core_shape.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/dynamic_group.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/traversal.h"
#include "viewer/visitor.h"

// Brings the hierarchy modules up for one test or benchmark and down again. Nodes and shapes
// live in the engine allocator, so what a test leaves allocated shows as Leaked().
class KxTestCullingScope {
public:
    KxTestCullingScope() {
        KxOcHierarchyBuilder::Init();
        KxOcDynamicGroup::Init();
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    ~KxTestCullingScope() {
        KxOcDynamicGroup::Term();
        KxOcHierarchyBuilder::Term();
    }
    KxTestCullingScope(const KxTestCullingScope&) = delete;
    KxTestCullingScope& operator=(const KxTestCullingScope&) = delete;

    int64_t Leaked() const { return int64_t(KxUMemory::GetAllocatedBytes() - m_allocated); }

private:
    uint64_t m_allocated;
};

inline KxLBox3f KxTestBox(double x0, double y0, double z0, double x1, double y1, double z1) {
    return {{x0, y0, z0}, {x1, y1, z1}};
}

inline KxLBox3f KxTestCubeAt(double x, double y, double z, double size = 1.0) {
    return KxTestBox(x, y, z, x + size, y + size, z + size);
}

// A geometry reference with nothing but a box, count 0 until a shape takes it.
inline KxOglGeomRef* KxTestBoxReference(const KxLBox3f& box) {
    KxOglGeomRef* reference = new KxOglGeomRef();
    const double values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (int32_t i = 0; i < 6; ++i) reference->box[i] = float(values[i]);
    return reference;
}

// A core shape over a box reference, with a primitive count and kind bits.
inline KxOaCoreShape* KxTestMakeShape(const KxLBox3f& box, uint32_t primitives = 1, uint32_t kind = 1) {
    KxOaCoreShape* shape = new KxOaCoreShape();
    shape->SetGeometryRef(KxTestBoxReference(box));
    shape->primitiveCount = primitives;
    shape->SetKindBits(kind);
    return shape;
}

// The shape moves: it gets a reference with the new box and tells the hierarchy (MarkDirty 1).
inline void KxTestMoveShape(KxOaCoreShape* shape, const KxLBox3f& box) {
    shape->SetGeometryRef(KxTestBoxReference(box));
    shape->MarkDirty(KxOcBaseTraversable::eBoundsDirty);
}

// A shape of the tests' own making, nothing but a box, for tests that override a shape's visits;
// Update clears the change bits it is given.
class KxTestBoxShape : public KxOcShape {
public:
    explicit KxTestBoxShape(const KxLBox3f& box) : m_box(box) {}
    ~KxTestBoxShape() override {
        if (destroyed) ++*destroyed;
    }

    void GetBounds(KxLBox3f* box) const override { *box = m_box; }
    void Update(uint32_t changes) override { flags &= ~(changes & eDirtyMask); }
    // The box moves; the hierarchy hears of it through MarkDirty (1).
    void Move(const KxLBox3f& box) {
        m_box = box;
        MarkDirty(eBoundsDirty);
    }

    int32_t* destroyed = nullptr;  // counted up by the destructor when set

private:
    KxLBox3f m_box;
};

// A traversable that records every MarkDirty it receives, as a sensor does.
class KxTestSensor : public KxOcTraversable {
public:
    void MarkDirty(uint32_t mask) override { marks.push_back(mask); }
    void Update(uint32_t) override { flags &= ~eDirtyMask; }

    std::vector<uint32_t> marks;
};

// Counts every node entered and collects every shape reached.
class KxTestCollectVisitor : public KxOcVisitor {
public:
    int32_t Enter(KxOcTraversable*, uint32_t, void*) override {
        ++entered;
        return 0;
    }
    void VisitShape(KxOcShape* shape) override { shapes.push_back(shape); }

    int32_t entered = 0;
    std::vector<KxOcShape*> shapes;
};

// The shapes whose boxes overlap a query box; subtrees whose box misses it are skipped. The
// query is the visitor's region, unless asked not to be: the walk then makes the shapes' test.
class KxTestBoxQueryVisitor : public KxOcVisitor {
public:
    explicit KxTestBoxQueryVisitor(const KxLBox3f& query, bool asRegion = true) : m_query(query) {
        if (asRegion) SetRegion(query);
    }

    int32_t Enter(KxOcTraversable* node, uint32_t, void*) override {
        return KxLBox3fOverlaps(&node->bounds, &m_query) ? 0 : 1;
    }
    // Under the region the walk has made the test already.
    void VisitShape(KxOcShape* shape) override {
        KxLBox3f box;
        if (!GetRegion()) shape->GetBounds(&box);
        if (GetRegion() || KxLBox3fOverlaps(&box, &m_query)) found.push_back(shape);
    }

    std::vector<KxOcShape*> found;

private:
    KxLBox3f m_query;
};

// Whether every node's box below node holds each child's box (empty children aside).
inline bool KxTestBoxesNest(KxOcTraversable* node) {
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = node->GetChildren(&children);
    for (int32_t i = 0; i < count; ++i) {
        KxLBox3f box;
        children[i]->GetNodeBounds(&box);
        if (!KxLBox3fIsEmpty(&box) && !KxLBox3fContainsBox(&node->bounds, &box)) return false;
        if (!children[i]->IsShape() && !KxTestBoxesNest(static_cast<KxOcTraversable*>(children[i])))
            return false;
    }
    return true;
}

// Small boxes spread through a cube of the given side, from a seeded generator; the corners are
// whole multiples of 1/64, so that the shapes' single-precision boxes hold them exactly.
inline std::vector<KxLBox3f> KxTestScatteredBoxes(int32_t count, double side, double boxSize, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, side - boxSize);
    std::vector<KxLBox3f> boxes;
    boxes.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const double x = std::floor(position(random) * 64) / 64;
        const double y = std::floor(position(random) * 64) / 64;
        const double z = std::floor(position(random) * 64) / 64;
        boxes.push_back(KxTestCubeAt(x, y, z, boxSize));
    }
    return boxes;
}

// A context for tests and benches: scripted viewport, queries, interrupt and progressive answers
// and FinishFrame values; it records every call as a line of text ("IsQueryReady 2").
class KxOcRecordingContext : public KxOcContext {
public:
    struct QueryAnswer {
        int32_t ready;
        uint32_t samples;
    };

    void GetViewportSize(int32_t* w, int32_t* h) override {
        Record("GetViewportSize");
        *w = width;
        *h = height;
    }
    int32_t BeginTraversal() override {
        Record("BeginTraversal");
        return 0;
    }
    // Answers from queryAnswers in order; none left: no query. Handles count from 1.
    void* BeginOcclusionQuery(const KxLBox3f* box, uint32_t count) override {
        Record("BeginOcclusionQuery " + std::to_string(count));
        queryBoxes.push_back(*box);
        if (queries.size() >= queryAnswers.size()) return nullptr;
        queries.push_back(queryAnswers[queries.size()]);
        return reinterpret_cast<void*>(uintptr_t(queries.size()));
    }
    int32_t IsQueryReady(void* q) override {
        Record("IsQueryReady " + Handle(q));
        return queries[Index(q)].ready;
    }
    uint32_t GetQueryResult(void* q) override {
        Record("GetQueryResult " + Handle(q));
        return queries[Index(q)].samples;
    }
    void ReleaseQuery(void* q) override { Record("ReleaseQuery " + Handle(q)); }
    void OnBudgetReached(double, uint32_t primitives) override {
        Record("OnBudgetReached " + std::to_string(primitives));
    }
    void EndTraversal(intptr_t, intptr_t, intptr_t) override { Record("EndTraversal"); }
    double FinishFrame() override {
        Record("FinishFrame");
        if (onFinishFrame) onFinishFrame();
        if (finishValues.empty()) return 1.0;
        const double v = finishValues.front();
        finishValues.pop_front();
        return v;
    }
    int32_t ShouldStartProgressive() override {
        Record("ShouldStartProgressive");
        return startProgressive;
    }
    int32_t ShouldInterrupt() override {
        Record("ShouldInterrupt");
        if (onShouldInterrupt) onShouldInterrupt();
        return interrupt;
    }
    void ReportFrameStatus(int32_t status) override { Record("ReportFrameStatus " + std::to_string(status)); }

    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& c : calls) n += c == line;
        return n;
    }

    int32_t width = 1024;
    int32_t height = 1024;
    std::vector<QueryAnswer> queryAnswers;
    std::deque<double> finishValues;  // then 1.0
    int32_t interrupt = 0;
    int32_t startProgressive = 0;
    std::function<void()> onFinishFrame;
    std::function<void()> onShouldInterrupt;

    std::vector<std::string> calls;
    std::vector<KxLBox3f> queryBoxes;
    std::vector<QueryAnswer> queries;

private:
    void Record(const std::string& line) { calls.push_back(line); }
    static size_t Index(void* q) { return size_t(reinterpret_cast<uintptr_t>(q)) - 1; }
    static std::string Handle(void* q) { return std::to_string(reinterpret_cast<uintptr_t>(q)); }
};

// The system clock replaced for one test: tick count and counter (1 MHz) move together, so timers
// agree with stopwatch readings. Install before the time component starts.
class KxOcTestClock {
public:
    KxOcTestClock() { KxUSysTime::SetTestClock(&m_clock); }
    ~KxOcTestClock() { KxUSysTime::SetTestClock(nullptr); }
    KxOcTestClock(const KxOcTestClock&) = delete;
    KxOcTestClock& operator=(const KxOcTestClock&) = delete;
    void Advance(double seconds) {
        m_elapsed += int64_t(seconds * 1e6 + 0.5);
        m_clock.counter = 100000000 + m_elapsed;
        m_clock.tickCount = 100000 + m_elapsed / 1000;
    }

private:
    int64_t m_elapsed = 0;  // microseconds
    KxUSysTimeTestClock m_clock{100000, 100000000, 1000000, 1000};
};
