// Appearances: their setters, value equality, clone and record.
#include "graphics/appearance/appearance.h"

#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material.h"
#include "storage/object_stream.h"

// Zero until RegisterNodeType fills it in; GetType and GetClassType return whatever it holds at
// the time.
int32_t KxOglAppearance::s_type = 0;

namespace {

// The stream versions that first carry the asset, the fixed polygon-mode rule, the cached
// transparency answer and the asset in its JSON form.
constexpr int32_t kAssetVersion = 234;
constexpr int32_t kPolygonModeVersion = 405;
constexpr int32_t kTransparencyVersion = 436;

void SetBit(uint32_t* flags, uint32_t bit, bool on) {
    if (on) {
        *flags |= bit;
    } else {
        *flags &= ~bit;
    }
}

}  // namespace

KxOglDeviceCache::~KxOglDeviceCache() = default;

void KxOglAppearance::RegisterNodeType() {
    KxOglNode::RegisterType(&s_type, "KxOglAppearance", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglAppearance>, KxOglNode::ReadAdapter);
}

void KxOglAppearance::UnregisterNodeType() {
    KxOglNode::UnregisterType(&s_type);
}

// The pointers are tested rather than the flag bits: flags is public, and a bit cleared by hand
// leaves the reference still held.
KxOglAppearance::~KxOglAppearance() {
    if (material) KxOglNode::Release(material);
    if (asset) KxOglNode::Release(asset);
    delete deviceCache;
}

// The generic node comparison gets no for two distinct appearances even when their values match;
// callers that want value equality use IsEqual.
bool KxOglAppearance::IsEqualTo(const KxOglNode*) const {
    return false;
}

uint64_t KxOglAppearance::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType,
                                                 uint32_t usageFlags) const {
    uint64_t usage = 0;
    if ((flags & kHasMaterial) && material)
        usage += KxOglNode::AddMemoryUsage(material, visited, filterType, usageFlags);
    if ((flags & kHasAsset) && asset)
        usage += KxOglNode::AddMemoryUsage(asset, visited, filterType, usageFlags);
    return usage;
}

void KxOglAppearance::Write(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    // The word written announces the fields that follow. Bits the target version does not know are
    // cleared in this copy, so that a reader does not look for fields that are not there, while
    // the appearance itself stays unchanged.
    uint32_t stored = flags;
    if (version < kTransparencyVersion) stored &= ~kAssetTransparencyKnown;
    if (version < kAssetVersion) stored &= ~kHasAsset;
    stream->WriteKind12Word(stored);
    if (flags & kHasMaterial) KxOglNode::WriteTyped(stream, material);
    if (stored & kHasAsset) KxOglWriteAssetReference(stream, asset);
    if (stored & kAssetTransparencyKnown) stream->WriteBoolWord(uint32_t(assetTransparent));
    if (flags & kHasLighting) stream->WriteBoolWord(uint32_t(lighting));
    if (flags & kHasShadeModel) stream->WriteKind11Word(shadeModel);
    if (version >= kPolygonModeVersion) {
        if (flags & kHasPolygonMode) stream->WriteKind11Word(polygonMode);
    } else if (flags & kHasLighting) {
        stream->WriteKind11Word((flags & kHasPolygonMode) ? polygonMode : uint32_t(kFill));
    }
}

void KxOglAppearance::Read(KxUReadStream* stream) {
    // The old references are dropped before flags is overwritten and the asset pointer is set
    // directly below, or a reused appearance would leak its asset.
    SetMaterial(nullptr);
    SetAsset(nullptr);
    flags = stream->ReadKind12Word();
    if (flags & kHasMaterial) {
        // SetMaterial returns early when the bit is set and the pointer is unchanged. If the read
        // gives null while material is already null, a bit left set would survive without a
        // material; clearing it first lets SetMaterial decide.
        flags &= ~kHasMaterial;
        SetMaterial(static_cast<KxOglMaterial*>(KxOglNode::ReadTyped(stream, KxOglMaterial::GetClassType())));
    }
    if (flags & kHasAsset) {
        // Set directly: the stored transparency answer belongs to this asset.
        asset = KxOglReadAssetReference(stream);
        if (asset) {
            asset->AddRef();
        } else {
            // Only the asset's bit goes; a transparency word announced in the record is still read
            // below, which keeps the later fields in step.
            flags &= ~kHasAsset;
        }
    }
    if (flags & kAssetTransparencyKnown) assetTransparent = int32_t(stream->ReadBoolWord());
    if (flags & kHasLighting) lighting = int32_t(stream->ReadBoolWord());
    if (flags & kHasShadeModel) shadeModel = stream->ReadKind11Word();
    if (stream->dataVersion >= kPolygonModeVersion) {
        if (flags & kHasPolygonMode) polygonMode = stream->ReadKind11Word();
    } else if (flags & kHasLighting) {
        // The word is read whether or not the mode bit is set, since Write put it there for the
        // lighting bit; skipping it would shift whatever comes next in the stream.
        const uint32_t word = stream->ReadKind11Word();
        if (flags & kHasPolygonMode) polygonMode = word;
    } else if (flags & kHasPolygonMode) {
        polygonMode = kLine;
    }
}

