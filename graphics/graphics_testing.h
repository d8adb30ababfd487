#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/graphics_db.h"
#include "runtime/string.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// The graphics tests run over the real scene stream format: the scene graph's root component and
// the graphics database component with the scene's stream-type hooks, as the engine starts them.
namespace graphics_test {

inline int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                       KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

class EngineScope {
public:
    EngineScope() {
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    }
    ~EngineScope() {
        KxOglDB::Term();
        KxOaBase::Terminate();
    }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;
};

// A scene-format write stream at a version into sink, with database attached (may be null).
inline void BeginWrite(KxUWriteStream& writer, int32_t version, KxOglDB* database, KxUString8* tag) {
    writer.SetSchema(KxOaGetStreamFormat());
    writer.schemaVersion = version;
    KxOaGetStreamFormatName(version, tag);
    writer.schemaName = tag->GetData();
    KxOglDB::Attach(writer, database);
    ASSERT_TRUE(writer.Begin(true, false));
}

inline void BeginRead(KxUReadStream& reader, KxOglDB* database) {
    reader.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOglDB::Attach(reader, database);
    ASSERT_TRUE(reader.Begin(true, false)) << reader.error;
}

}  // namespace graphics_test
