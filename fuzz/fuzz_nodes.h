#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "runtime/name.h"
#include "scene/group.h"
#include "scene/guid_attribute.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/transform_attribute.h"
#include "storage/guid.h"

// The node classes the node harness reads and the seed writer writes, started once.
inline void KxFuzzNodeSetUp() {
    static const bool done = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaTransform::Initialise();
        return true;
    }();
    (void)done;
}

// A small model in a scene stream of that version: a named group of class "Area" over a plain group
// and a group shared by both, which carries a translation, a name and a GUID attribute, display
// bits, a collapse code and a store index; the shared group is written once more at the end as a
// back reference. With paging, the group's passive attributes travel as null references.
inline std::vector<uint8_t> KxFuzzNodeStream(int32_t version, int32_t text, int32_t paging) {
    KxFuzzNodeSetUp();
    auto* shared = new KxOaExGroup;
    shared->SetUserName(u"P-101");
    shared->AddAttribute(new KxOaExTrans({1, 2, 3}));
    auto* name = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
    name->SetUserName(u"Feed pump");
    shared->AddAttribute(name);
    auto* identity = static_cast<KxOaGuidAttribute*>(KxOaGuidAttribute::Create());
    const uint8_t guidBytes[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    KxUGuid guid;
    guid.FromBytes(guidBytes);
    identity->SetGuid(guid);
    shared->AddAttribute(identity);
    shared->SetExtraByte(0x1F);
    shared->SetCollapseCode(4);
    shared->SetStoreIndex(7);
    shared->SetFurtherBit(true);
    shared->AddChild(new KxOaExGroup);

    auto* plain = new KxOaGroup;
    plain->AddChild(shared);
    auto* area = new KxOaExGroup;
    area->SetUserName(u"Area 1");
    area->SetClassUserName(new KxUName(u"Area", "KxFuzzArea"));
    area->AddChild(plain);
    area->AddChild(shared);
    area->SetCollapseCode(3);
    const std::vector<uint8_t> bytes = KxFuzzWriteSceneObjects(version, text, {area, shared}, 1, paging);
    KxOaBase::Release(shared);
    KxOaBase::Release(area);
    return bytes;
}
