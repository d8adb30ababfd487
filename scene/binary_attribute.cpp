/*
 * Keeps a block of raw bytes as a scene attribute, streams it, and shows it as hex text in a
 * property list. SetData and Read replace the owned block, and m_size must stay the size it was
 * allocated with, because freeing needs it. For streams before version 5, WriteAsText swaps the
 * attribute for a hex text attribute with a prefixed internal class name, and ReadFromText
 * recognises that prefix and rebuilds the bytes.
 */
#include "scene/binary_attribute.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/name_attribute.h"
#include "scene/property.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaBinaryAttribute::s_type = 0;

namespace {

KxUComponent g_binary_attribute_component;
constexpr const char* kMaxBinaryBytesOption = "general.properties.binary_attribute.max_binary_bytes";
int32_t g_maxShownBytes = 16;

// Streams before version 5 keep binary data as the hex text of a text attribute whose class
// internal name is this prefix followed by the binary attribute's own.
constexpr int32_t kBinaryVersion = 5;
constexpr char kProxyPrefix[] = "KxOaBinaryAttributeProxy__";
constexpr size_t kProxyPrefixLength = sizeof(kProxyPrefix) - 1;

bool IsHexDigit(char16_t c) {
    // Accepts capitals only, as KxOaAppendHexText writes them; a lower-case letter is skipped like
    // a line feed.
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

uint8_t HexValue(char16_t c) {
    return uint8_t(c <= u'9' ? c - u'0' : c - u'A' + 10);
}

int32_t WriteAsText(KxUWriteStream* stream, KxOaBase* object, KxOaBase** substitute) {
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (!context) return 1;
    auto* binary = static_cast<KxOaBinaryAttribute*>(object);
    KxUString text;
    KxOaAppendHexText(binary->GetData(), binary->GetDataSize(), &text);
    auto* proxy = new KxOaExTextAttribute(nullptr, text.GetData() ? text.GetData() : u"");
    // Without a class user name both texts come from the registered class name.
    KxUString classText;
    binary->GetClassUserName(&classText);
    // A binary attribute without a class user name gets
    // KxOaBinaryAttributeProxy__KxOaBinaryAttribute, from which the reader can recover the part
    // after the prefix.
    KxUString8 internal;
    internal.Assign(kProxyPrefix);
    internal.Append(binary->GetTypeName());
    proxy->SetClassUserName(context->names.Intern(classText.GetData(), internal.GetData()));
    *substitute = proxy;
    return 0;
}

int32_t ReadFromText(KxUReadStream* stream, KxOaBase* object, KxOaBase** substitute) {
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    auto* proxy = static_cast<KxOaTextAttribute*>(object);
    KxUName* className = proxy->GetClassName();
    if (!context || !className) return 1;
    // The converter is registered for the text class as a whole, so a text without the prefix is
    // declined with 1 and sets no stream error.
    const char* internal = className->GetInternalName();
    if (!internal || std::strlen(internal) <= kProxyPrefixLength - 1 ||
        std::strncmp(internal, kProxyPrefix, kProxyPrefixLength) != 0)
        return 1;
    const char16_t* text = proxy->GetText();
    size_t digits = 0;
    for (const char16_t* c = text; c && *c; ++c) digits += IsHexDigit(*c);
    // Two digits make a byte, so an odd count cannot be whole bytes. Counting first lets the
    // stream get its error before anything is built.
    if (digits % 2) {
        stream->SetError(16);
        return 1;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(digits / 2);
    // Holds the first digit of a pair; -1 means none is pending, since 0 is a valid digit. For the
    // text 1F it becomes 1, and the byte is 1 << 4 | 15 = 31.
    int32_t high = -1;
    for (const char16_t* c = text; c && *c; ++c) {
        if (!IsHexDigit(*c)) continue;
        if (high < 0) {
            high = HexValue(*c);
        } else {
            bytes.push_back(uint8_t(high << 4 | HexValue(*c)));
            high = -1;
        }
    }
    auto* binary = new KxOaBinaryAttribute;
    binary->SetData(bytes.data(), int32_t(bytes.size()));
    binary->SetClassUserName(context->names.Intern(className->GetUserName(), internal + kProxyPrefixLength));
    *substitute = binary;
    return 0;
}

uint8_t* NewBlock(int32_t size) {
    if (size <= 0) return nullptr;
    return static_cast<uint8_t*>(KxUMemory::Alloc(size_t(size), 1, 0));
}

void FreeBlock(uint8_t* block, int32_t size) {
    if (block) KxUMemory::Free(block, size_t(size), 1);
}

}  // namespace

void KxOaAppendHexText(const uint8_t* bytes, int32_t count, KxUString* out) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    if (count <= 0) return;
    // Line feeds go between groups of 8 bytes, not after the last: 17 bytes need 16 / 8 = 2, so 34
    // + 2 characters are reserved.
    const int32_t lineFeeds = (count - 1) / 8;
    out->Reserve(out->GetLength() + 2 * count + lineFeeds);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && i % 8 == 0) out->AppendChar(u'\n');
        out->AppendChar(kDigits[bytes[i] >> 4]);
        out->AppendChar(kDigits[bytes[i] & 15]);
    }
}

