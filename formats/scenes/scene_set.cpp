/*
 * Keeps a file set's owned list of model references and moves it between memory and two stream
 * layouts. Write and Read handle the versioned body: the count, the references one after another,
 * then the set's own units and axis vectors, with version tests deciding which fields exist.
 * ReadLegacy handles the older layout, a form number followed by either one reference list or a
 * run of typed records. The remaining methods edit the list in place; since it holds raw pointers,
 * whatever drops a reference must also delete it.
 */
#include "formats/scenes/scene_set.h"

#include <algorithm>
#include <vector>

#include "formats/scenes/legacy_records.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_scene_set_component;

// Models' paths go into the stream's cross-reference table under this kind.
constexpr int32_t kModelPathKind = 2;
// A state word's bit that the older sets stored but that means nothing once read.
constexpr uint32_t kStaleStateBit = 0x4;
// The three bits together make 1 | 2 | 4 = 7, the mask a reference gets when its set has none
// stored.
constexpr int32_t kOlderOverrideMask =
    KxOpSceneRef::eOverrideUnits | KxOpSceneRef::eOverrideTransform | KxOpSceneRef::eOverrideAxes;

// Legacy record types of the sets before containers.
enum : uint32_t {
    eLegacyEnd = 0,
    eLegacyViewpoint = 1,
    eLegacyFormB = 4,
    eLegacyFormC = 18,
    eLegacyBadType = 999,  // from here on no type was ever written
};

void WriteVector(KxUWriteStream* stream, const KxLVec3f& v) {
    const double values[3] = {v.x, v.y, v.z};
    stream->WriteRealArray(values, 3);
}

// The array starts at zero, so values that a failed read does not deliver come out as 0 instead of
// being undefined.
void ReadVector(KxUReadStream* stream, KxLVec3f* v) {
    double values[3] = {};
    stream->ReadRealArray(values, 3);
    *v = {values[0], values[1], values[2]};
}

// The order of these calls is the file layout, and ReadReference must repeat it with the same
// version tests; a field added or moved on one side shifts everything after it. At version 70, for
// example, there is no sheet id, model GUID, state word, override mask or sort field, and the
// cache information is only its reference list, since 63 <= 70 < 72. At 72 it is written whole.
void WriteReference(KxUWriteStream* stream, const KxOpSceneRef& ref, int32_t version) {
    using Set = KxOpSceneSet;
    stream->WriteKxUString(ref.localPath);
    stream->WritePath(ref.path.GetData(), kModelPathKind);
    if (version >= Set::eSheetIdVersion) stream->WriteKxUString(ref.sheetId);
    if (version >= Set::eModelGuidVersion) {
        ref.modelGuid.Write(*stream);
        stream->WriteKxUString(ref.sheetName);
    }
    stream->WriteString8(ref.pluginName);
    if (version < Set::eStateWordsBelow) {
        // Two zeros stand in for the state words, whose values are not saved. They must still be
        // written, or a reader of these versions would take the next fields for them.
        stream->WriteKind12Word(0);
        stream->WriteKind12Word(0);
    }
    stream->WriteKind12Word(uint32_t(ref.value));
    // Below this version the flags are lost: a reference with only eOverrideTransform (2) comes
    // back with 7.
    if (version >= Set::eOverrideMaskVersion) stream->WriteKind12Word(uint32_t(ref.overrideFlags));
    stream->WriteRealArray(ref.transform.m, 9);
    const double translation[3] = {ref.translation.x, ref.translation.y, ref.translation.z};
    stream->WriteRealArray(translation, 3);
    if (version >= Set::eUnitsVersion) {
        stream->WriteKind11Word(uint32_t(ref.units));
        stream->WriteKind11Word(uint32_t(ref.secondWord));
        stream->WriteBoolWord(ref.flag ? 1 : 0);
    }
    if (version >= Set::eAxesVersion) {
        WriteVector(stream, ref.axes[0]);
        WriteVector(stream, ref.axes[1]);
    }
    if (version >= Set::eExtraVersion) {
        stream->WriteKind11Word(uint32_t(ref.sortFlag));
        stream->WriteString8(ref.sortLocale);
    }
    if (version >= Set::eCacheInfoVersion)
        ref.cacheInfo.Write(stream);
    else if (version >= Set::eOlderCacheReferences)
        ref.cacheInfo.WriteReferenceList(stream, version);
    if (version >= Set::eThirdAxisVersion) WriteVector(stream, ref.axes[2]);
    if (version >= Set::eReferenceGuidVersion) ref.sceneGuid.Write(*stream);
}

