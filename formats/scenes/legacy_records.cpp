/*
 * Reads the numbered records of scene archives older than containers into document elements, and
 * helps tell such archives from containers. Read receives a type word the caller has already taken
 * from the stream and picks the helper for it; the value goes into an element that LegacyElement
 * finds or creates. While a class is down the record's bytes are still consumed, into a local or a
 * throw-away object, so that the next type word is found where it should be. Failures travel in
 * the stream's error field. NamedVersion works apart from the stream, opening the file by its path
 * for MayBeArchive and BeginFailure.
 */
#include "formats/scenes/legacy_records.h"

#include <cstdio>
#include <cstring>

#include "formats/native/zor_read_stream.h"
#include "formats/scenes/legacy_views.h"
#include "formats/scenes/scene.h"
#include "kernel/background_element.h"
#include "kernel/element.h"
#include "kernel/view_settings.h"
#include "runtime/sys_file.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"

namespace {

// The object stream's error of a header that names a later version (or no version it knows).
constexpr int32_t kArchiveNewer = 14;

constexpr int32_t kFixedClipPlane = 2;

// The list's element of a class, made when missing; null while the class is down.
template <typename Element>
Element* LegacyElement(KxOpElementList* elements) {
    // The class record supplies the table index, so it is needed before anything can be looked up.
    // An element of another type at that index fails the cast and comes back as null, which
    // callers treat like a class that is down.
    const KxOpElementClass* record = Element::GetClass();
    if (!elements || !record) return nullptr;
    return dynamic_cast<Element*>(KxOpElementTable::GetOrCreate(&elements->elements, record->index));
}

using ViewListReader = void (*)(KxUReadStream& stream, KxOpGroupItem* group);

// A view list into the root of the saved views.
void ReadSavedViews(KxUReadStream* stream, KxOpElementList* elements, ViewListReader read) {
    auto* element = LegacyElement<KxOpSavedViewsElement>(elements);
    if (!element) {
        KxOpFolderItem unused;
        read(*stream, &unused);
        return;
    }
    read(*stream, element->GetRoot());
    // The root's children were replaced without the element's part in it, so its index has to be
    // rebuilt. Read still returns true when this fails; the caller learns of it from
    // stream->error.
    if (!element->RebuildIndex()) stream->SetError(16);
}

// The frames of the animation being played.
void ReadCurrentAnimation(KxUReadStream* stream, KxOpElementList* elements) {
    auto* element = LegacyElement<KxOpCurrentAnimationElement>(elements);
    KxOpAnimView unused;
    KxOpLegacyViewList::ReadFrames(*stream, element ? &element->GetAnimation() : &unused);
}

// The element's item reads the record in the item's binary form, as the element reads its
// record; without the element a stand-in of the same kind reads it past.
template <typename Item>
void ReadOwnRecord(KxUReadStream* stream, Item* item) {
    Item unused;
    (item ? item : &unused)->ReadBinary(*stream, nullptr);
}

// A viewpoint value for an element that keeps one.
template <typename Element>
void ReadViewValue(KxUReadStream* stream, KxOpElementList* elements) {
    // Decoded into a local first: a record that breaks off neither changes the element's view nor
    // creates the element.
    KxOpAnonView value;
    value.Read(*stream);
    if (stream->error != 0) return;
    if (auto* element = LegacyElement<Element>(elements)) element->SetView(value);
}

void ReadCulling(KxUReadStream* stream, KxOpElementList* elements, int32_t type) {
    // Taken before the lookup, so the record is consumed even without an element. A record of type
    // 10 with 2.5 sets nearDistance to 2.5 and nearMode to 2; with 0 it sets both to 0.
    const double value = stream->ReadReal();
    auto* culling = LegacyElement<KxOpCullingElement>(elements);
    if (!culling) return;
    // A distance of 0 stood for the automatic placement of its clip plane.
    if (type == 9) {
        culling->threshold = value;
    } else if (type == 10) {
        culling->nearDistance = value;
        culling->nearMode = value != 0 ? kFixedClipPlane : 0;
    } else {
        culling->farDistance = value;
        culling->farMode = value != 0 ? kFixedClipPlane : 0;
    }
}

}  // namespace

void KxOpLegacyRecords::ReadViewpoint(KxUReadStream* stream, KxOpElementList* elements) {
    KxNvViewPoint viewpoint;
    viewpoint.ReadBinary(*stream, KxNvViewPoint::eAllParts);
    if (stream->error != 0) return;
    // Only the viewpoint part of the current view is assigned, whereas record 13 hands the element
    // a whole view value.
    if (auto* current = LegacyElement<KxOpCurrentViewElement>(elements))
        current->GetView().GetViewPoint() = viewpoint;
}

