// The JSON objects (cameras, clip planes, oriented boxes, transforms, model instances, aggregate
// definitions, animation sets, application, document and view options, appearances, typed values,
// names, redline collections, find specifications and clash results): the text parsed, its header looked at,
// the object of its "Type" made (or the one the first byte picks) and read, and what read cleanly written and
// printed again; a camera is also applied to a viewpoint.
#include <string>

#include "fuzz/fuzz_json_objects.h"
#include "fuzz/fuzz_setup.h"
#include "storage/json_stream.h"
#include "tools/redline.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool up = [] {
        KxOpJsonQuarloCommonCamera::Init();
        KxOpJsonAggregateModelDefinition::Init();
        KxNvNavigator::Init();
        KxOpRedline::Init();
        return true;
    }();
    (void)up;
    KxFuzzInput input(data, size);
    const uint8_t kind = input.Byte();
    const std::string text(reinterpret_cast<const char*>(input.Rest()), input.RestSize());

    KxUJsonStream* reader = KxUJsonStream::CreateReader();
    if (reader->Parse(text.c_str())) {
        KxUString8 type;
        int32_t version = 0;
        reader->ReadHeader(&type, &version);
        KxOpJsonObject* object = KxFuzzMakeJsonObjectOfType(type.GetData());
        if (!object) object = KxFuzzMakeJsonObject(kind);
        // A failed peek leaves the error set: the read starts afresh on the same text.
        reader->Parse(text.c_str());
        object->Read(reader);
        if (!reader->HasError()) {
            KxUJsonStream* writer = KxUJsonStream::CreateWriter();
            object->Write(writer, version);
            KxUString8 printed;
            writer->Print((kind & 0x80) != 0, &printed);
            writer->Delete();
            if (auto* camera = dynamic_cast<KxOpJsonQuarloCommonCamera*>(object)) {
                KxNvViewPoint viewpoint;
                camera->Apply(nullptr, &viewpoint);
            }
        }
        delete object;
    }
    reader->EndRead();
    reader->Delete();
    return 0;
}