void ReadReference(KxUReadStream* stream, KxOpSceneRef* ref, int32_t version) {
    using Set = KxOpSceneSet;
    stream->ReadWideString(ref->localPath);
    KxUString stored;
    stream->ReadPath(ref->path, &stored);
    // A member this machine does not have keeps the path it was saved with: its miss names it.
    if (ref->path.GetLength() == 0) ref->path.Swap(stored);
    if (version >= Set::eSheetIdVersion) stream->ReadWideString(ref->sheetId);
    if (version >= Set::eModelGuidVersion) {
        ref->modelGuid.Read(*stream);
        stream->ReadWideString(ref->sheetName);
    }
    stream->ReadString(ref->pluginName);
    if (version < Set::eStateWordsBelow) {
        // Clearing bit 4 leaves the other bits alone: a stored 6 becomes 2 and a stored 3 stays 3.
        ref->stateWords[0] = int32_t(stream->ReadKind12Word() & ~kStaleStateBit);
        ref->stateWords[1] = int32_t(stream->ReadKind12Word() & ~kStaleStateBit);
    }
    ref->value = int32_t(stream->ReadKind12Word());
    ref->overrideFlags =
        version >= Set::eOverrideMaskVersion ? int32_t(stream->ReadKind12Word()) : kOlderOverrideMask;
    stream->ReadRealArray(ref->transform.m, 9);
    ReadVector(stream, &ref->translation);
    if (version >= Set::eUnitsVersion) {
        ref->units = int32_t(stream->ReadKind11Word());
        // The stored second word is read only to move past it; leaving the call out would make the
        // flag come from the wrong position.
        stream->ReadKind11Word();
        ref->flag = stream->ReadBoolWord() ? 1 : 0;
    }
    // Whatever the file says, a reference read is in its second state.
    ref->secondWord = 1;
    if (version >= Set::eAxesVersion) {
        ReadVector(stream, &ref->axes[0]);
        ReadVector(stream, &ref->axes[1]);
    }
    if (version >= Set::eExtraVersion) {
        ref->sortFlag = int32_t(stream->ReadKind11Word());
        stream->ReadString(ref->sortLocale);
    }
    // Versions 63 to 71 carry the reference list alone and 72 onwards the whole information; below
    // 63 nothing is read and the member keeps its default.
    if (version >= Set::eCacheInfoVersion)
        ref->cacheInfo.Read(stream);
    else if (version >= Set::eOlderCacheReferences)
        ref->cacheInfo.ReadReferenceList(stream, version);
    if (version >= Set::eThirdAxisVersion) ReadVector(stream, &ref->axes[2]);
    if (version >= Set::eReferenceGuidVersion) ref->sceneGuid.Read(*stream);
}

// The placement of the legacy forms: nine reals of the matrix, then three of the translation.
void ReadLegacyPlacement(KxUReadStream* stream, KxOpSceneRef* ref) {
    for (double& value : ref->transform.m) value = stream->ReadReal();
    ref->translation.x = stream->ReadReal();
    ref->translation.y = stream->ReadReal();
    ref->translation.z = stream->ReadReal();
}

// Forms A and B store names as multi-byte text, which is widened here; form C stores wide strings
// and does not come this way.
void ReadLegacyText(KxUReadStream* stream, KxUString* out) {
    KxUString8 text;
    stream->ReadString(text);
    KxUString::FromMultiByte(text.GetData(), out);
}

}  // namespace

// The modules this one relies on are started only when the component call returns true, and Term
// stops them in the reverse order under the same kind of test, so the two must be changed
// together.
void KxOpSceneSet::Init() {
    if (!KxUComponent::Init(&g_scene_set_component, "KxOpSceneSet")) return;
    KxUError::Init();
    KxUString::Init();
    KxOpSceneProps::Init();
}

