#pragma once
#include <cstdint>
#include <vector>

#include "kernel/node_overrides_element.h"
#include "kernel/node_overrides_testing.h"

// The node-override forms as a document's element chunk or an undo record holds them, over a
// small model of shared groups whose every link the stream's path table numbers. An input is one
// byte choosing the form (below), one choosing the stream version from kKxFuzzNodeOverrideVersions,
// then the stream.
enum : uint8_t { kKxFuzzNodeOverridesElement = 0, kKxFuzzNodeOverridesCopy = 1, kKxFuzzPathDictDelta = 2 };

inline constexpr int32_t kKxFuzzNodeOverrideVersions[] = {33, 34, 77, 78, 436, 437, 449};

// The model, made once: four levels of two shared groups, 32 leaves with a shape each.
inline node_overrides_testing::SharedTree& KxFuzzNodeOverridesTree() {
    static node_overrides_testing::Components components;
    static node_overrides_testing::SharedTree tree(2, 4, true);
    return tree;
}

inline int32_t KxFuzzNodeOverridesPurpose(uint8_t form) {
    return form == kKxFuzzPathDictDelta ? KxOpElementRWContext::ePurposeUndoReplay
                                        : KxOpElementRWContext::ePurposeDocument;
}

// Our writers' bytes of each form, after the version byte: an element with hidden, shown and
// further overrides, its copy, and a path-dictionary delta of the kind given.
inline std::vector<uint8_t> KxFuzzNodeOverridesStream(uint8_t form, uint8_t versionIndex,
                                                      int32_t deltaKind = 1) {
    node_overrides_testing::SharedTree& tree = KxFuzzNodeOverridesTree();
    tree.leafNodes[1]->SetExtraBits(true, 0x1);
    KxOpNodeOverridesElement element;
    element.SetFlag(tree.leaves[0], 0x1, true);
    element.SetFlag(tree.leaves[1], 0x1, false);
    element.SetFlag(tree.leaves[6], 0x2 | 0x4, true);
    element.SetFlag(tree.Root()->firstChild, 0x10, true);
    KxOpNodeOverridesElementCopy copy(KxOpNodeOverridesElement::GetClass());
    element.SaveToCopy(copy, tree.partition);
    KxOpPathDictElementDelta delta(element.GetDict().GetOwner());
    delta.kind = deltaKind;
    delta.key = deltaKind % 2 ? static_cast<void*>(tree.leaves[3]) : static_cast<void*>(tree.topNodes[0]);
    if (delta.CarriesValue()) delta.value = reinterpret_cast<void*>(uintptr_t(0x0101));
    const int32_t version =
        kKxFuzzNodeOverrideVersions[versionIndex % std::size(kKxFuzzNodeOverrideVersions)];
    int32_t error = 0;
    std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
        tree.partition, version, KxFuzzNodeOverridesPurpose(form),
        [&](KxOpElementWriteContext& context) {
            if (form == kKxFuzzNodeOverridesElement) element.Write(context, 0);
            if (form == kKxFuzzNodeOverridesCopy) copy.Write(context);
            if (form == kKxFuzzPathDictDelta) delta.Write(context);
        },
        &error);
    tree.leafNodes[1]->SetExtraBits(false, 0x1);
    bytes.insert(bytes.begin(), versionIndex);
    return bytes;
}

// Reads one input of the form (a version byte, then the stream) and checks what it gave: every
// entry an element keeps overrides some bit; a copy applied gives each of its occurrences the
// bits it lists; a delta applied and then its reverse leave an empty element empty.
inline void KxFuzzReadNodeOverrides(uint8_t form, const uint8_t* data, size_t size) {
    if (size < 1) return;
    const int32_t version = kKxFuzzNodeOverrideVersions[data[0] % std::size(kKxFuzzNodeOverrideVersions)];
    node_overrides_testing::SharedTree& tree = KxFuzzNodeOverridesTree();
    KxOpNodeOverridesElement element;
    KxOpNodeOverridesElementCopy copy(KxOpNodeOverridesElement::GetClass());
    KxOpPathDictElementDelta delta(element.GetDict().GetOwner());
    node_overrides_testing::ReadWithTable(tree.partition, version, KxFuzzNodeOverridesPurpose(form), data + 1,
                                          size - 1, [&](KxOpElementReadContext& context) {
                                              if (form == kKxFuzzNodeOverridesElement) {
                                                  element.Read(context, 0);
                                                  element.EndRead(context);
                                              }
                                              if (form == kKxFuzzNodeOverridesCopy) copy.Read(context);
                                              if (form == kKxFuzzPathDictDelta) delta.Read(context);
                                          });
    if (form == kKxFuzzNodeOverridesElement) {
        for (KxUDictIter* it = KxUDictIter::BeginMem(element.GetDict().GetLinkValues()); it;
             KxUDictIter::NextMem(it))
            if ((uintptr_t(it->Value()) & 0x17) == 0) std::abort();
    }
    if (form == kKxFuzzNodeOverridesCopy) {
        element.ApplyCopy(copy, tree.partition, 0);
        for (int32_t i = 0; i < copy.GetCount(); ++i) {
            const uint32_t wanted = uint32_t(copy.bits[i]) & 0x17;
            if ((KxOpNodeOverridesElement::OwnEffectiveBits(&element, copy.links[i]) & wanted) != wanted)
                std::abort();
        }
    }
    if (form == kKxFuzzPathDictDelta) {
        element.ApplyDelta(element.ApplyDelta(&delta));
        if (element.GetDict().GetLinkValues().Count() + element.GetDict().GetNodeValues().Count() != 0)
            std::abort();
    }
}
