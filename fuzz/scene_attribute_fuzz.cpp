// Attributes read from a scene stream through the scene object reader: binary, name, text, id,
// GUID and property attributes with the converters of older versions. Head byte: bit 0 a scene context
// (converters run), bit 1 a stream without header whose version is the second byte.
#include "fuzz/fuzz_attributes.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzAttributeSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const int32_t headerless = (flags & 2) ? input.Byte() % 250 : 0;
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxOaStreamContext context;
    {
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        if (flags & 1) KxOaStreamContext::Attach(reader, &context);
        if (headerless) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = headerless;
        }
        if (reader.Begin(headerless == 0, false)) {
            std::vector<KxOaBase*> read;
            for (int32_t i = 0; i < 64 && !reader.error; ++i) {
                KxOaBase* object = KxOaReadObject(&reader);
                if (!object) break;
                object->AddRef();
                read.push_back(object);
            }
            reader.End(true);
            for (KxOaBase* object : read) {
                KxOaPropertyVector properties;
                if (KxOaTypeIsKindOf(object->GetType(), KxOaAttribute::GetClassType()))
                    static_cast<KxOaAttribute*>(object)->GetProperties(&properties, nullptr, 15);
                KxOaBase::Release(object);
            }
        }
    }
    context.Clear();
    return 0;
}
