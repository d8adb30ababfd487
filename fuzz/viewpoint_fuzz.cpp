// Viewpoints from outside bytes. The first byte chooses the reader: the archive element
// "viewpoint" inside an XML document (its root's "version" is the archive version), or the
// object-stream record read by format version or for every part. A stream input goes on with a
// flags byte (bit 0 typed values, bit 1 reals as floats) and a 16-bit format version. What was
// read is then used as the viewer would: cameras, boxes, near/far fits and both stored forms.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/data.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"
#include "viewer/viewpoint.h"

namespace {

void UseViewPoint(KxNvViewPoint& vp) {
    KxNvCamera rendered = vp.GetEffectiveCamera();
    const KxLBox3f avatar = vp.GetAvatarBox();
    const KxLBox3f box = {{-1, -2, -3}, {4, 5, 6}};
    vp.SetEffectiveCamera(rendered);
    vp.FitNearFarToBox(avatar, 0, 0, 0, 0, 0.001);
    vp.AdjustNearFar(1, vp.focal, 2, vp.linear, 0.001);
    vp.NormaliseOrthographicCamera(box);
    rendered.ZoomToBox(box, 0);
    rendered.ZoomToBox(avatar, vp.camera.aspect);
    rendered.LookAtCentred(vp.up);
    rendered.SetOrientation(vp.up, vp.focalPoint);
    rendered.GetScreenRect(box, 0);
    vp.SetViewSize(vp.camera.aspect, vp.camera.height);
    vp.Transform(vp.viewer.GetThirdPersonOffset());

    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    w.schemaVersion = KxUXMLStream::GetCurrentVersion();
    if (w.Begin(false, false)) {
        vp.WriteVersioned(w);
        w.End();
    }
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    if (KxUXMLStream* archive = KxUXMLStream::CreateWriter(target, KxUXMLStream::GetCurrentVersion(), 0, 0)) {
        archive->BeginDocument(u"exchange", 1);
        vp.Serialise(archive);
        archive->EndDocument(u"exchange");
        delete archive;
    }
}

void ReadArchive(KxFuzzInput& input) {
    KxUXMLSource source;
    source.data = input.Rest();
    source.size = input.RestSize();
    KxUXMLStream* r = KxUXMLStream::OpenReader(source, 1);
    if (!r) return;
    if (r->BeginDocument(u"exchange", 1)) {
        KxNvViewPoint vp;
        vp.Serialise(r);
        KxNvCamera camera;
        camera.Serialise(r);
        r->EndDocument(u"exchange");
        UseViewPoint(vp);
    }
    delete r;
}

void ReadStream(KxFuzzInput& input, bool versioned) {
    const uint8_t flags = input.Byte();
    const int32_t version = input.Byte() | (input.Byte() << 8);
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(bytes.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), input.RestSize(), 1);
    KxUReadStream r(&sink);
    r.typed = flags & 1;
    r.doubles = (flags >> 1) & 1 ? 0 : 1;
    if (!r.Begin(false, false)) return;
    r.dataVersion = version;
    KxNvViewPoint vp;
    if (versioned)
        vp.ReadVersioned(r);
    else
        vp.ReadBinary(r, KxNvViewPoint::eAllParts);
    r.End(true);
    UseViewPoint(vp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxUData::Init();
        KxUXMLStream::InitDOM();
        KxNvViewPoint::Init();
        return true;
    }();
    (void)started;
    KxFuzzInput input(data, size);
    switch (input.Byte() % 3) {
        case 0:
            ReadArchive(input);
            break;
        case 1:
            ReadStream(input, true);
            break;
        default:
            ReadStream(input, false);
            break;
    }
    return 0;
}
