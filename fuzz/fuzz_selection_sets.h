#pragma once
// The selection-set forms read from outside bytes, and the streams our writers make of them for
// seeds, over the node-override harness's model of shared groups, whose every link the stream's
// path table numbers. The first byte chooses the reader (by its value modulo 4: 0 the selection
// sets element, 1 the property override element, 2 one saved item of the set or zone kind, 3 a
// zone-reference list), the second the stream version from kKxFuzzSelectionSetVersions; the rest
// is the stream.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz/fuzz_node_overrides.h"
#include "kernel/comment.h"
#include "kernel/element_context.h"
#include "math/transform.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/name_stream.h"
#include "scene/type_registry.h"
#include "selection/find.h"
#include "selection/property_override.h"
#include "selection/selection_set.h"
#include "selection/selection_sets_element.h"
#include "storage/guid.h"
#include "tools/zone.h"
#include "tools/zone_item.h"
#include "tools/zone_spec.h"
#include "views/group_item.h"

enum : uint8_t {
    kKxFuzzSelectionSetsElement = 0,
    kKxFuzzPropertyOverrides = 1,
    kKxFuzzSelectionSetItem = 2,
    kKxFuzzZoneReferences = 3,
};

// Where the forms change: the saved-items form from 445 (zone sets from then on), the item form
// from 82, the element's own path dictionary below 36, the split old form below 5.
inline constexpr int32_t kKxFuzzSelectionSetVersions[] = {449, 445, 444, 82, 81, 36, 35, 4};

inline int32_t KxFuzzSelectionSetVersion(uint8_t choice) {
    return kKxFuzzSelectionSetVersions[choice % std::size(kKxFuzzSelectionSetVersions)];
}

inline node_overrides_testing::SharedTree& KxFuzzSelectionSetsTree() {
    static const bool started = [] {
        KxOaName::Initialise();
        KxUData::Init();
        KxOpSelection::Init();
        KxOpSelectionSetsElement::Init();
        KxOpPropertyOverrideElement::Init();
        KxOpZoneItem::Init();
        return true;
    }();
    (void)started;
    return KxFuzzNodeOverridesTree();
}

inline KxOpZoneSpec KxFuzzZoneReferences(int32_t mode) {
    KxOpZoneSpec zones;
    zones.AddReference(KxOpElementItemPath("KxOpZoneElement", u"North"));
    zones.AddReference(KxOpElementItemPath("KxOpZoneElement", u"Zones\nSouth 温度"));
    zones.SetMode(mode);
    return zones;
}

inline KxOpFindSpec KxFuzzPumpSearch() {
    KxOpFindSpec spec;
    spec.GetLocator().SetWholeModel();
    auto* condition = new KxOpFindCondition;
    KxUData value;
    value.SetWString(u"Pump*");
    condition->Construct(nullptr, nullptr, eIgnoreCase, eFindWildcard, value);
    spec.AddCondition(condition);
    return spec;
}

// A GUID of its own per item, the same from run to run, so that seeds do not change.
inline void KxFuzzFixGuid(KxOpSavedItem* item, uint32_t number) {
    KxUGuid guid;
    const uint8_t tail[8] = {0x8a, 0x11, 0, 0x2f, 0x64, 0x3c, 0x90, uint8_t(number)};
    guid.FromFields(0x5e1ec7ed, 0x4b1d, 0x11e0, tail);
    item->SetGuid(guid);
}

