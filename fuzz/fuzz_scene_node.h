#pragma once
// The engine started once with the scene's stream types, and one typed node read from outside
// bytes: a harness gives the type it expects and what to do with a node read without error.
#include <cstring>
#include <vector>

#include "graphics/geometry/node.h"
#include "graphics/graphics_db.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

inline int32_t KxFuzzRegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                             KxUStreamCreateFunction create, KxUStreamReadFunction read,
                                             int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

inline void KxFuzzSceneNodeSetUp() {
    static const bool started = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(KxFuzzRegisterSceneStreamType, KxOaUnregisterStreamType);
        return true;
    }();
    (void)started;
}

template <typename Exercise>
void KxFuzzReadSceneNode(const uint8_t* data, size_t size, int32_t expectedType, Exercise exercise) {
    KxFuzzSceneNodeSetUp();
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    KxOglDB database;
    KxUReadStream r(&sink);
    r.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOglDB::Attach(r, &database);
    if (!r.Begin(true, false)) return;
    KxOglNode* node = KxOglNode::ReadTyped(&r, expectedType);
    if (node) {
        node->AddRef();
        if (!r.error) exercise(node);
        KxOglNode::Release(node);
    }
    r.End(true);
}
