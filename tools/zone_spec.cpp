/*
 * Holds a list of heap-allocated copies of zone references and a containment mode, and turns them
 * into the scene paths those zones hold. Copying and reading add through AddReference and empty
 * through DeleteReferences, so a stored pointer belongs to one spec. CollectPaths checks IsValid,
 * resolves the references against the document and gathers objects; SelectObjects passes its
 * result on to a selection. OnKeyChange keeps the stored paths in step when items are renamed or
 * moved.
 */
#include "tools/zone_spec.h"

#include "kernel/state.h"
#include "runtime/string.h"
#include "scene/path_set.h"
#include "selection/selection.h"
#include "storage/object_stream.h"
#include "tools/zone.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "views/saved_items_element.h"

KxOpZoneSpec::KxOpZoneSpec(const KxOpZoneSpec& other) : m_mode(other.m_mode) {
    for (int32_t i = 0; i < other.GetCount(); ++i) AddReference(*other.GetAt(i));
}

KxOpZoneSpec& KxOpZoneSpec::operator=(const KxOpZoneSpec& other) {
    // Without this test a self-assignment would delete the references it is about to copy.
    if (this == &other) return *this;
    DeleteReferences();
    for (int32_t i = 0; i < other.GetCount(); ++i) AddReference(*other.GetAt(i));
    m_mode = other.m_mode;
    return *this;
}

KxOpZoneSpec::~KxOpZoneSpec() {
    DeleteReferences();
}

void KxOpZoneSpec::DeleteReferences() {
    for (int32_t i = 0; i < m_references.GetLength(); ++i) delete m_references.GetAt(i);
    m_references.Resize(0);
}

void KxOpZoneSpec::AddReference(const KxOpElementItemPath& reference) {
    m_references.PushBack(new KxOpElementItemPath(reference));
}

void KxOpZoneSpec::RemoveAt(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    // The delete comes first because EraseAt drops the pointer, after which nothing could free the
    // reference.
    delete m_references.GetAt(index);
    m_references.EraseAt(index);
}

bool KxOpZoneSpec::IsValid() const {
    if (m_mode == eModeNone) return false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const KxOpElementItemPath* reference = GetAt(i);
        const char16_t* path = reference->GetPath();
        if (!KxUStrEqual(reference->GetKind(), KxOpZoneElement::kClassName) || !path || !*path) return false;
    }
    return true;
}

bool KxOpZoneSpec::CollectPaths(KxOpState* kernel, KxOaPathSet* out) const {
    // An empty list with a mode set is valid, so that call returns true and leaves out untouched.
    if (!kernel || !out || !IsValid()) return false;
    KxOaPartition* scene = kernel->GetScene();
    if (!scene) return false;
    KxOaPathSet found;
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* item = dynamic_cast<KxOpZoneItem*>(KxOpSavedItemsElement::ResolveItemPath(kernel, *GetAt(i)));
        if (!item || !item->GetZone()) continue;
        item->GetZone()->CollectObjects(scene, m_mode, &found);
        out->AddPaths(found.GetLinks());
    }
    return true;
}

bool KxOpZoneSpec::SelectObjects(KxOpState* kernel, KxOpSelection* selection) const {
    if (!selection) return false;
    KxOaPathSet paths;
    if (!CollectPaths(kernel, &paths)) return false;
    selection->AddPaths(paths.GetLinks());
    return true;
}

int32_t KxOpZoneSpec::IndexOfItem(KxOpState* kernel, const KxOpSavedItem* item) const {
    const KxOpElementClass* record = KxOpZoneElement::GetClass();
    if (!item || !record) return -1;
    KxOpElementItemPath path;
    KxOpSavedItemsElement::GetItemPath(KxOpZoneElement::Find(kernel), item, &path);
    // A path still without a kind means the live element did not supply one; the class record's
    // index is then tried instead.
    if (!path.GetKind()) KxOpSavedItemsElement::GetItemPath(record->index, item, &path);
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetAt(i)->Equals(path)) return i;
    return -1;
}

bool KxOpZoneSpec::Equals(const KxOpZoneSpec& other) const {
    if (m_mode != other.m_mode || GetCount() != other.GetCount()) return false;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (!GetAt(i)->Equals(*other.GetAt(i))) return false;
    return true;
}

void KxOpZoneSpec::Clear() {
    DeleteReferences();
    m_mode = eModeNone;
}

bool KxOpZoneSpec::OnKeyChange(const KxOpElementItemPath& oldPath, const KxOpElementItemPath& newPath) {
    bool changed = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        KxOpElementItemPath* reference = m_references.GetAt(i);
        // The rest is the text after the old path, or null when the reference lies elsewhere. With
        // "Storey" moved to "Level 1", "Storey\nRoom" becomes "Level 1\nRoom".
        const char16_t* rest = KxOpElementItemPath::MatchPrefix(*reference, oldPath);
        if (!rest) continue;
        KxUString moved;
        moved.Assign(newPath.GetPath());
        moved.Append(rest);
        // After the swap the old text sits in moved and goes with it at the end of the turn.
        reference->path.Swap(moved);
        changed = true;
    }
    return changed;
}

void KxOpZoneSpec::Write(KxUWriteStream& stream) const {
    stream.WriteInt32Value(GetCount());
    for (int32_t i = 0; i < GetCount(); ++i) GetAt(i)->Write(&stream);
    stream.WriteKind11Word(uint32_t(m_mode));
}

void KxOpZoneSpec::Read(KxUReadStream& stream) {
    Clear();
    const int32_t count = stream.ReadCount();
    // The error test bounds the loop: a huge stored count ends where the data ends, and memory
    // grows per reference read, not by the count.
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxOpElementItemPath reference;
        reference.Read(&stream);
        if (stream.error) break;
        AddReference(reference);
    }
    // Clear has set eModeNone, so a read that fails before the mode leaves a spec that IsValid
    // refuses, even if some references were kept.
    if (stream.error) return;
    m_mode = int32_t(stream.ReadKind11Word());
}
