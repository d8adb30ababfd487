#pragma once
#include <cstdint>

#include "kernel/delta_element.h"
#include "kernel/element_class_record.h"
#include "math/transform.h"

class KxOaNode;
class KxOpKernel;

// A change of a node's own placement and units: the new values, and once applied the previous
// ones, so that applying the answer again undoes the change.
class KX_API KxOpShadNodeAttribsDelta final : public KxOpDelta {
public:
    ~KxOpShadNodeAttribsDelta() override;

    // The node as a path (error 16 without an occurrence), the transform, the kind as a bool word
    // and the units as a kind 11 word. A path that does not resolve leaves no node.
    void Write(KxOpElementWriteContext& context) override;
    void Read(KxOpElementReadContext& context) override;
    void SetNode(KxOaNode* value);  // counted

    KxOaNode* node = nullptr;
    KxLTransform3f transform;
    int32_t kind = 0;  // whether the transform reverses
    uint32_t units = 0;
};

// The undoable placement of whole models: the node moved is a model's root partition.
class KX_API KxOpShadNodeAttribsElement final
    : public KxOpRecordedElement<KxOpShadNodeAttribsElement, KxOpDeltaElement> {
public:
    static constexpr const char* kClassName = "KxOpShadNodeAttribsElement";
    enum : int32_t { eClassFlags = 0xF013, kNotifyBit = 0, kNotifyKind = 3 };

    static KxOpShadNodeAttribsElement* Of(KxOpKernel* kernel);

    void CopyFrom(const KxOpElement&) override {}
    KxOpDelta* CreateDelta() override { return new KxOpShadNodeAttribsDelta; }
    // The element keeps no state beyond its deltas.
    void WriteState(KxOpElementWriteContext&, int32_t) override {}
    void ReadState(KxOpElementReadContext&, int32_t) override {}
    // Nothing for a delta without a partition node.
    KxOpDelta* ApplyDelta(KxOpDelta* delta) override;

    // 1 when the node, a partition whose first occurrence lies under the current scene root, took
    // the placement and units as one undo step; 0 changing nothing otherwise.
    static int32_t SetModelTransform(KxOpKernel* kernel, KxOaNode* node, const KxLTransform3f& transform,
                                     int32_t kind, uint32_t units);
    // The transform given in units: its linear part scaled into the scene root's units, unless the
    // node is the scene root itself.
    static int32_t SetModelTransformInUnits(KxOpKernel* kernel, KxOaNode* node,
                                            const KxLTransform3f& transform, int32_t kind, uint32_t units);
};