void KxOpSceneSet::Term() {
    if (!KxUComponent::Term(&g_scene_set_component)) return;
    KxOpSceneProps::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxOpSceneSet::IsInitialised() {
    return g_scene_set_component.initCount;
}

KxOpSceneSet::~KxOpSceneSet() {
    DeleteReferences();
}

// The objects are deleted first and the list emptied after, so no pointer to a deleted reference
// stays behind and a second call finds nothing to do.
void KxOpSceneSet::DeleteReferences() {
    for (int32_t i = 0; i < references.GetLength(); ++i) delete references[i];
    references.Resize(0);
}

// Units, second word, axis vectors, file name and document GUID keep their values.
void KxOpSceneSet::Clear() {
    KxOpElementTable::Free(&elements);
    DeleteReferences();
}

void KxOpSceneSet::RemoveReference(int32_t index) {
    // An index outside the list is ignored. The delete comes before the erase, since the erase
    // removes the pointer needed for it.
    if (index < 0 || index >= references.GetLength()) return;
    delete references[index];
    references.EraseAt(index);
}

// Sorted by GUID with ties in list order, the first of each run of equal GUIDs is the one that
// keeps it.
void KxOpSceneSet::MakeReferenceGuidsUnique() {
    // Indexes are sorted instead of the references, so the list itself keeps its order.
    std::vector<int32_t> order(size_t(references.GetLength()));
    for (int32_t i = 0; i < references.GetLength(); ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return references[a]->sceneGuid.Less(references[b]->sceneGuid);
    });
    // New GUIDs are created only after all comparisons are done. With three equal GUIDs X, X, X,
    // renewing the second at once would make the third differ from its neighbour and keep X, so
    // that the first and third would still clash. Collected first, the second and third are both
    // renewed.
    std::vector<int32_t> renew;
    for (size_t i = 0; i < order.size(); ++i) {
        const KxUGuid& guid = references[order[i]]->sceneGuid;
        if (guid.IsNull() || (i > 0 && guid.Equals(references[order[i - 1]]->sceneGuid)))
            renew.push_back(order[i]);
    }
    for (int32_t index : renew) references[index]->sceneGuid.Create();
}

void KxOpSceneSet::RebaseAll(const char16_t* oldBase, const char16_t* newBase) {
    // A reference whose file is not found stays in the list with a null path, so count and indexes
    // do not change.
    for (int32_t i = 0; i < references.GetLength(); ++i) references[i]->Rebase(oldBase, newBase);
}

void KxOpSceneSet::SortReferences() {
    // Only pointers move: a pointer to a reference stays valid, but an index kept from before may
    // now mean another one. A null path counts as empty and so sorts first.
    std::sort(references.Begin(), references.End(), [](const KxOpSceneRef* a, const KxOpSceneRef* b) {
        return KxUWcsCompareNoCase(a->localPath.GetData() ? a->localPath.GetData() : u"",
                                   b->localPath.GetData() ? b->localPath.GetData() : u"") < 0;
    });
}

// Ownership goes with the list: after the call each set deletes the references that came from the
// other.
void KxOpSceneSet::Swap(KxOpSceneSet& other) {
    elements.Swap(other.elements);
    savedFileName.Swap(other.savedFileName);
    std::swap(documentGuid, other.documentGuid);
    references.Swap(other.references);
    std::swap(units, other.units);
    std::swap(secondWord, other.secondWord);
    for (int32_t i = 0; i < 3; ++i) std::swap(axes[i], other.axes[i]);
}

void KxOpSceneSet::Write(KxUWriteStream* stream) const {
    // Writing follows the stream's schemaVersion, whereas Read follows its dataVersion.
    const int32_t version = stream->schemaVersion;
    stream->WriteInt32Value(references.GetLength());
    for (int32_t i = 0; i < references.GetLength(); ++i) WriteReference(stream, *references[i], version);
    if (version >= eUnitsVersion) {
        stream->WriteKind11Word(uint32_t(units));
        stream->WriteKind11Word(uint32_t(secondWord));
    }
    if (version >= eAxesVersion) {
        WriteVector(stream, axes[0]);
        WriteVector(stream, axes[1]);
    }
    if (version >= eThirdAxisVersion) WriteVector(stream, axes[2]);
}