void KxOaBinaryAttribute::Initialise() {
    if (!KxUComponent::Init(&g_binary_attribute_component, "KxOaBinaryAttribute")) return;
    KxOaNameAttribute::Initialise();
    KxUName::Init();
    KxUOption::Init();
    KxOaRegisterClass(&s_type, "KxOaBinaryAttribute", KxOaPassiveAttribute::GetClassType(), Create);
    // The converters are a pair for versions before 5: writing trades the binary attribute for
    // text, reading trades it back.
    KxOaAddWriteConverter(s_type, WriteAsText, kBinaryVersion);
    KxOaAddReadConverter(KxOaExTextAttribute::GetClassType(), ReadFromText, kBinaryVersion);
    g_maxShownBytes = KxUOptionSet::DefineAndGetInt32(kMaxBinaryBytesOption, 16, 1, 0, nullptr, nullptr);
}

void KxOaBinaryAttribute::Terminate() {
    if (!KxUComponent::Term(&g_binary_attribute_component)) return;
    KxUOptionSet::RemoveGlobalOption(kMaxBinaryBytesOption);
    // This converter sits on the text class, so it is removed separately from the class registered
    // here.
    KxOaRemoveReadConverter(KxOaExTextAttribute::GetClassType(), ReadFromText);
    KxOaUnregisterClass(&s_type);
    KxUOption::Term();
    KxUName::Term();
    KxOaNameAttribute::Terminate();
}

int32_t KxOaBinaryAttribute::IsInitialised() {
    return g_binary_attribute_component.initCount;
}

KxOaBase* KxOaBinaryAttribute::Create() {
    return new KxOaBinaryAttribute;
}

KxOaBinaryAttribute::~KxOaBinaryAttribute() {
    FreeBlock(m_data, m_size);
}

void KxOaBinaryAttribute::SetData(const void* bytes, int32_t count) {
    FreeBlock(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    if (count <= 0) return;
    m_data = NewBlock(count);
    std::memcpy(m_data, bytes, size_t(count));
    m_size = count;
}

void KxOaBinaryAttribute::Write(KxUWriteStream* stream) {
    KxOaAttribute::Write(stream);
    // Adds the class name for versions below 22. Read goes through the same sequence, so the two
    // must change together.
    WriteClassNameBefore22(stream);
    stream->WriteInt32Value(m_size);
    if (m_size > 0) stream->WriteBytes(m_data, m_size);
}

void KxOaBinaryAttribute::Read(KxUReadStream* stream) {
    KxOaAttribute::Read(stream);
    ReadClassNameBefore22(stream);
    const int32_t size = stream->ReadCountMax(kMaxStoredBytes);
    FreeBlock(m_data, m_size);
    m_data = NewBlock(size);
    m_size = size;
    if (size > 0) stream->ReadBytes(m_data, size);
}

void KxOaBinaryAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t) {
    out->Clear();
    // Limits the hex text to the smaller of the option and the data: with a limit of 16, 20 bytes
    // show 16 on two lines, followed by the dots. A negative limit shows no bytes.
    const int32_t shown = std::clamp(g_maxShownBytes, 0, m_size);
    KxUString text;
    KxOaAppendHexText(m_data, shown, &text);
    if (shown < m_size) text.Append(u"\n...");
    KxUName* name = KxOaMakePropertyName("KxOaTextAttributeText", names);
    // Holds the name across the call that hands it to the list; the Release below balances it.
    name->AddRef();
    out->AddWString(name, text.GetData() ? text.GetData() : u"");
    KxUName::Release(name);
}
