#pragma once
#include <cstdint>

#include "storage/json_stream.h"

class KxOpJsonObject;
class KxUString8;

// One stream for one exported call, deleted at the end of the scope.
class KxOpBridgeStream {
public:
    KxOpBridgeStream() : m_stream(KxUJsonStream::CreateReader()) {}
    ~KxOpBridgeStream() { m_stream->Delete(); }
    KxOpBridgeStream(const KxOpBridgeStream&) = delete;
    KxOpBridgeStream& operator=(const KxOpBridgeStream&) = delete;
    KxUJsonStream* operator->() const { return m_stream; }
    KxUJsonStream* Get() const { return m_stream; }

private:
    KxUJsonStream* m_stream;
};

namespace kx_bridge {

// The object read from the text; false for a text that does not parse or an object that read with
// an error.
bool ReadObject(const char* json, KxOpJsonObject* object);
// The object written at its maximum version (or the version given) into out; out is emptied on a
// write error.
bool PrintObject(KxOpJsonObject* object, int32_t version, KxUString8* out);
// What the writer holds, compact, into out; out emptied on a write error.
bool Print(KxUJsonStream* writer, KxUString8* out);

}  // namespace kx_bridge
