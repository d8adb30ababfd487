#pragma once
// One element's record through a scene-format stream, as element chunks hold it: the harnesses of
// the element readers and the seeds of their corpora.
#include <cstdint>
#include <type_traits>

#include "kernel/element.h"
#include "kernel/element_context.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

// The element through a stream (either way) of the version, with a scene context and an element
// context of the document purpose around it; the stream's error, or -1 when the stream did not
// begin.
template <typename Context, typename Stream>
int32_t KxFuzzElementTransfer(Stream& stream, KxOpElement& element, int32_t version) {
    KxOaStreamContext scene;
    stream.SetSchema(KxOaGetStreamFormat());
    stream.schemaVersion = version;
    KxOaStreamContext::Attach(stream, &scene);
    int32_t error = -1;
    if (stream.Begin(false, false)) {
        stream.schemaVersion = version;
        Context context(&stream, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr, nullptr);
        if constexpr (std::is_same_v<Context, KxOpElementReadContext>) {
            stream.dataVersion = stream.schemaVersion;
            element.Read(context, 0);
            context.AttachStream(nullptr);
            error = stream.error;
            stream.End(true);
        } else {
            element.Write(context, 0);
            context.AttachStream(nullptr);
            error = stream.error;
            stream.End();
        }
    }
    KxOaStreamContext::Attach(stream, nullptr);
    return error;
}