// True means that the type was recognised, not that its record was read without error, so check
// stream->error as well before taking the next type word.
bool KxOpLegacyRecords::Read(KxUReadStream* stream, KxOpElementList* elements, int32_t type) {
    switch (type) {
        case 5: {
            KxLVec3f colour;
            colour.x = stream->ReadReal();
            colour.y = stream->ReadReal();
            colour.z = stream->ReadReal();
            if (auto* background = LegacyElement<KxOpBackgroundElement>(elements))
                background->SetPlainColour(colour);
            return true;
        }
        case 6:
        case 7: {
            const double value = stream->ReadReal();
            if (auto* headlight = LegacyElement<KxOpHeadlightElement>(elements))
                (type == 7 ? headlight->ambient : headlight->intensity) = value;
            return true;
        }
        case 8: {
            const double value = stream->ReadReal();
            if (auto* speed = LegacyElement<KxOpSpeedElement>(elements)) speed->value = value;
            return true;
        }
        case 9:
        case 10:
        case 11:
            ReadCulling(stream, elements, type);
            return true;
        case 2:
            ReadSavedViews(stream, elements, &KxOpLegacyViewList::ReadViewPoints);
            return true;
        case 13:
            ReadViewValue<KxOpCurrentViewElement>(stream, elements);
            return true;
        case 14:
            ReadViewValue<KxOpPlanViewElement>(stream, elements);
            return true;
        case 15:
            ReadViewValue<KxOpSectionViewElement>(stream, elements);
            return true;
        case 16:
            ReadCurrentAnimation(stream, elements);
            return true;
        case 17:
            ReadSavedViews(stream, elements, &KxOpLegacyViewList::ReadViewsAndAnimations);
            return true;
        case 20: {
            auto* playing = LegacyElement<KxOpCurrentAnimationElement>(elements);
            ReadOwnRecord(stream, playing ? &playing->GetAnimation() : nullptr);
            return true;
        }
        case 21: {
            auto* views = LegacyElement<KxOpSavedViewsElement>(elements);
            ReadOwnRecord(stream, views ? views->GetRoot() : nullptr);
            if (views && !views->RebuildIndex()) stream->SetError(16);
            return true;
        }
        default:
            // False alone is no failure: type 998 returns it with the stream's error untouched,
            // while 999 also sets error 16.
            if (type >= 999) stream->SetError(16);
            return false;
    }
}

int64_t KxOpLegacyRecords::NamedVersion(const char16_t* path) {
    FILE* file = KxUSysFile::Open(path, 0, 3, 1, 0, 0, 0);
    if (!file) return -1;
    char line[128] = {};
    const size_t count = std::fread(line, 1, sizeof line - 1, file);
    KxUSysFile::Close(file);
    // Each pass skips spaces and takes one word, from start up to at, and the loop ends with the
    // first line. Only the first 127 bytes of the file are looked at.
    for (size_t at = 0; at < count && line[at] != '\n' && line[at] != '\r';) {
        while (at < count && line[at] == ' ') ++at;
        const size_t start = at;
        while (at < count && line[at] != ' ' && line[at] != '\n' && line[at] != '\r') ++at;
        const char* colon = static_cast<const char*>(std::memchr(line + start, ':', at - start));
        // Words without a colon, or with nothing after it, are passed over and the next word is
        // tried.
        if (!colon || colon + 1 >= line + at) continue;
        int64_t value = 0;
        const char* digit = colon + 1;
        // For "name:120" the value grows 1, 12, 120 and digit reaches the end of the word, so 120
        // is returned. "name:12x" stops short of the end and is passed over. The bound on value
        // prevents overflow: it stops "name:12345678" after seven digits, so that word does not
        // count either.
        for (; digit < line + at && *digit >= '0' && *digit <= '9' && value < 1000000; ++digit)
            value = value * 10 + (*digit - '0');
        if (digit == line + at && digit > colon + 1) return value;
    }
    return -1;
}

bool KxOpLegacyRecords::MayBeArchive(int32_t error, const char16_t* path) {
    // The file is opened only when the error is a different one, since the first test settles the
    // other case.
    return error == KxOpZorReadChunkStream::eErrorNotContainer || NamedVersion(path) >= 0;
}

uint32_t KxOpLegacyRecords::BeginFailure(int32_t streamError, const char16_t* path) {
    return streamError == kArchiveNewer && NamedVersion(path) >= kKxOaStreamVersion ? 512 : 128;
}
