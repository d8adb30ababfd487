#pragma once
#include <cstdint>

#include "math/transform.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaCoreShape;
class KxOaGraphNodeData;
class KxOaGraphTransformData;
class KxOaInstanceLink;
class KxOaLustreMaterialAttribute;
class KxOaNode;
class KxOaRunTransform;
class KxOaSceneBase;
class KxOglAppearance;

// What a graph pass keeps for one scene object (node or attribute): how many shapes use the
// record and the object it stands for (not counted: the pass's record map holds the object).
class KX_API KxOaGraphBaseData {
public:
    explicit KxOaGraphBaseData(KxOaSceneBase* object) : object(object) {}
    virtual ~KxOaGraphBaseData() = default;
    KxOaGraphBaseData(const KxOaGraphBaseData&) = delete;
    KxOaGraphBaseData& operator=(const KxOaGraphBaseData&) = delete;

    int32_t useCount = 0;
    KxOaSceneBase* object;
};

// The record of an attribute whose value the pass does not evaluate.
class KX_API KxOaGraphAttribData : public KxOaGraphBaseData {
public:
    using KxOaGraphBaseData::KxOaGraphBaseData;
};

// The record of a semantic-priority attribute: the reciprocal of the priority when the record was
// made (a priority of 0 gives an infinite factor).
class KX_API KxOaGraphSemanticData : public KxOaGraphAttribData {
public:
    KxOaGraphSemanticData(KxOaSceneBase* object, double factor)
        : KxOaGraphAttribData(object), factor(factor) {}

    double factor;
};

// The record of a node: its attributes' records in the node's order (not owned: the pass's record
// map holds them) and the node's lustre material, when it has one.
class KX_API KxOaGraphNodeData : public KxOaGraphBaseData {
public:
    using KxOaGraphBaseData::KxOaGraphBaseData;

    KxUPtrVector<KxOaGraphBaseData> attributeRecords;
    KxOaLustreMaterialAttribute* lustreMaterial = nullptr;
};

// State bits of a graph pass: which inherited parts a change touches.
enum : int32_t {
    eKxOaGraphTransformBit = 0x1,
    eKxOaGraphMaterialBit = 0x2,
    eKxOaGraphPriorityBit = 0x20,
    eKxOaGraphGeometryBit = 0x40,
    eKxOaGraphNodeFlagsBit = 0x80,
    eKxOaGraphAllBits = 0xef,
};

// What a path through the graph inherits down to the node visited, one record per visited node
// on the graph reader's stack. Records and objects are not counted: the pass's record map holds
// them. A root state has no records, an identity transform and priority factor 1.
class KX_API KxOaGraphState {
public:
    KxOaGraphTransformData* transformRecord = nullptr;      // nearest transform attribute on the path
    KxOaGraphBaseData* priorityRecord = nullptr;            // nearest semantic-priority attribute
    KxOaGraphBaseData* materialRecord = nullptr;            // nearest material attribute
    KxOaLustreMaterialAttribute* lustreMaterial = nullptr;  // of the nearest node that has one
    int32_t mirrored = 0;                                   // parity of the mirroring transforms on the path
    KxLTransform3f transform;                               // product of the path's transforms
    double priorityFactor = 1.0;
    int32_t nodeFlags = 0;  // OR of the nodes' flag bytes
    KxOaGraphState* parent = nullptr;
    KxOaNode* node = nullptr;
    KxOaGraphNodeData* nodeRecord = nullptr;
    int32_t changed = 0;  // state bits changed at or above this node
    int32_t mask = 0;     // state bits whose change is already settled from above
    int32_t update = 0;   // 1 in update passes for nodes not marked new
    // The occurrence of node that this path reaches (null when the node has none there), the
    // child link that the next child visit starts looking from, and the nodes on the path.
    KxOaInstanceLink* link = nullptr;
    KxOaInstanceLink* nextChildLink = nullptr;
    int32_t depth = 0;
};

// What a graph pass hands its output for one geometry occurrence (or one pending fragment): the
// inherited parts it brings and the new core shapes not yet handed on, which the record deletes
// when it is cleared. The run transform is counted; the appearance is held by the reader's
// attribute cache.
class KX_API KxOaGraphShapeRecord {
public:
    KxOaGraphShapeRecord() = default;
    KxOaGraphShapeRecord(const KxOaGraphShapeRecord&) = delete;
    KxOaGraphShapeRecord& operator=(const KxOaGraphShapeRecord&) = delete;

    int32_t partsPresent = 0;   // state bits
    int32_t partsValid = 0;     // state bits
    int32_t nodeFlags = 0;      // display bits 0, 1, 2 and 4 reach the shapes' traversable flags
    int32_t inheritedMask = 0;  // into bits 8-13 of the shapes' flags
    int32_t mirrored = 0;
    double priorityFactor = 1.0;
    KxOaRunTransform* runTransform = nullptr;
    KxOglAppearance* appearance = nullptr;
    KxUPtrVector<KxOaCoreShape> shapes;  // emptied slots hold null
};

// Inherited-mask bits the reader sets: the geometry has an origin; its weight is not 1. A shape
// whose flags carry the keep bit keeps its appearance through appearance updates.
enum : int32_t {
    eKxOaGraphInheritsOrigin = 0x1,
    eKxOaGraphInheritsKeepAppearance = 0x2,
    eKxOaGraphInheritsWeight = 0x20,
};