void KxOpSceneSet::Read(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    DeleteReferences();
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        auto* ref = new KxOpSceneRef;
        ReadReference(stream, ref, version);
        // A reference joins the list only once it was read whole. On an error the ones before it
        // stay, and the return comes before the set's units, second word and vectors are touched.
        if (stream->error) {
            delete ref;
            return;
        }
        references.PushBack(ref);
    }
    // Older versions lack some of these fields, so defaults are set first; otherwise values from
    // the set's earlier content would survive the read.
    units = 0;
    secondWord = 1;
    axes[0] = axes[1] = axes[2] = {0.0, 0.0, 0.0};
    if (version >= eUnitsVersion) {
        units = int32_t(stream->ReadKind11Word());
        // Here the stored word is kept, unlike the one in each reference, which is read and
        // replaced by 1.
        secondWord = int32_t(stream->ReadKind11Word());
    }
    if (version >= eAxesVersion) {
        ReadVector(stream, &axes[0]);
        ReadVector(stream, &axes[1]);
    }
    if (version >= eThirdAxisVersion) ReadVector(stream, &axes[2]);
}

// One reference list of a legacy set; a reference begun stays in the list when the stream fails
// inside it.
uint32_t KxOpSceneSet::ReadLegacyList(KxUReadStream* stream, int32_t form) {
    // Forms B and C replace the list, so when a stream holds several such records the last one
    // stands. Form A adds to what is there.
    if (form != 'A') DeleteReferences();
    const int32_t count = stream->ReadCount();
    if (stream->error) return 128;
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        auto* ref = new KxOpSceneRef;
        // The list owns the reference from here on, so no exit below has to delete it.
        references.PushBack(ref);
        if (form == 'C') {
            stream->ReadWideString(ref->localPath);
            stream->ReadWideString(ref->path);
            stream->ReadString(ref->pluginName);
            ref->stateWords[0] = int32_t(stream->ReadKind12Word() & ~kStaleStateBit);
            ref->stateWords[1] = int32_t(stream->ReadKind12Word() & ~kStaleStateBit);
            ref->value = int32_t(stream->ReadKind12Word());
        } else {
            ReadLegacyText(stream, &ref->localPath);
            ReadLegacyText(stream, &ref->path);
            stream->ReadString(ref->pluginName);
            if (form == 'A') {
                // Form A has a single yes/no word, giving 0 or 1, and a fixed second state of 1.
                // Its value stays 0, as in form B.
                ref->stateWords[0] = stream->ReadBoolWord() ? 1 : 0;
                ref->stateWords[1] = 1;
            } else {
                const uint32_t word = stream->ReadKind11Word();
                // Only 1 and 2 are kept, so a stored 3 becomes 0. The second state is fixed at 3,
                // and the yes/no word after it is read just to reach the placement.
                ref->stateWords[0] = word == 1 || word == 2 ? int32_t(word) : 0;
                ref->stateWords[1] = 3;
                stream->ReadBoolWord();
            }
        }
        ReadLegacyPlacement(stream, ref);
    }
    return stream->error ? 128 : 0;
}

uint32_t KxOpSceneSet::ReadLegacy(KxUReadStream* stream) {
    const int32_t form = stream->ReadInt32();
    if (stream->error) return 128;
    // Form 1 is one list and nothing more, so its result is final; forms 2 and 3 go on to the
    // typed records.
    if (form == 1) return ReadLegacyList(stream, 'A');
    if (form != 2 && form != 3) {
        // The stream's error is set by hand, because reading the number itself succeeded and
        // callers expect an error with every result other than 0.
        stream->SetError(16);
        return 512;
    }
    for (;;) {
        const uint32_t type = stream->ReadKind11Word();
        if (stream->error) return 128;
        if (type == eLegacyFormB || type == eLegacyFormC) {
            if (ReadLegacyList(stream, type == eLegacyFormB ? 'B' : 'C') != 0) return 128;
        } else if (type == eLegacyViewpoint) {
            // No result is tested here; a stream error inside the viewpoint shows in the check
            // after the next type word.
            KxOpLegacyRecords::ReadViewpoint(stream, this);
        } else if (!KxOpLegacyRecords::Read(stream, this,
                                            int32_t(std::min<uint32_t>(type, eLegacyBadType)))) {
            // The element records end with the end record, or fail the set.
            return stream->error ? 128 : 0;
        }
    }
}
