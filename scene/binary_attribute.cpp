#include "scene/binary_attribute.h"

#include <algorithm>
#include <cstring>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "scene/property.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaBinaryAttribute::s_type = 0;

namespace {

KxUComponent g_component;
constexpr const char* kMaxBinaryBytesOption = "general.properties.binary_attribute.max_binary_bytes";
int32_t g_maxShownBytes = 16;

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
    const int32_t lineFeeds = (count - 1) / 8;
    out->Reserve(out->GetLength() + 2 * count + lineFeeds);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && i % 8 == 0) out->AppendChar(u'\n');
        out->AppendChar(kDigits[bytes[i] >> 4]);
        out->AppendChar(kDigits[bytes[i] & 15]);
    }
}

void KxOaBinaryAttribute::Initialise() {
    if (!KxUComponent::Init(&g_component, "KxOaBinaryAttribute")) return;
    KxOaPassiveAttribute::Initialise();
    KxUName::Init();
    KxUOption::Init();
    KxOaRegisterClass(&s_type, "KxOaBinaryAttribute", KxOaPassiveAttribute::GetClassType(), Create);
    g_maxShownBytes = KxUOptionSet::DefineAndGetInt32(kMaxBinaryBytesOption, 16, 1, 0, nullptr, nullptr);
}

void KxOaBinaryAttribute::Terminate() {
    if (!KxUComponent::Term(&g_component)) return;
    KxUOptionSet::RemoveGlobalOption(kMaxBinaryBytesOption);
    KxOaUnregisterClass(&s_type);
    KxUOption::Term();
    KxUName::Term();
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaBinaryAttribute::IsInitialised() {
    return g_component.initCount;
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
    const int32_t shown = std::clamp(g_maxShownBytes, 0, m_size);
    KxUString text;
    KxOaAppendHexText(m_data, shown, &text);
    if (shown < m_size) text.Append(u"\n...");
    KxUName* name = KxUName::Create(nullptr, "KxOaTextAttributeText", names);
    name->AddRef();
    out->AddWString(name, text.GetData() ? text.GetData() : u"");
    KxUName::Release(name);
}
