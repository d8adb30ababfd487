// Attributes read from a scene stream, put on one node and shown through property nodes with and
// without internals: every category's names, display name and properties, the JSON form, which
// must parse back, and the checksum. Head byte as the scene-attribute harness's.
#include "fuzz/fuzz_attributes.h"
#include "fuzz/fuzz_setup.h"
#include "kernel/state.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "selection/property_node.h"
#include "storage/checksum.h"
#include "storage/json_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzAttributeSetUp();
    static const bool started = [] {
        KxUJsonStream::Init();
        return true;
    }();
    (void)started;
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    auto* node = new KxOaNode;
    node->AddRef();
    KxFuzzReadSceneObjects(input, flags, (flags & 1) != 0, [node](KxOaBase* object) {
        if (KxOaTypeIsKindOf(object->GetType(), KxOaAttribute::GetClassType()))
            node->AddAttribute(static_cast<KxOaAttribute*>(object));
    });
    KxOaInstanceLink link(node, nullptr);
    KxOpState state;
    for (int32_t internal = 0; internal < 2; ++internal) {
        KxOpPropertyNode view(&state, &link, internal);
        KxOaPropertyVector scratch;
        KxUString text;
        const int32_t count = view.GetCategoryCount();
        for (int32_t i = -1; i <= count; ++i) {
            view.GetCategoryName(i);
            view.GetCategoryUserName(i, &text);
            view.GetCategoryPropertyList(i, &scratch, &text);
        }
        view.ToJson(&text);
        KxUString8 utf8;
        KxUString8::FromWideUtf8(text.GetData(), &utf8, true);
        KxUJsonStream* reader = KxUJsonStream::CreateReader();
        const bool parsed = reader->Parse(utf8.GetData());
        reader->Delete();
        if (!parsed) __builtin_trap();
        KxUChecksum checksum;
        view.AddToChecksum(&checksum);
    }
    KxOaBase::Release(node);
    return 0;
}
