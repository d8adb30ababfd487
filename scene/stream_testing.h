#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// Scene object streams in memory for tests: the scene format at a chosen version, a write and a
// read context attached (or none), objects written and read one at a time.
class KxOaTestStreams {
public:
    KxOaTestStreams() = default;
    KxOaTestStreams(const KxOaTestStreams&) = delete;
    KxOaTestStreams& operator=(const KxOaTestStreams&) = delete;

    // Both return false when the stream does not begin.
    bool BeginWrite(KxUWriteStream& writer, int32_t version, bool withContext = true) {
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = version;
        KxOaGetStreamFormatName(version, &m_tag);
        writer.schemaName = m_tag.GetData();
        if (withContext) KxOaStreamContext::Attach(writer, &writeContext);
        return writer.Begin(true, false);
    }
    bool BeginRead(KxUReadStream& reader, bool withContext = true) {
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        if (withContext) KxOaStreamContext::Attach(reader, &readContext);
        return reader.Begin(true, false);
    }
    // The write stream's error after writing the object.
    int32_t WriteOne(KxUStreamBuffer& sink, KxOaBase* object, int32_t version, bool withContext = true) {
        KxUWriteStream writer(&sink);
        if (!BeginWrite(writer, version, withContext)) return writer.error;
        KxOaWriteObject(&writer, object);
        writer.End();
        writeContext.Clear();
        return writer.error;
    }
    // The object read back, counted once for the caller (null on failure), and the stream's error.
    KxOaBase* ReadOne(KxUStreamBuffer& sink, int32_t* error, bool withContext = true) {
        KxUReadStream reader(&sink);
        if (!BeginRead(reader, withContext)) {
            *error = reader.error;
            return nullptr;
        }
        KxOaBase* object = KxOaReadObject(&reader);
        if (object) object->AddRef();
        *error = reader.error;
        reader.End(true);
        readContext.Clear();
        return object;
    }

    KxOaStreamContext writeContext;
    KxOaStreamContext readContext;

private:
    KxUString8 m_tag;
};
