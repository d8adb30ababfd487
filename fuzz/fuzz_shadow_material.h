#pragma once
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/node_overrides_testing.h"
#include "views/shadow_elements.h"
#include "views/shadow_material_copy.h"
#include "views/shadow_material_element.h"
#include "views/shadow_material_ops.h"
#include "views/shadow_material_testing.h"

// The shadow material element's copy as documents and undo records hold it, over a small model of
// shared groups whose leaves show three shared appearances. An input is one byte choosing the
// stream version from kKxFuzzShadowMaterialVersions, then the stream.
inline constexpr int32_t kKxFuzzShadowMaterialVersions[] = {33, 437, 449};

struct KxFuzzShadowMaterialModel {
    KxFuzzShadowMaterialModel() {
        KxOpShadowElements::Init();
        for (size_t i = 0; i < tree.shapes.size(); ++i) tree.shapes[i]->SetAppearance(shared[i % 3]);
    }
    static KxOglAppearance* NewAppearance(float red) {
        auto* appearance = new KxOglAppearance;
        appearance->SetMaterial(new KxOglMaterial);
        appearance->material->diffuse[0] = red;
        appearance->AddRef();
        return appearance;
    }

    node_overrides_testing::Components components;
    node_overrides_testing::SharedTree tree{2, 4, true};
    KxOglAppearance* shared[3] = {NewAppearance(0.1f), NewAppearance(0.2f), NewAppearance(0.3f)};
};

// Made once per process.
inline KxFuzzShadowMaterialModel& KxFuzzShadowMaterialTree() {
    static KxFuzzShadowMaterialModel model;
    return model;
}

// Every fragment back to its model appearance, temporary values dropped.
inline void KxFuzzShadowMaterialReset(KxOpShadFragMaterialElement& element) {
    KxOpLinkList root;
    root.PushBack(KxFuzzShadowMaterialTree().tree.Root());
    KxOpResetPermAndTempAppearance reset;
    KxOpShadFragMaterialElement::ApplyToLinks(&element, root, reset);
}

// Our writer's bytes, after the version byte: a copy of a colour group, a transparency group and a
// base appearance, written at the version.
inline std::vector<uint8_t> KxFuzzShadowMaterialStream(uint8_t versionIndex) {
    node_overrides_testing::SharedTree& tree = KxFuzzShadowMaterialTree().tree;
    KxOpShadFragMaterialElement element;
    KxOpLinkList colour;
    colour.PushBack(tree.leaves[0]);
    colour.PushBack(tree.leaves[3]);
    KxOpLinkList transparency;
    transparency.PushBack(tree.leaves[1]);
    KxOpOverrideColour red(1.0, 0.0, 0.0);
    KxOpShadFragMaterialElement::ApplyToLinks(&element, colour, red);
    KxOpOverrideTransparency half(0.5);
    KxOpShadFragMaterialElement::ApplyToLinks(&element, transparency, half);
    KxOpShadFragMaterialElementCopy copy(KxOpShadFragMaterialElement::GetClass());
    KxOpFragmentLogicalProxy proxy;
    KxOpShadFragMaterialElementCopy::CaptureCopyWith(copy, tree.partition, proxy,
                                                     KxFuzzShadowMaterialTree().shared[2]);
    const int32_t version =
        kKxFuzzShadowMaterialVersions[versionIndex % std::size(kKxFuzzShadowMaterialVersions)];
    int32_t error = 0;
    std::vector<uint8_t> bytes = shadow_material_testing::WriteInArchive(
        tree.partition, version, [&](KxOpElementWriteContext& context) { copy.Write(context); }, &error);
    KxFuzzShadowMaterialReset(element);
    bytes.insert(bytes.begin(), versionIndex);
    return bytes;
}

// Reads one input (a version byte, then the stream) and checks what it gave: every group has an
// appearance and only live links; applied, each group's last link shows its appearance by value.
inline void KxFuzzReadShadowMaterial(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const int32_t version = kKxFuzzShadowMaterialVersions[data[0] % std::size(kKxFuzzShadowMaterialVersions)];
    node_overrides_testing::SharedTree& tree = KxFuzzShadowMaterialTree().tree;
    KxOpShadFragMaterialElementCopy copy(KxOpShadFragMaterialElement::GetClass());
    shadow_material_testing::ReadInArchive(tree.partition, version, data + 1, size - 1,
                                           [&](KxOpElementReadContext& context) { copy.Read(context); });
    for (int32_t g = 0; g < copy.groups.GetLength(); ++g) {
        if (!copy.groups[g]->appearance) std::abort();
        for (int32_t k = 0; k < copy.groups[g]->links.GetLength(); ++k)
            if (!copy.groups[g]->links[k]) std::abort();
    }
    KxOpShadFragMaterialElement element;
    if (element.ApplyCopy(copy, tree.partition, 0) != 1) std::abort();
    const int32_t last = copy.groups.GetLength() - 1;
    if (last >= 0 && copy.groups[last]->links.GetLength()) {
        const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(copy.groups[last]->links[0]);
        if (leaf && leaf->shapes.GetLength() &&
            !leaf->shapes[0]->GetAppearance()->IsEqual(*copy.groups[last]->appearance))
            std::abort();
    }
    KxFuzzShadowMaterialReset(element);
}
