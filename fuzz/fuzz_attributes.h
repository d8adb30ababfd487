/*
 * Builds seed bytes for the attribute readers: attribute objects are made in memory, collected in
 * one list, written by a single call and returned as a byte vector. The stream function runs the
 * set-up itself before it creates the first attribute, so callers need no order of their own. Some
 * attributes share one class name, and the function gives up its hold on everything it made once
 * the bytes exist.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/binary_attribute.h"
#include "scene/guid_attribute.h"
#include "scene/name_attribute.h"
#include "scene/nat64_attribute.h"
#include "scene/object_io.h"
#include "scene/property_attribute.h"
#include "scene/semantic_priority.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// The attribute classes the attribute harness reads and the seed writer writes, started once.
inline void KxFuzzAttributeSetUp() {
    // The initialiser of a function-local static runs on the first call only, so repeated calls do
    // not start the classes again.
    static const bool done = [] {
        KxOaBinaryAttribute::Initialise();
        KxOaNat64Attribute::Initialise();
        KxOaPropertyAttribute::Initialise();
        KxOaGuidAttribute::Initialise();
        KxOaSemanticPriority::Initialise();
        return true;
    }();
    (void)done;
}

// One attribute of every kind the harness reads, in a scene stream of that version (with a header
// when the version has a tag), written through a scene context so that older versions convert.
inline std::vector<uint8_t> KxFuzzAttributeStream(int32_t version, int32_t text) {
    KxFuzzAttributeSetUp();
    KxUName* className = new KxUName(u"Plant Component", "KxFuzzComponent");
    // This reference belongs to the function and keeps the name alive while four attributes are
    // given it; the matching release comes last.
    className->AddRef();
    std::vector<KxOaBase*> objects;
    // The data begins with a zero byte, so its length of 12 has to be passed along and cannot be
    // found by looking for a terminator.
    const uint8_t bytes[] = {0x00, 0xAB, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto* binary = new KxOaBinaryAttribute;
    binary->SetData(bytes, int32_t(sizeof(bytes)));
    binary->SetClassUserName(className);
    objects.push_back(binary);
    auto* name = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
    name->SetUserName(u"P-101");
    name->SetClassUserName(className);
    objects.push_back(name);
    auto* note = new KxOaExTextAttribute(u"Remark", u"checked\r\nagain");
    objects.push_back(note);
    auto* id = static_cast<KxOaExNat64Attribute*>(KxOaExNat64Attribute::Create());
    // Both the highest and the lowest bit are set, so a reader that went through a signed 64-bit
    // number or a double would change the value; the anonymous attribute's 255 fits in one byte.
    id->SetValue(0x8000000000000001ull);
    id->SetClassUserName(KxUName::Create(u"Entity Handle", "KxDgnElementId", nullptr));
    objects.push_back(id);
    auto* anonymous = static_cast<KxOaExAnonNat64Attribute*>(KxOaExAnonNat64Attribute::Create());
    anonymous->SetValue(255);
    anonymous->SetClassUserName(className);
    objects.push_back(anonymous);
    auto* group = new KxOaExPropertyAttribute(u"Data");
    group->Properties().AddWString(KxUName::Create(nullptr, "KxFuzzLabel", nullptr), u"A");
    objects.push_back(group);
    auto* identity = static_cast<KxOaGuidAttribute*>(KxOaGuidAttribute::Create());
    identity->SetGuid(KxUGuid::NewGuid());
    objects.push_back(identity);
    auto* priority = new KxOaExSemanticPriority(0.25);
    priority->SetUserName(u"Valves");
    priority->SetClassUserName(className);
    objects.push_back(priority);

    std::vector<uint8_t> stream = KxFuzzWriteSceneObjects(version, text, objects, 0);  // binary again
    // The list holds plain pointers, so the objects may be released only after the write has used
    // them.
    for (KxOaBase* object : objects) KxOaBase::Release(object);
    KxUName::Release(className);
    return stream;
}
