// Attributes read from a scene stream through the scene object reader: binary, name, text, id,
// GUID, property and semantic-priority attributes with the converters of older versions. Head byte: bit 0 a
// scene context (converters run), bit 1 a stream without header whose version is the second byte.
#include "fuzz/fuzz_attributes.h"
#include "fuzz/fuzz_setup.h"
#include "scene/graph_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzAttributeSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadSceneObjects(input, flags, (flags & 1) != 0, [](KxOaBase* object) {
        KxOaPropertyVector properties;
        if (KxOaTypeIsKindOf(object->GetType(), KxOaAttribute::GetClassType()))
            static_cast<KxOaAttribute*>(object)->GetProperties(&properties, nullptr, 15);
        if (KxOaTypeIsKindOf(object->GetType(), KxOaSemanticPriority::GetClassType())) {
            auto* priority = static_cast<KxOaSemanticPriority*>(object);
            KxOaGraphAttribData* record = priority->CreateGraphData();
            KxOaGraphState state;
            priority->ApplyToState(record, &state);
            delete record;
        }
    });
    return 0;
}
