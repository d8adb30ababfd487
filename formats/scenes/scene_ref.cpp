/*
 * Holds the copying, comparing and re-pointing of one model reference. A reference carries two
 * file names: Equals compares both, while Rebase changes only the path, leaving localPath as it
 * was saved. Rebase hands the path to the file resolver and passes the old and new names to the
 * cache information, so that its references follow the model.
 */
#include "formats/scenes/scene_ref.h"

#include "formats/native/file_resolver.h"

namespace {

// The strategies a model's path is resolved with after the set moved: all but the alias learnt
// from a fallback, and nothing downloaded or extracted.
constexpr int32_t kRebaseFlags = 0x8FF;

bool SameText(const char16_t* a, const char16_t* b) {
    return KxUWcsCompare(a ? a : u"", b ? b : u"") == 0;
}

bool SameVector(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

// The transform is set here because its declaration, unlike the plain numeric members, has no
// initial value.
KxOpSceneRef::KxOpSceneRef() {
    KxLMatrix3fSetIdentity(&transform);
}

KxOpSceneRef::KxOpSceneRef(const KxOpSceneRef& other)
    : modelGuid(other.modelGuid),
      value(other.value),
      transform(other.transform),
      translation(other.translation),
      transformResult(other.transformResult),
      cacheInfo(other.cacheInfo),
      units(other.units),
      secondWord(other.secondWord),
      flag(other.flag),
      sortFlag(other.sortFlag),
      overrideFlags(other.overrideFlags),
      sceneGuid(other.sceneGuid) {
    localPath.Assign(other.localPath.GetData());
    path.Assign(other.path.GetData());
    sheetId.Assign(other.sheetId.GetData());
    sheetName.Assign(other.sheetName.GetData());
    pluginName.Assign(other.pluginName.GetData());
    sortLocale.Assign(other.sortLocale.GetData());
    for (int32_t i = 0; i < 3; ++i) axes[i] = other.axes[i];
    stateWords[0] = other.stateWords[0];
    stateWords[1] = other.stateWords[1];
}

KxOpSceneRef::~KxOpSceneRef() = default;

// Model GUID, sheet name, transform result, sort fields, override flags and state words take no
// part, so two references that differ only there are equal. A null text equals an empty one.
bool KxOpSceneRef::Equals(const KxOpSceneRef& other) const {
    if (!SameText(localPath.GetData(), other.localPath.GetData()) ||
        !SameText(path.GetData(), other.path.GetData()) ||
        !SameText(sheetId.GetData(), other.sheetId.GetData()) ||
        KxUStrCompare(pluginName.GetData() ? pluginName.GetData() : "",
                      other.pluginName.GetData() ? other.pluginName.GetData() : "") != 0 ||
        value != other.value)
        return false;
    for (int32_t i = 0; i < 9; ++i) {
        if (!(transform.m[i] == other.transform.m[i])) return false;
    }
    if (!SameVector(translation, other.translation) || !cacheInfo.Equals(other.cacheInfo) ||
        units != other.units || secondWord != other.secondWord || flag != other.flag)
        return false;
    for (int32_t i = 0; i < 3; ++i) {
        if (!SameVector(axes[i], other.axes[i])) return false;
    }
    return sceneGuid.Equals(other.sceneGuid);
}

void KxOpSceneRef::Rebase(const char16_t* oldBase, const char16_t* newBase) {
    KxOpFileResolveRequest request;
    request.flags = kRebaseFlags;
    request.referenceFile.Assign(newBase);
    request.savedLocation.Assign(oldBase);
    request.makeLocal = 0;
    KxUString resolved;
    if (KxOpFileResolver::Resolve(&request, path.GetData(), &resolved, nullptr) != 0) {
        path.Assign(nullptr);
        return;
    }
    // This has to come before the swap: afterwards path would hold the new name and resolved the
    // old one, and the cache information would get them in reverse.
    cacheInfo.ResolveReferences(path.GetData(), resolved.GetData());
    path.Swap(resolved);
}
