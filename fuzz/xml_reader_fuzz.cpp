// The XML archive's reader on bytes in memory: the parse and its checks, then a walk over every
// element in document order that reads attributes of each kind, texts, and the records other
// readers take from an archive (typed values, dates and names). With mode bit 64 the rest is a
// UTF-16 text instead, written by the archive's writer as element text and as an attribute and read
// back: any difference is a finding.
#include <cstring>
#include <memory>
#include <string>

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

// A text the writer can hold: no NUL (texts end there), no unpaired surrogate (UTF-8 has none) and
// neither U+FFFE nor U+FFFF (the UTF-8 reader takes these noncharacters for U+FFFD).
bool IsWritable(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == 0 || unit >= 0xFFFE) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    if (!IsWritable(text)) return;
    KxUString value;
    value.Assign(text.c_str());
    KxUString8 written;
    KxUXMLTarget target;
    target.text = &written;
    {
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, 441, 0, 0));
        if (!w || !w->BeginDocument(u"exchange", 1) || !w->BeginElement(u"text", false) ||
            !w->TextAttribute(u"value", &value) || !w->Text(&value) || !w->EndElement(u"text") ||
            !w->EndDocument(u"exchange"))
            __builtin_trap();
    }
    KxUXMLSource source;
    source.data = written.GetData();
    source.size = size_t(written.GetLength());
    std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
    if (!r || !r->BeginDocument(u"exchange", 1) || !r->BeginElement(u"text", false)) __builtin_trap();
    KxUString attribute;
    KxUString content;
    const bool hasAttribute = r->TextAttribute(u"value", &attribute);
    const bool hasText = r->Text(&content);
    const auto same = [&](const KxUString& back) {
        return std::u16string(back.GetData() ? back.GetData() : u"") == text;
    };
    if (!hasAttribute || !same(attribute)) __builtin_trap();
    // An empty text writes no character data.
    if (hasText ? !same(content) : !text.empty()) __builtin_trap();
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
    if (mode & 64) {
        CheckRoundTrip(input.Rest(), input.RestSize());
        return 0;
    }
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
