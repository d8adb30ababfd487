// Clip plane sets from outside bytes: the object stream form at the format versions where its
// layout changes, and the XML form inside a "view" document, with the math XML forms after it.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "math/xml_forms.h"
#include "runtime/data.h"
#include "scene/clip_plane.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"

namespace {

// The versions at which the stored form of a set changes, and one between each pair.
constexpr int32_t kVersions[] = {4, 5, 17, 18, 100, 106, 107, 110, 115, 116, 117, 118};

void UseResult(const KxOaClipPlaneSet& set) {
    KxLPlane3f planes[6];
    set.GetActivePlanes(planes);
    set.IsPointClipped({0, 0, 0});
    KxLVec3f corners[8];
    set.GetBoxCorners(corners);
}

void ReadStream(KxFuzzInput& input, uint8_t flags) {
    const int32_t version = kVersions[input.Byte() % (sizeof kVersions / sizeof kVersions[0])];
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(bytes.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    r.typed = (flags >> 1) & 1;
    r.doubles = (flags >> 2) & 1;
    if (!r.Begin(false, false)) return;
    r.dataVersion = version;
    KxOaClipPlaneSet set;
    set.Read(&r);
    r.End(true);
    UseResult(set);
}

void ReadXml(KxFuzzInput& input) {
    static const bool started = [] {
        KxUData::Init();
        KxUXMLStream::InitDOM();
        return true;
    }();
    (void)started;
    KxUXMLSource source;
    source.data = input.Rest();
    source.size = input.RestSize();
    KxUXMLStream* r = KxUXMLStream::OpenReader(source, 1);
    if (!r) return;
    if (r->BeginDocument(u"view", 1)) {
        KxOaClipPlaneSet set;
        set.Serialise(r);
        UseResult(set);
        KxLVec3f colour = {};
        KxLColour3fSerialise(&colour, r);
        KxLVec2f point = {};
        KxLVec2fSerialisePos(&point, r);
        KxLRotation rotation = {0, 0, 0, 1};
        KxLRotationSerialise(&rotation, r);
        r->EndDocument(u"view");
    }
    delete r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    if (flags & 1)
        ReadXml(input);
    else
        ReadStream(input, flags);
    return 0;
}