KxOglAppearance* KxOglAppearance::Clone() const {
    KxOglAppearance* copy = new KxOglAppearance;
    // The copies start with no references, and the setters take the single one the new appearance
    // holds. The setters also set the matching bits, so a bit whose pointer is null in the source
    // is not passed on.
    if ((flags & kHasMaterial) && material) copy->SetMaterial(material->Clone());
    if ((flags & kHasAsset) && asset) {
        copy->SetAsset(asset->Clone());
        copy->flags &= ~kAssetTransparencyKnown;
    }
    const uint32_t copied = kAssetTransparencyKnown | kHasLighting | kHasShadeModel | kHasPolygonMode |
                            kIgnoreVertexColours | kHighlight;
    // This comes after SetAsset, which clears the transparency bit on a new asset; the source's
    // answer holds for the copied asset too and is put back here.
    copy->flags |= flags & copied;
    copy->assetTransparent = assetTransparent;
    copy->lighting = lighting;
    copy->shadeModel = shadeModel;
    copy->polygonMode = polygonMode;
    return copy;
}

void KxOglAppearance::SetMaterial(KxOglMaterial* newMaterial) {
    // The bit is part of the test so that setting the same material again after the bit was
    // cleared by hand still restores it.
    if ((flags & kHasMaterial) && newMaterial == material) return;
    // The new reference is taken before the old one is released. If both are the same object with
    // a count of 1, it goes to 2 and back to 1 instead of being deleted in between.
    if (newMaterial) newMaterial->AddRef();
    if (material) KxOglNode::Release(material);
    material = newMaterial;
    SetBit(&flags, kHasMaterial, newMaterial != nullptr);
}

void KxOglAppearance::SetAsset(KxOglJsonLustreAsset* newAsset) {
    if ((flags & kHasAsset) && newAsset == asset) return;
    if (newAsset) newAsset->AddRef();
    // The pointers are compared again because this point is also reached with the same asset when
    // its bit was clear; the cached answer is then still valid and stays.
    if (newAsset != asset) flags &= ~kAssetTransparencyKnown;
    if (asset) KxOglNode::Release(asset);
    asset = newAsset;
    SetBit(&flags, kHasAsset, newAsset != nullptr);
}

void KxOglAppearance::SetFlagBit4(bool on) {
    SetBit(&flags, kIgnoreVertexColours, on);
}

void KxOglAppearance::SetFlagBit7(bool on) {
    SetBit(&flags, kHighlight, on);
}

void KxOglAppearance::SetDeviceCache(KxOglDeviceCache* cache) {
    // Without this check, setting the current cache again would delete it and keep the dangling
    // pointer. Ownership of the argument passes to the appearance.
    if (cache == deviceCache) return;
    delete deviceCache;
    deviceCache = cache;
}

bool KxOglAppearance::IsEqual(const KxOglAppearance& other) const {
    // Past this line both sides have the same validity bits, so testing one side's flags is enough
    // for each field. The transparency bit is masked out because it only tells whether a derived
    // answer has been cached.
    if ((flags & ~kAssetTransparencyKnown) != (other.flags & ~kAssetTransparencyKnown)) return false;
    if (flags & kHasMaterial) {
        // The same pointer, null included, counts as equal without a deep comparison; null against
        // an object is a difference.
        if (material != other.material &&
            (!material || !other.material || !material->IsEqual(*other.material)))
            return false;
    }
    if (flags & kHasAsset) {
        if (asset != other.asset && (!asset || !other.asset || !KxOglNode::IsEqual(asset, other.asset)))
            return false;
    }
    if ((flags & kHasLighting) && lighting != other.lighting) return false;
    if ((flags & kHasShadeModel) && shadeModel != other.shadeModel) return false;
    if ((flags & kHasPolygonMode) && polygonMode != other.polygonMode) return false;
    return true;
}
