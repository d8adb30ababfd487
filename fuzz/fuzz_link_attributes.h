#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "fuzz/fuzz_setup.h"
#include "runtime/name.h"
#include "scene/atelier_attribute.h"
#include "scene/attribute.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/url_attribute.h"

// The URL and atelier attribute classes (and the property attribute their older forms become),
// started once, and the seed streams of their harnesses.
inline void KxFuzzLinkAttributeSetUp() {
    static const bool done = [] {
        KxOaPropertyAttribute::Initialise();
        KxOaURLAttribute::Initialise();
        KxOaAtelierAttribute::Initialise();
        return true;
    }();
    (void)done;
}

// What every harness does with an attribute read without error: lists it, copies it through a
// context, and writes it again at the versions whose forms differ.
inline void KxFuzzExerciseAttribute(KxOaBase* object, std::initializer_list<int32_t> versions) {
    if (!KxOaTypeIsKindOf(object->GetType(), KxOaAttribute::GetClassType())) return;
    auto* attribute = static_cast<KxOaAttribute*>(object);
    KxOaPropertyVector properties;
    KxUNameTable names;
    attribute->GetProperties(&properties, &names, 15);
    attribute->GetProperties(&properties, nullptr, 2);
    {
        KxOaCopyContext context;
        attribute->Clone(&context);
    }
    // Written directly: the reader's reference is the only one.
    for (int32_t version : versions)
        KxFuzzWriteSceneStream(version, 0, 0,
                               [&](KxUWriteStream& writer) { KxOaWriteObject(&writer, attribute); });
}

// One input of a harness: attributes read from a scene stream, each exercised and written again at
// the versions given. Head byte: bit 0 a scene context, bit 1 a stream without header whose
// version is the second byte.
inline void KxFuzzReadLinkAttributes(const uint8_t* data, size_t size,
                                     std::initializer_list<int32_t> versions) {
    KxFuzzSetUp();
    KxFuzzLinkAttributeSetUp();
    if (size > 65536) return;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadSceneObjects(input, flags, (flags & 1) != 0,
                           [&](KxOaBase* object) { KxFuzzExerciseAttribute(object, versions); });
}

// Hyperlinks and tags with and without points and categories, in a scene stream of the version.
inline std::vector<uint8_t> KxFuzzUrlAttributeStream(int32_t version, int32_t text) {
    KxFuzzLinkAttributeSetUp();
    auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
    links->SetUserName(u"Links");
    links->SetClassUserName(KxUName::Create(u"Web link", "KxFuzzLinkKind", nullptr));
    links->AddEntry(u"Data sheet", u"https://example.org/p-101.pdf", nullptr)->AddPoint({1.5, -2, 3});
    links->AddEntry(u"Inspected", u"", nullptr);
    KxOaURLEntry* own = links->AddEntry(u"Mine", u"file:///x",
                                        KxUName::Create(u"Own", "KxOaURLCategoryUserDefined", nullptr));
    own->AddPoint({0, 0, 0});
    own->AddPoint({7, 8, 9});
    auto* empty = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
    std::vector<uint8_t> stream = KxFuzzWriteSceneObjects(version, text, {links, empty}, 0);
    KxOaBase::Release(empty);
    KxOaBase::Release(links);
    return stream;
}

// An atelier material and texture spaces of a named and an unnamed mapping.
inline std::vector<uint8_t> KxFuzzAtelierAttributeStream(int32_t version, int32_t text) {
    KxFuzzLinkAttributeSetUp();
    auto* material = static_cast<KxOaAtelierMaterialAttribute*>(KxOaAtelierMaterialAttribute::Create());
    material->SetUserName(u"Finish");
    auto* named = static_cast<KxOaAtelierTextureSpaceAttribute*>(KxOaAtelierTextureSpaceAttribute::Create());
    named->SetMapping(2, "Cylindrical");
    auto* unnamed =
        static_cast<KxOaAtelierTextureSpaceAttribute*>(KxOaAtelierTextureSpaceAttribute::Create());
    unnamed->SetMapping(4, nullptr);
    std::vector<uint8_t> stream = KxFuzzWriteSceneObjects(version, text, {material, named, unnamed}, 1);
    KxOaBase::Release(unnamed);
    KxOaBase::Release(named);
    KxOaBase::Release(material);
    return stream;
}
