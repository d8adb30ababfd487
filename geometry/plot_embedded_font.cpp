// The embedded font node: its record in both layouts, equality, and loading through the loader.
#include "geometry/plot_embedded_font.h"

#include <cstring>

#include "geometry/plot_font_loader.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

int32_t KxPlEmbeddedFont::s_type = 0;

namespace {

KxUComponent g_embedded_font_component;

constexpr int32_t kPartNameFrom = 219;
constexpr const char16_t* kUnloadableContentType = u"application/vnd.ms-opentype";

}  // namespace

void KxPlFontData::SetBytes(const uint8_t* from, uint64_t n) {
    // The old block goes first, so from must not point into it. With n of zero, or when no block
    // can be had, the object stays empty with a count of 0.
    FreeBytes();
    if (n == 0) return;
    bytes = KxPlNewByteBlock(n);
    if (!bytes) return;
    std::memcpy(bytes, from, size_t(n));
    count = n;
}

void KxPlFontData::FreeBytes() {
    // The block is freed with its count, so count must still be the allocated size here. The
    // rename answer is reset too, since it was worked out from these bytes; format and part name
    // stay.
    if (bytes) KxPlFreeByteBlock(bytes, count);
    bytes = nullptr;
    count = 0;
    position = 0;
    canRename = 0;
}

bool KxPlFontData::Equals(const KxPlFontData& other) const {
    // Testing for zero first keeps memcmp away from the null pointers of empty data.
    return count == other.count && (count == 0 || std::memcmp(bytes, other.bytes, size_t(count)) == 0);
}

void KxPlEmbeddedFont::Init() {
    if (!KxUComponent::Init(&g_embedded_font_component, "KxPlEmbeddedFont")) return;
    // The base must be up before the registration below, which passes its class type as the
    // parent.
    KxOglNode::Init();
    RegisterType(&s_type, "KxPlEmbeddedFont", KxOglNode::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlEmbeddedFont>, ReadAdapter);
}

void KxPlEmbeddedFont::Term() {
    if (!KxUComponent::Term(&g_embedded_font_component)) return;
    // The loader goes first, while the type and the node base still exist.
    KxPlFontLoader::Destroy();
    UnregisterType(&s_type);
    KxOglNode::Term();
}

int32_t KxPlEmbeddedFont::IsInitialised() {
    return g_embedded_font_component.initCount;
}

bool KxPlEmbeddedFont::IsEqualTo(const KxOglNode* other) const {
    // The cast is unchecked, so other must be an embedded font. The copies of format and part name
    // inside data are not compared, as data.Equals looks at the bytes alone.
    const auto* theirs = static_cast<const KxPlEmbeddedFont*>(other);
    return KxUStrEqual(format.GetData(), theirs->format.GetData()) && value == theirs->value &&
           KxUWcsEqual(faceName.GetData(), theirs->faceName.GetData()) &&
           KxUWcsEqual(secondFaceName.GetData(), theirs->secondFaceName.GetData()) &&
           privileges == theirs->privileges && secondWord == theirs->secondWord &&
           KxUWcsEqual(partName.GetData(), theirs->partName.GetData()) && data.Equals(theirs->data);
}

void KxPlEmbeddedFont::Write(KxUWriteStream* stream) {
    // This is the layout Read takes from version 219 on, with the format ahead of the part name.
    stream->WriteUInt32(uint32_t(data.count));
    stream->WriteBytes(data.bytes, int32_t(data.count));
    stream->WriteString8(format);
    stream->WriteKxUString(partName);
    stream->WriteUInt32(value);
    stream->WriteKxUString(faceName);
    stream->WriteKxUString(secondFaceName);
    stream->WriteKind11Word(privileges);
    stream->WriteKind11Word(secondWord);
}

void KxPlEmbeddedFont::Read(KxUReadStream* stream) {
    data.FreeBytes();
    const uint32_t n = stream->ReadUInt32();
    if (stream->error == 0 && n > 0) {
        // Counts above 0x7FFFFFFF are refused without asking for a block, as the read position is
        // an int32_t. On failure the fields after the bytes keep their former values.
        uint8_t* block = n <= 0x7FFFFFFFu ? KxPlReadByteBlock(stream, n) : nullptr;
        if (!block) {
            if (stream->error == 0) stream->error = 16;
            return;
        }
        data.bytes = block;
        data.count = n;
    }
    const bool partNamed = stream->dataVersion >= kPartNameFrom;
    KxUString contentType;
    if (!partNamed) stream->ReadWideString(contentType);
    stream->ReadString(format);
    if (partNamed) stream->ReadWideString(partName);
    value = stream->ReadUInt32();
    stream->ReadWideString(faceName);
    stream->ReadWideString(secondFaceName);
    privileges = stream->ReadKind11Word();
    secondWord = stream->ReadKind11Word();
    data.position = 0;
    // The loader works from data, so it needs its own part name and format. For the unloadable
    // content type only data's format is cleared, and the node's own format keeps what was read.
    data.partName.Assign(partName.GetData());
    if (partNamed || !KxUWcsEqual(contentType.GetData(), kUnloadableContentType))
        data.format.Assign(format.GetData());
    else
        data.format.Assign(nullptr);
}

const char16_t* KxPlEmbeddedFont::GetFaceName() {
    if (loadedFaceName.GetLength() == 0) Load();
    // Callers get an empty string, not null, when nothing was loaded.
    return loadedFaceName.GetData() ? loadedFaceName.GetData() : u"";
}

void KxPlEmbeddedFont::Load() {
    KxPlFontLoader* loader = KxPlFontLoader::Get();
    if (loadedFaceName.GetLength() > 0) return;
    // LoadFont takes no bytes as an argument and finds them here. The pointer is cleared
    // afterwards so that the loader does not keep one into this node.
    loader->currentData = &data;
    loader->LoadFont(privileges, faceName, secondFaceName, &loadedFaceName);
    loader->currentData = nullptr;
}