// Each kind of set: an explicit one of two leaves with a comment, text and value; a search set
// and a folder holding another explicit set; a zone set, evaluated to one leaf (what its explicit
// copy carries below version 445).
inline void KxFuzzFillSelectionSets(KxOpSelectionSetsElement* element,
                                    const node_overrides_testing::SharedTree& tree) {
    KxOpSelection chosen;
    chosen.AddPath(tree.leaves[0]);
    chosen.AddPath(tree.leaves[5]);
    auto* picked = new KxOpSelectionSet(chosen);
    picked->SetName(u"Picked");
    picked->SetText(u"温度 𝄞");
    picked->SetValue(0x0123456789ABCDEFull);
    auto* comment = new KxOpComment(u"check the valves", KxOpComment::eCOMMENT_ACTIVE, u"ann", 5);
    comment->created = 1700000000;
    picked->GetComments().Append(comment);
    KxFuzzFixGuid(picked, 1);
    KxOpSavedItemsElement::AppendToRoot(element, picked);
    auto* search = new KxOpSelectionSet(KxFuzzPumpSearch());
    search->SetName(u"Pumps");
    KxFuzzFixGuid(search, 2);
    KxOpSavedItemsElement::AppendToRoot(element, search);
    KxOpSelection inside;
    inside.AddPath(tree.leaves[3]);
    auto* zone = new KxOpSelectionSet;
    zone->SetZoneResult(KxFuzzZoneReferences(KxOpZoneSpec::eModeInside), inside);
    zone->SetName(u"Rooms");
    KxFuzzFixGuid(zone, 3);
    KxOpSavedItemsElement::AppendToRoot(element, zone);
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Level 2");
    KxFuzzFixGuid(folder, 4);
    auto* inner = new KxOpSelectionSet(chosen);
    inner->SetName(u"Inner");
    KxFuzzFixGuid(inner, 5);
    folder->AppendChild(inner);
    KxOpSavedItemsElement::AppendToRoot(element, folder);
}

// Two occurrences with overrides: one of two categories (a number and a text), one of an empty
// category.
inline void KxFuzzFillOverrides(KxOpPropertyOverrideElement* element,
                                const node_overrides_testing::SharedTree& tree) {
    KxUName* reading = new KxUName(u"Reading", "Reading");
    reading->AddRef();
    auto* first = new KxOpPropOverrideValue;
    KxOpPropOverrideCategory* sensors = first->AddCategory(u"Sensors 𝄞");
    sensors->properties.AddFloat(reading, 1.25);
    sensors->properties.AddWString(reading, u"x𝄞");
    first->AddCategory(u"Notes");
    element->GetDict().Set(tree.leaves[1], first);
    auto* second = new KxOpPropOverrideValue;
    second->AddCategory(u"Empty");
    element->GetDict().Set(tree.leaves[6], second);
    KxUName::Release(reading);
}

// Our writers' bytes of the form at the version, after the two choice bytes; for the item form,
// variant 0 is the explicit set, 1 the zone set, 2 a zone item.
inline std::vector<uint8_t> KxFuzzSelectionSetsStream(uint8_t form, uint8_t versionIndex,
                                                      int32_t variant = 0) {
    node_overrides_testing::SharedTree& tree = KxFuzzSelectionSetsTree();
    const int32_t version = KxFuzzSelectionSetVersion(versionIndex);
    KxOpSelectionSetsElement sets;
    KxFuzzFillSelectionSets(&sets, tree);
    KxOpPropertyOverrideElement overrides;
    KxFuzzFillOverrides(&overrides, tree);
    KxLBox3f box;
    box.min = {0, 0, 0};
    box.max = {4, 3, 2.5f};
    KxOpZoneItem zone(new KxOpZoneCuboid(box));
    zone.SetName(u"Kitchen");
    zone.type = 6;
    zone.typeText.Assign(u"Wet room");
    int32_t error = 0;
    std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
        tree.partition, version, KxOpElementRWContext::ePurposeDocument,
        [&](KxOpElementWriteContext& context) {
            KxUWriteStream& stream = *context.GetStream();
            if (form == kKxFuzzSelectionSetsElement) sets.Write(context, 0);
            if (form == kKxFuzzPropertyOverrides) overrides.Write(context, 0);
            if (form == kKxFuzzSelectionSetItem) {
                KxOpSavedItem* item = variant == 2 ? static_cast<KxOpSavedItem*>(&zone)
                                                   : sets.GetRoot()->GetChild(variant == 1 ? 2 : 0);
                KxOpSavedItem::WriteItem(stream, item);
            }
            if (form == kKxFuzzZoneReferences)
                KxFuzzZoneReferences(KxOpZoneSpec::eModeTouching).Write(stream);
        },
        &error, KxOaGetStreamFormat());
    bytes.insert(bytes.begin(), {form, versionIndex});
    return bytes;
}

