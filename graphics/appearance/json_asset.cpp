// The JSON form of material assets, its texture records and its record.
#include "graphics/appearance/json_asset.h"

#include <new>

#include "graphics/appearance/asset_conversion.h"
#include "graphics/appearance/asset_paths.h"
#include "runtime/component.h"
#include "runtime/embedded_file.h"
#include "runtime/memory.h"
#include "runtime/sys_file.h"
#include "storage/local_file_protocol.h"
#include "storage/object_stream.h"

// Filled in by RegisterType during Init and handed to UnregisterType by Term, so the type is
// usable between those calls.
int32_t KxOglJsonLustreAsset::s_type = 0;

namespace {

KxUComponent g_json_asset_component;

// The first stream versions that carry the carried text, and the asset in its JSON form.
constexpr int32_t kAuxTextVersion = 447;
constexpr int32_t kJsonFormVersion = 443;

void CopyString(KxUString8* target, const KxUString8& source) {
    target->Assign(source.GetData());
}

}  // namespace

void* KxOglAssetTexture::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    // A plain operator new must not return null, since the constructor would then run on a null
    // address; failure is therefore reported by throwing.
    if (!block) throw std::bad_alloc();
    return block;
}

// The heap is told the block's size again, together with the same 1 that was passed to Alloc, so
// the two operators have to be changed together.
void KxOglAssetTexture::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOglAssetTexture::KxOglAssetTexture(const char* textureName, const char* texturePath,
                                     KxUEmbeddedFile* embedded) {
    name.Assign(textureName);
    path.Assign(texturePath);
    // SetFile releases whatever file holds, so file must already be null when a constructor gets
    // here.
    SetFile(embedded);
}

KxOglAssetTexture::~KxOglAssetTexture() {
    SetFile(nullptr);
}

void KxOglAssetTexture::Assign(const KxOglAssetTexture& other) {
    if (&other == this) return;
    CopyString(&name, other.name);
    CopyString(&path, other.path);
    // The embedded file is shared through its reference count and not duplicated, so a change to
    // it is seen by both records.
    SetFile(other.file);
}

KxOglAssetTexture* KxOglAssetTexture::Copy() const {
    KxOglAssetTexture* copy = new KxOglAssetTexture;
    copy->Assign(*this);
    return copy;
}

void KxOglAssetTexture::SetFile(KxUEmbeddedFile* embedded) {
    // The new file is referenced before the old one is released. If both are the same object and
    // this record holds its last reference, the other order would destroy it before it is stored
    // again.
    if (embedded) embedded->AddRef();
    if (file) file->Release();
    file = embedded;
}

void KxOglJsonLustreAsset::Init() {
    if (!KxUComponent::Init(&g_json_asset_component, "KxOglJsonLustreAsset")) return;
    KxUGuid::Init();
    // Local paths in assets are told apart through the file protocols.
    KxULocalFileProtocol::Init();
    // The node system has to be up before a type can be registered with it. Term undoes these
    // steps in reverse, taking the type out before the node system goes.
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxOglJsonLustreAsset", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglJsonLustreAsset>,
                            KxOglNode::ReadAdapter);
}

void KxOglJsonLustreAsset::Term() {
    if (!KxUComponent::Term(&g_json_asset_component)) return;
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
    KxULocalFileProtocol::Term();
    KxUGuid::Term();
}

int32_t KxOglJsonLustreAsset::IsInitialised() {
    return g_json_asset_component.initCount;
}

KxOglJsonLustreAsset::KxOglJsonLustreAsset(const char* jsonText,
                                           const KxUPtrVector<KxOglAssetTexture>& textureList) {
    text.Assign(jsonText);
    // Records are deep-copied by AddTexture, so the caller keeps its list and the records in it.
    for (int32_t i = 0; i < textureList.GetLength(); ++i) AddTexture(*textureList[i]);
}

KxOglJsonLustreAsset::~KxOglJsonLustreAsset() {
    ClearTextures();
}

// The list holds plain pointers that this asset owns. They are deleted first, and emptying the
// list then keeps the dead pointers from being reached again, which lets Read reuse the asset.
void KxOglJsonLustreAsset::ClearTextures() {
    for (int32_t i = 0; i < textures.GetLength(); ++i) delete textures[i];
    textures.Resize(0);
}

// The cast is unchecked, so the caller must pass a node of this same type. Equality rests on the
// two texts; the texture records take no part.
bool KxOglJsonLustreAsset::IsEqualTo(const KxOglNode* other) const {
    const KxOglJsonLustreAsset* asset = static_cast<const KxOglJsonLustreAsset*>(other);
    return KxUStrEqual(text.GetData(), asset->text.GetData()) &&
           KxUStrEqual(auxText.GetData(), asset->auxText.GetData());
}

uint64_t KxOglJsonLustreAsset::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    // Each text counts its characters and a terminator, and each texture a flat 24 bytes. A text
    // of 10 characters, an empty auxText and 2 textures give 11 + 1 + 48 + 4 = 64.
    return uint64_t(text.GetLength()) + 1 + uint64_t(auxText.GetLength()) + 1 +
           24 * uint64_t(textures.GetLength()) + 4;
}

