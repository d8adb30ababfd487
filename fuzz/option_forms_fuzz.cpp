// The readers of option sets: the object-stream form (binary or text) and the XML form inside an
// "exchange" element. The first byte chooses the form.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/option_stream.h"
#include "runtime/option_xml.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"

namespace {

void Drop(KxUExOptionSet* set) {
    if (!set) return;
    set->AddRef();
    set->Release();
}

void ReadStreamForm(const uint8_t* data, size_t size, bool text) {
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> aligned((size + 7) / 8);
    if (size) std::memcpy(aligned.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(aligned.data(), size, 1);
    KxUReadStream r(&sink);
    r.text = text ? 1 : 0;
    if (!r.Begin(false, false)) return;
    Drop(KxUExOptionSet::ReadStream(&r));
    r.End(true);
}

void ReadXmlForm(const uint8_t* data, size_t size) {
    KxUXMLSource source;
    source.data = data;
    source.size = size;
    std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
    if (!r || !r->BeginDocument(u"exchange", 1)) return;
    Drop(KxUExOptionSet::ReadXml(r.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool options = [] {
        KxUName::Init();
        KxUData::Init();
        KxUXMLStream::InitDOM();
        return true;
    }();
    (void)options;
    KxFuzzInput input(data, size);
    const uint8_t form = input.Byte() % 3;
    if (form == 2)
        ReadXmlForm(input.Rest(), input.RestSize());
    else
        ReadStreamForm(input.Rest(), input.RestSize(), form == 1);
    return 0;
}
