#pragma once
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kernel/element_context.h"
#include "kernel/node_overrides_testing.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "views/shadow_elements.h"
#include "views/shadow_material_testing.h"
#include "views/shadow_node_attribs_element.h"
#include "views/shadow_transform_copy.h"
#include "views/shadow_transform_element.h"

// The shadow transform element's copy as documents and old file sets hold it, and the node
// attribute delta as undo records hold it, over a small model of shared groups. An input is one
// byte choosing the form from kKxFuzzShadowTransformForms, then the stream.
struct KxFuzzShadowTransformForm {
    int32_t version;
    int32_t purpose;
    bool delta;
};
inline constexpr KxFuzzShadowTransformForm kKxFuzzShadowTransformForms[] = {
    {449, KxOpElementRWContext::ePurposeDocument, false},
    {239, KxOpElementRWContext::ePurposeFileSet, false},
    {449, KxOpElementRWContext::ePurposeUndo, true},
};

struct KxFuzzShadowTransformModel {
    KxFuzzShadowTransformModel() { KxOpShadowElements::Init(); }

    node_overrides_testing::Components components;
    node_overrides_testing::SharedTree tree{2, 4, true};
};

// Made once per process.
inline KxFuzzShadowTransformModel& KxFuzzShadowTransformTree() {
    static KxFuzzShadowTransformModel model;
    return model;
}

inline const KxFuzzShadowTransformForm& KxFuzzShadowTransformFormOf(uint8_t index) {
    return kKxFuzzShadowTransformForms[index % std::size(kKxFuzzShadowTransformForms)];
}

// Our writer's bytes, after the form byte: a copy of two moved leaves (the second moved after a
// placement level was committed), or a delta moving a top group.
inline std::vector<uint8_t> KxFuzzShadowTransformStream(uint8_t index) {
    node_overrides_testing::SharedTree& tree = KxFuzzShadowTransformTree().tree;
    const KxFuzzShadowTransformForm& form = KxFuzzShadowTransformFormOf(index);
    KxLTransform3f move;
    const KxLVec3f by{1, 2, 3};
    KxLTransform3f::Translate(&move, &by);
    int32_t error = 0;
    std::vector<uint8_t> bytes;
    if (form.delta) {
        KxOpShadNodeAttribsDelta delta;
        delta.SetNode(tree.topNodes[1]);
        delta.transform = move;
        delta.kind = 1;
        delta.units = 3;
        bytes = shadow_material_testing::WriteInArchive(
            tree.partition, form.version, [&](KxOpElementWriteContext& context) { delta.Write(context); },
            &error, form.purpose);
    } else {
        tree.shapes[1]->UpdateTransform(&move);
        tree.shapes[3]->UpdateTransform(&move);
        tree.shapes[3]->CommitOverrides();
        tree.shapes[3]->UpdateTransform(&move);
        KxOpShadFragTransformElementCopy copy(KxOpShadFragTransformElement::GetClass());
        copy.Capture(tree.partition);
        bytes = shadow_material_testing::WriteInArchive(
            tree.partition, form.version, [&](KxOpElementWriteContext& context) { copy.Write(context); },
            &error, form.purpose);
        tree.shapes[1]->RevertTransform();
        tree.shapes[3]->RevertTransform();
    }
    bytes.insert(bytes.begin(), index);
    return bytes;
}

// Reads one input and checks what it gave: copy entries name geometry occurrences of the tree and
// apply; a delta names a node of the tree or none.
inline void KxFuzzReadShadowTransform(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const KxFuzzShadowTransformForm& form = KxFuzzShadowTransformFormOf(data[0]);
    node_overrides_testing::SharedTree& tree = KxFuzzShadowTransformTree().tree;
    if (form.delta) {
        KxOpShadNodeAttribsDelta delta;
        shadow_material_testing::ReadInArchive(
            tree.partition, form.version, data + 1, size - 1,
            [&](KxOpElementReadContext& context) { delta.Read(context); }, form.purpose);
        if (delta.node && !delta.node->GetFirstLink()) std::abort();
        return;
    }
    KxOpShadFragTransformElementCopy copy(KxOpShadFragTransformElement::GetClass());
    shadow_material_testing::ReadInArchive(
        tree.partition, form.version, data + 1, size - 1,
        [&](KxOpElementReadContext& context) { copy.Read(context); }, form.purpose);
    if (size_t(copy.leaves.GetLength()) != copy.transforms.size()) std::abort();
    for (int32_t i = 0; i < copy.leaves.GetLength(); ++i)
        if (!KxOaLinkAsGeometry(copy.leaves[i])) std::abort();
    KxOpShadFragTransformElement element;
    if (element.ApplyCopy(copy, tree.partition, 0) != 1) std::abort();
    for (KxOaCoreShape* shape : tree.shapes) shape->RevertTransform();
}
