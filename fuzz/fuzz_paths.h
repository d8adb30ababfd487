#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "scene/group.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/path.h"
#include "scene/stream_context.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// The classes that path objects refer to in the path harness and its seeds, started once.
inline void KxFuzzPathSetUp() {
    static const bool done = [] {
        KxOaName::Initialise();
        KxOaGroup::Initialise();
        KxOaTransform::Initialise();
        KxOaBasePath::Init();
        return true;
    }();
    (void)done;
}

// Streams of a plant hierarchy (a site group holding two units, one of them holding a pump with a
// translation) and paths into it, in a scene stream of that version (with a header when the version
// has a tag). nodesFirst writes the site before the paths, so that the paths refer back to its
// nodes; otherwise the first path defines them. The last path object is written a second time, as a
// back reference.
inline std::vector<uint8_t> KxFuzzPathStream(int32_t version, int32_t text, bool nodesFirst) {
    KxFuzzPathSetUp();
    auto* site = new KxOaExGroup;
    site->AddRef();
    auto* unit = new KxOaExGroup;
    auto* spare = new KxOaExGroup;
    auto* pump = new KxOaExGroup;
    pump->SetUserName(u"P-101");
    pump->AddAttribute(new KxOaExTrans({1.5, -2, 8}));
    unit->AddChild(pump);
    site->AddChild(unit);
    site->AddChild(spare);
    KxOaPath full;
    full.Append(site);
    full.Append(unit);
    full.Append(pump);
    KxOaPath below;
    below.Append(unit);
    below.Append(pump);
    KxOaPath empty;

    std::vector<uint8_t> stream = KxFuzzWriteSceneStream(version, text, 0, [&](KxUWriteStream& writer) {
        if (nodesFirst) KxOaWriteObject(&writer, site);
        KxOaWritePathObject(&writer, &full);
        KxOaWritePathObject(&writer, &below);
        KxOaWritePathObject(&writer, &empty);
        KxOaWritePathObject(&writer, &below);
    });
    KxOaBase::Release(site);
    return stream;
}
