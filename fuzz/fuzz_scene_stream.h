#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/string.h"
#include "scene/base.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// A scene stream of that version (with a header when the version has a tag) through a scene
// context, so that older versions convert, whose content write puts in; paging sets the context's
// paging flag.
template <typename Write>
std::vector<uint8_t> KxFuzzWriteSceneStream(int32_t version, int32_t text, int32_t paging, Write write) {
    KxUString8 tag;
    KxOaGetStreamFormatName(version, &tag);
    KxUStreamBuffer sink;
    {
        KxOaStreamContext context;
        context.paging = paging;
        KxUWriteStream writer(&sink);
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = version;
        writer.schemaName = tag.GetData();
        writer.text = text;
        KxOaStreamContext::Attach(writer, &context);
        writer.Begin(tag.GetLength() > 0, false);
        write(writer);
        writer.End();
        context.Clear();
    }
    return std::vector<uint8_t>(sink.GetData(), sink.GetData() + sink.GetLength());
}

// The objects written in a scene stream (see above); a non-negative backReference writes that
// object once more at the end. Each object is counted while written.
inline std::vector<uint8_t> KxFuzzWriteSceneObjects(int32_t version, int32_t text,
                                                    const std::vector<KxOaBase*>& objects,
                                                    int32_t backReference = -1, int32_t paging = 0) {
    return KxFuzzWriteSceneStream(version, text, paging, [&](KxUWriteStream& writer) {
        for (KxOaBase* object : objects) {
            object->AddRef();
            KxOaWriteObject(&writer, object);
        }
        if (backReference >= 0) KxOaWriteObject(&writer, objects[size_t(backReference)]);
    });
}

// Up to 64 scene objects of a begun stream, each counted, until the first error or null.
inline std::vector<KxOaBase*> KxFuzzReadObjects(KxUReadStream& reader) {
    std::vector<KxOaBase*> read;
    for (int32_t i = 0; i < 64 && !reader.error; ++i) {
        KxOaBase* object = KxOaReadObject(&reader);
        if (!object) break;
        object->AddRef();
        read.push_back(object);
    }
    return read;
}

// Reads up to 64 scene objects from the rest of the input, with a scene context when withContext
// holds (its paging flag set by paging), and hands each to use once the stream has ended; then
// releases them. Head byte (already taken by the caller): bit 1 a stream without header whose
// version is the next byte.
template <typename Use>
void KxFuzzReadSceneObjects(KxFuzzInput& input, uint8_t flags, bool withContext, Use use,
                            int32_t paging = 0) {
    const int32_t headerless = (flags & 2) ? input.Byte() % 250 : 0;
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxOaStreamContext context;
    context.paging = paging;
    {
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        if (withContext) KxOaStreamContext::Attach(reader, &context);
        if (headerless) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = headerless;
        }
        if (reader.Begin(headerless == 0, false)) {
            std::vector<KxOaBase*> read = KxFuzzReadObjects(reader);
            reader.End(true);
            for (KxOaBase* object : read) {
                use(object);
                KxOaBase::Release(object);
            }
        }
    }
    context.Clear();
}