// The order is text, auxText from its version on, the count, then per texture its name, a flag,
// and either the embedded file or the path. Read takes them in the same order, so a change on one
// side needs the same change on the other.
void KxOglJsonLustreAsset::Write(KxUWriteStream* stream) {
    stream->WriteString8(text);
    if (stream->schemaVersion >= kAuxTextVersion) stream->WriteString8(auxText);
    stream->WriteInt32Value(textures.GetLength());
    for (int32_t i = 0; i < textures.GetLength() && !stream->error; ++i) {
        const KxOglAssetTexture* record = textures[i];
        stream->WriteString8(record->name);
        stream->WriteBoolWord(record->file ? 1 : 0);
        if (record->file) {
            record->file->Write(stream);
            continue;
        }
        stream->WriteString8(record->path);
        KxUString wide;
        KxUString::FromUtf8(record->path.GetData(), -1, &wide);
        // Just those paths that name an existing local file are registered with the stream; the
        // path text itself has been written either way.
        if (KxOglAssetNamesLocalFile(wide.GetData()) && KxUSysFile::Exists(wide.GetData()))
            stream->RegisterPath(wide.GetData(), 2, nullptr);
    }
}

void KxOglJsonLustreAsset::Read(KxUReadStream* stream) {
    ClearTextures();
    stream->ReadString(text);
    // The text has just been replaced, so the GUID that went with the old one is dropped, as
    // SetText does too.
    cacheGuid.Clear();
    if (stream->dataVersion >= kAuxTextVersion) stream->ReadString(auxText);
    const int32_t count = stream->ReadCount();
    // The count comes from the stream, so the error is checked on each turn: a count larger than
    // the data ends the loop at the first failed read and does not run to its end.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOglAssetTexture* record = new KxOglAssetTexture;
        stream->ReadString(record->name);
        if (stream->ReadBoolWord()) {
            KxUEmbeddedFile* embedded = new KxUEmbeddedFile(nullptr);
            embedded->Read(stream);
            record->SetFile(embedded);
        } else {
            stream->ReadString(record->path);
            KxUString wide;
            KxUString::FromUtf8(record->path.GetData(), -1, &wide);
            // The stored path is rewritten only when the stream maps it to another; otherwise it
            // stays as it was read.
            if (stream->RemapPath(wide)) KxUString8::FromWideUtf8(wide.GetData(), &record->path, true);
        }
        // A half-read record is not yet in the list and must be deleted here. Records completed
        // earlier stay, so after an error the asset may hold part of its textures.
        if (stream->error) {
            delete record;
            break;
        }
        textures.PushBack(record);
    }
}

KxOglJsonLustreAsset* KxOglJsonLustreAsset::Clone() const {
    KxOglJsonLustreAsset* copy = new KxOglJsonLustreAsset(text.GetData(), textures);
    // The constructor takes the text and the textures but not auxText, which is therefore copied
    // separately.
    CopyString(&copy->auxText, auxText);
    return copy;
}

const KxOglAssetTexture* KxOglJsonLustreAsset::FindTexture(const char* textureName) const {
    for (int32_t i = 0; i < textures.GetLength(); ++i) {
        // The first match wins. AddTexture does not look for duplicates, so a later record of the
        // same name stays hidden behind the earlier one.
        if (KxUStrEqual(textures[i]->name.GetData(), textureName)) return textures[i];
    }
    return nullptr;
}

KxOglAssetTexture* KxOglJsonLustreAsset::FindTexture(const char* textureName) {
    // Shares the const search; casting const away is allowed because this overload was called on a
    // non-const asset.
    return const_cast<KxOglAssetTexture*>(
        static_cast<const KxOglJsonLustreAsset*>(this)->FindTexture(textureName));
}

bool KxOglJsonLustreAsset::GetTexturePath(const char* textureName, KxUString8* out) const {
    const KxOglAssetTexture* record = FindTexture(textureName);
    if (!record) return false;
    // An embedded file takes precedence over the record's path, and its local path is converted to
    // UTF-8. When no record has the name, out is left unchanged.
    if (record->file) {
        KxUString8::FromWideUtf8(record->file->GetLocalPath(), out, true);
    } else {
        CopyString(out, record->path);
    }
    return true;
}

void KxOglJsonLustreAsset::SetText(const char* jsonText) {
    text.Assign(jsonText);
    cacheGuid.Clear();
}

void KxOglJsonLustreAsset::AddTexture(const KxOglAssetTexture& record) {
    textures.PushBack(record.Copy());
}

void KxOglJsonLustreAsset::ReplaceTexture(KxOglAssetTexture* target, const KxOglAssetTexture& record) {
    // The record is overwritten in place, so pointers to it and its position in the list stay
    // valid.
    target->Assign(record);
}

KxOglJsonLustreAsset* KxOglReadAssetReference(KxUReadStream* stream) {
    // Streams from version 443 on hold the asset as a typed node; older ones go through the
    // conversion. The writer below switches at the same version, which keeps both directions in
    // step.
    if (stream->dataVersion >= kJsonFormVersion)
        return static_cast<KxOglJsonLustreAsset*>(
            KxOglNode::ReadTyped(stream, KxOglJsonLustreAsset::GetClassType()));
    return KxOglReadConvertedAsset(stream);
}

void KxOglWriteAssetReference(KxUWriteStream* stream, KxOglJsonLustreAsset* asset) {
    if (stream->schemaVersion >= kJsonFormVersion) {
        KxOglNode::WriteTyped(stream, asset);
        return;
    }
    KxOglWriteConvertedAsset(stream, asset);
}
