// The XML archive's reader on bytes in memory: the parse and its checks, then a walk over every
// element in document order that reads attributes of each kind, texts, and the records other
// readers take from an archive (typed values, dates and names).
#include <memory>

#include "fuzz/fuzz_setup.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/sys_error.h"
#include "storage/xml_stream.h"

namespace {

void ReadAttributes(KxUXMLStream* r) {
    KxUString text;
    KxUString8 text8;
    char16_t* wide = nullptr;
    uint64_t id = 0;
    int32_t integer = 0;
    uint32_t unsigned32 = 0;
    uint16_t unsigned16 = 0;
    double real = 0;
    bool flag = false;
    r->TextAttribute(u"type", &text);
    r->WideAttribute(u"internal", &wide);
    KxUWcsFree(wide);
    r->String8Attribute(u"name", &text8);
    r->IdAttribute(u"id", &id);
    r->Int32Attribute(u"version", &integer);
    r->UInt64Attribute(u"size", &id);
    r->UInt32AttributeOr(u"count", &unsigned32, 7);
    r->UInt16Attribute(u"flags", &unsigned16, 3);
    r->DoubleAttribute(u"min", &real);
    r->DoubleAttributeOr(u"max", &real, 1.5);
    r->BoolAttribute(u"on", &flag);
    r->FlagAttributeOr(u"hidden", &flag, true);
    r->TextAttributeOr(u"value", &text, u"none");
    r->String8AttributeOr(u"key", &text8, "k");
}

void ReadRecords(KxUXMLStream* r, KxUNameTable* names) {
    KxUData value;
    value.Serialise(r);
    int64_t seconds = 0;
    r->SerialiseDate(&seconds, true);
    KxUName* name = nullptr;
    r->SerialiseName(&name, names, true);
}

void Walk(KxUXMLStream* r, KxUNameTable* names, uint8_t mode) {
    ReadAttributes(r);
    if (mode & 2) ReadRecords(r, names);
    KxUString name;
    if (mode & 4) {
        r->NextChildName(&name);
        if (name.GetData()) r->SkipChild(name.GetData());
    }
    while (r->NextChildElement(&name)) {
        KxUString text;
        if (mode & 8) {
            double real = 0;
            r->RealContent(&real);
        } else {
            r->Text(&text);
        }
        Walk(r, names, mode);
        KxUString entered;
        entered.Assign(name.GetData());
        r->EndElement(entered.GetData());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        KxFuzzSetUp();
        KxUData::Init();
        KxUXMLStream::InitDOM();
        return true;
    }();
    (void)ready;
    KxFuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    KxUXMLSource source;
    source.data = input.Rest();
    source.size = input.RestSize();
    std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, mode & 1));
    if (r && r->BeginDocument(u"exchange", 1)) {
        KxUNameTable names;
        Walk(r.get(), &names, mode);
        KxUString location;
        r->GetLocation(&location);
        r->EndDocument(u"exchange");
    }
    KxUSysError::ClearLog();
    return 0;
}
