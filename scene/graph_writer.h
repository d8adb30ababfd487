#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/graph_data.h"

class KxOaCoreShape;
class KxOaInstanceLink;
class KxOaRunTransform;
class KxOcTraversable;
class KxOglAppearance;

// What a graph pass hands its shape records to.
class KX_API KxOaGraphReaderOutput {
public:
    KxOaGraphReaderOutput() = default;
    virtual ~KxOaGraphReaderOutput();
    KxOaGraphReaderOutput(const KxOaGraphReaderOutput&) = delete;
    KxOaGraphReaderOutput& operator=(const KxOaGraphReaderOutput&) = delete;

    // The record's shapes are new: they are taken out of it.
    virtual void NewShapes(KxOaGraphShapeRecord* record) = 0;
    // The link's shapes take the record's valid parts.
    virtual void UpdateShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record) = 0;
    // The record's new shapes replace the link's.
    virtual void ReplaceShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record) = 0;
};

// Takes every new shape of a full build.
class KX_API KxOaGraphWriterBuilder {
public:
    KxOaGraphWriterBuilder() = default;
    virtual ~KxOaGraphWriterBuilder();
    KxOaGraphWriterBuilder(const KxOaGraphWriterBuilder&) = delete;
    KxOaGraphWriterBuilder& operator=(const KxOaGraphWriterBuilder&) = delete;

    virtual void AddShape(KxOaCoreShape* shape) = 0;
};

// The graph reader's output that finishes shapes (placement, weight, appearance, flags) and hands
// them to a builder (full builds) or inserts them into an existing culling hierarchy, from which
// replaced shapes leave (update passes). Replacement keeps every old shape it can, nearest box
// first, so that what holds the shape (selection, overrides, culling groups) keeps it.
// Component "KxOaGraphWriter".
class KX_API KxOaGraphWriter : public KxOaGraphReaderOutput {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    KxOaGraphWriter() = default;  // no hierarchy, no builder
    ~KxOaGraphWriter() override;

    void SetBuilder(KxOaGraphWriterBuilder* builder) { m_builder = builder; }
    KxOaGraphWriterBuilder* GetBuilder() const { return m_builder; }
    void SetHierarchy(KxOcTraversable* hierarchy) { m_hierarchy = hierarchy; }
    KxOcTraversable* GetHierarchy() const { return m_hierarchy; }

    // Without builder and hierarchy the shapes stay in the record, which deletes them.
    void NewShapes(KxOaGraphShapeRecord* record) override;
    void UpdateShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record) override;
    void ReplaceShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record) override;

    // Placement, weight, appearance, display bits and flags of a new shape from the record.
    void FinishShape(const KxOaGraphShapeRecord* record, KxOaCoreShape* shape);
    // The origin translation followed by the record's transform for an origin-placed shape (a new
    // object, count 0), else the record's run transform.
    static KxOaRunTransform* ShapeTransform(const KxOaGraphShapeRecord* record, const KxOaCoreShape* shape);
    // keep: the shape keeps its own appearance.
    static void UpdateAppearance(KxOaCoreShape* shape, KxOglAppearance* appearance, int32_t valid, bool keep);
    // Each new shape of the record takes the place of the old shape of the nearest box, which
    // leaves old; new shapes beyond the old ones join the link and the hierarchy.
    void MatchShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record, KxUPtrVector<KxOaCoreShape>* old);

private:
    void Insert(KxOaCoreShape* shape);

    KxOcTraversable* m_hierarchy = nullptr;
    KxOaGraphWriterBuilder* m_builder = nullptr;
};