// Every item below the root is a folder or a set of a named kind, and a copy keeps as many.
inline void KxFuzzCheckSelectionSets(KxOpSelectionSetsElement& element) {
    int32_t count = 0;
    for (KxOpSavedItemWalker walker(element.GetRoot()); walker.Next(); ++count) {
        KxOpSavedItem* item = walker.GetCurrent();
        if (item->IsGroup()) continue;
        auto* set = dynamic_cast<KxOpSelectionSet*>(item);
        if (!set) std::abort();
        const int32_t kind = set->GetKind();
        if (kind != KxOpSelectionSet::eKindExplicit && kind != KxOpSelectionSet::eKindSearch &&
            kind != KxOpSelectionSet::eKindZone)
            std::abort();
        set->GetSelection(nullptr);
        const std::unique_ptr<KxOpSavedItem> copy(set->Duplicate());
        if (!static_cast<KxOpSelectionSet*>(copy.get())->IsEqual(*set)) std::abort();
    }
    KxOpSelectionSetsElement copy;
    copy.CopyFrom(element);
    int32_t copied = 0;
    for (KxOpSavedItemWalker walker(copy.GetRoot()); walker.Next();) ++copied;
    if (copied != count) std::abort();
}

inline void KxFuzzCheckSavedItem(KxOpSavedItem* item) {
    if (!item) return;
    if (auto* zone = dynamic_cast<KxOpZoneItem*>(item)) {
        KxLBox3f box;
        if (zone->GetZone()) zone->GetZone()->GetBounds(&box);
        KxLTransform3f shift;
        const KxLVec3f by{1, 0, 0};
        KxLTransform3f::Translate(&shift, &by);
        zone->ApplyTransform(shift);
    }
    const std::unique_ptr<KxOpSavedItem> copy(item->Duplicate());
    if (auto* set = dynamic_cast<KxOpSelectionSet*>(item))
        if (!static_cast<KxOpSelectionSet*>(copy.get())->IsEqual(*set)) std::abort();
}

// Reads one input and checks what it gave; a sets element read is written again at its version.
inline void KxFuzzReadSelectionSets(const uint8_t* data, size_t size) {
    if (size < 2) return;
    node_overrides_testing::SharedTree& tree = KxFuzzSelectionSetsTree();
    const uint8_t form = data[0] % 4;
    const int32_t version = KxFuzzSelectionSetVersion(data[1]);
    KxOpSelectionSetsElement sets;
    KxOpPropertyOverrideElement overrides;
    std::unique_ptr<KxOpSavedItem> item;
    KxOpZoneSpec zones;
    const auto read = [&](KxOpElementReadContext& context) {
        KxUReadStream& stream = *context.GetStream();
        if (form == kKxFuzzSelectionSetsElement) sets.Read(context, 0);
        if (form == kKxFuzzPropertyOverrides) {
            overrides.Read(context, 0);
            overrides.EndRead(context);
        }
        if (form == kKxFuzzSelectionSetItem) item.reset(KxOpSavedItem::ReadItem(stream, nullptr));
        if (form == kKxFuzzZoneReferences) zones.Read(stream);
    };
    const int32_t error =
        node_overrides_testing::ReadWithTable(tree.partition, version, KxOpElementRWContext::ePurposeDocument,
                                              data + 2, size - 2, read, KxOaGetStreamFormat());
    if (form == kKxFuzzSelectionSetsElement) {
        KxFuzzCheckSelectionSets(sets);
        int32_t written = 0;
        node_overrides_testing::WriteWithTable(
            tree.partition, version, KxOpElementRWContext::ePurposeDocument,
            [&](KxOpElementWriteContext& context) { sets.Write(context, 0); }, &written,
            KxOaGetStreamFormat());
        if (!error && written) std::abort();  // what was read whole writes again
    }
    if (form == kKxFuzzPropertyOverrides) {
        for (KxUDictIter* it = KxUDictIter::BeginMem(overrides.GetDict().GetLinkValues()); it;
             KxUDictIter::NextMem(it)) {
            const auto* value = static_cast<const KxOpPropOverrideValue*>(it->Value());
            if (!value) std::abort();
            const std::unique_ptr<KxOpPropOverrideValue> copy(value->Clone());
            if (copy->GetCount() != value->GetCount()) std::abort();
        }
    }
    if (form == kKxFuzzSelectionSetItem) KxFuzzCheckSavedItem(item.get());
    if (form == kKxFuzzZoneReferences) {
        KxOpZoneSpec copy;
        copy = zones;
        if (!copy.Equals(zones)) std::abort();
    }
}
