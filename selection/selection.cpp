/*
 * Holds an ordered list of links to selected occurrences and drops those that the scene is about
 * to destroy. While observing is on, adding, assigning, swapping or reading paths also puts
 * observers on the partitions above them; when one reports links about to be freed, the entries at
 * or below them are removed. Watching more partitions than the paths need costs only a search that
 * finds nothing. The list can hold null entries, read through an index table, so loops over it
 * test for null. Streams store the links as paths or table numbers.
 */
#include "selection/selection.h"

#include <algorithm>

#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "scene/path_identity.h"
#include "scene/path_index_table.h"
#include "scene/pointer_map.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_selection_component;

// Room reserved before reading, whatever count the data claims.
constexpr int32_t kPathReserve = 4096;

// Read states of a path that names no occurrence: none written, or none found.
bool NamesNoOccurrence(int32_t state) {
    return state == kKxOaPathStateNone || state == kKxOaPathStateNotFound;
}

int32_t ReadListedPath(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* table, KxOaPath* out) {
    return table ? table->ReadPathRefOrNone(&stream, out) : KxOaPathReadIdentityOrNone(out, root, &stream);
}

}  // namespace

// Hears from the partition of the selection's first path that links are about to be freed.
class KxOpSelectionPathLinkObserver : public KxOaPathLinkObserver {
public:
    explicit KxOpSelectionPathLinkObserver(KxOpSelection* selection)
        : KxOaPathLinkObserver(nullptr), m_selection(selection) {}
    void OnLinksDestroyed(KxOaInstanceLink* root) override { m_selection->RemoveLinksBelow(root); }

private:
    KxOpSelection* m_selection;
};

void KxOpSelection::Init() {
    if (!KxUComponent::Init(&g_selection_component, "KxOpSelection")) return;
    KxUError::Init();
    KxUString::Init();
    KxUWeakReferenceTarget::Init();
    KxOaPartition::Initialise();
}

// Ends what Init started, in reverse order and behind the same kind of check, so nested Init and
// Term calls stay balanced.
void KxOpSelection::Term() {
    if (!KxUComponent::Term(&g_selection_component)) return;
    KxOaPartition::Terminate();
    KxUWeakReferenceTarget::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxOpSelection::IsInitialised() {
    return g_selection_component.initCount;
}

// Copies the paths but no observers, since an observer reports to the one selection it was made
// for.
KxOpSelection::KxOpSelection(const KxOpSelection& other)
    : KxUWeakReferenceTarget(other), m_paths(other.m_paths) {}

KxOpSelection::~KxOpSelection() {
    EnableObserver(false);
}

// The observers are detached but kept, so WatchPartition can use them again.
void KxOpSelection::Clear() {
    m_paths.Resize(0);
    DetachObservers();
}

void KxOpSelection::Assign(const KxOpSelection& other) {
    // A source that does not observe has no partitions to borrow, so they have to be found from
    // the paths. Assigning a selection to itself only renews the watch.
    if (this == &other || !other.m_observing) {
        if (this != &other) m_paths.Assign(other.m_paths);
        AttachObservers();
        return;
    }
    m_paths.Assign(other.m_paths);
    if (!m_observing) return;
    // An observing selection watches every partition above its paths (and perhaps some of paths
    // it lost, which is harmless): its partitions stand in for a walk up from each path.
    for (int32_t i = 0; i < other.m_observers.GetLength(); ++i)
        if (KxOaPartition* partition = other.m_observers.GetAt(i)->GetPartition()) WatchPartition(partition);
}

// Exchanges the paths and leaves the observers where they are, because they point back at their
// own selection; both sides then watch for their new paths.
void KxOpSelection::Swap(KxOpSelection& other) {
    m_paths.Swap(other.m_paths);
    AttachObservers();
    other.AttachObservers();
}

void KxOpSelection::EnableObserver(bool on) {
    m_observing = on;
    if (on) {
        AttachObservers();
        return;
    }
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) delete m_observers.GetAt(i);
    m_observers.Resize(0);
}

bool KxOpSelection::IsWatching(const KxOaPartition* partition) const {
    // Idle observers hold a null partition and would match a null argument.
    if (!partition) return false;
    for (int32_t i = 0; i < m_observers.GetLength(); ++i)
        if (m_observers.GetAt(i)->GetPartition() == partition) return true;
    return false;
}

// Watches for the paths from index start on. Siblings in a row share the partitions above them, so
// a run of 1000 children of one parent costs one walk up; the rest are checked only for being
// partitions themselves.
void KxOpSelection::WatchFrom(int32_t start) {
    if (!m_observing) return;
    const KxOaInstanceLink* watchedParent = nullptr;
    for (int32_t i = start; i < m_paths.GetLength(); ++i) {
        KxOaInstanceLink* link = m_paths.GetAt(i);
        if (!link) continue;
        if (link->parent && link->parent == watchedParent) {
            if (link->node && link->node->IsPartition())
                WatchPartition(static_cast<KxOaPartition*>(link->node));
            continue;
        }
        Watch(link);
        watchedParent = link->parent;
    }
}

void KxOpSelection::Watch(KxOaInstanceLink* link) {
    // A container frees the links of a child partition it lets go of, so every partition on the
    // way up is watched, not only the one whose tree holds the path.
    for (KxOaInstanceLink* at = link; at; at = at->parent)
        if (at->node && at->node->IsPartition()) WatchPartition(static_cast<KxOaPartition*>(at->node));
}

// Takes an idle observer before making a new one, so repeated clearing and filling does not grow
// the list without need.
void KxOpSelection::WatchPartition(KxOaPartition* partition) {
    if (IsWatching(partition)) return;
    KxOpSelectionPathLinkObserver* observer = nullptr;
    for (int32_t i = 0; i < m_observers.GetLength() && !observer; ++i)
        if (!m_observers.GetAt(i)->GetPartition()) observer = m_observers.GetAt(i);
    if (!observer) {
        observer = new KxOpSelectionPathLinkObserver(this);
        m_observers.PushBack(observer);
    }
    observer->SetTarget(partition);
}

void KxOpSelection::DetachObservers() {
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) m_observers.GetAt(i)->SetTarget(nullptr);
}

void KxOpSelection::RemoveLinksBelow(const KxOaInstanceLink* root) {
    if (!root) return;
    // Runs backwards, so that erasing moves only entries already checked: erasing index 2 of 5
    // shifts 3 and 4.
    for (int32_t i = m_paths.GetLength() - 1; i >= 0; --i) {
        const KxOaInstanceLink* link = m_paths.GetAt(i);
        if (link && KxOaLinkIsAncestorOrSelf(root, link)) m_paths.EraseAt(i);
    }
}

// Changes shapes, not the list, which is why it can be const. A selected group is resolved to the
// leaves below it, and leaves without geometry are passed over.
void KxOpSelection::SetHighlighted(bool on) const {
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        if (!m_paths.GetAt(i)) continue;
        for (KxOaLeafIterator leaves(m_paths.GetAt(i)); leaves.current; leaves.Next()) {
            const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(leaves.current);
            if (!geometry) continue;
            for (int32_t s = 0; s < geometry->shapes.GetLength(); ++s)
                geometry->shapes.GetAt(s)->SetStyled(on);
        }
    }
}

void KxOpSelection::AddPath(KxOaInstanceLink* link, bool allowDuplicates) {
    if (!link || (!allowDuplicates && IsSelected(link))) return;
    m_paths.PushBack(link);
    if (m_observing) Watch(link);
}

void KxOpSelection::AddPaths(const KxUPtrVector<KxOaInstanceLink>& links, bool allowDuplicates) {
    if (&links == &m_paths) {
        // Copies the list first, since it would otherwise grow while being read: {A, B} becomes
        // {A, B, A, B}. Without duplicates there is nothing to add.
        if (allowDuplicates) AddPaths(KxUPtrVector<KxOaInstanceLink>(links.Begin(), links.End()), true);
        return;
    }
    const int32_t from = m_paths.GetLength();
    if (allowDuplicates || links.GetLength() < 2) {
        m_paths.Reserve(from + links.GetLength());
        for (int32_t i = 0; i < links.GetLength(); ++i) {
            KxOaInstanceLink* link = links.GetAt(i);
            if (link && (allowDuplicates || !IsSelected(link))) m_paths.PushBack(link);
        }
        WatchFrom(from);
        return;
    }
    // Many links at once: membership through a map instead of a scan per link.
    KxOaPointerMap<bool> present;
    present.Reserve(from + links.GetLength());
    bool inserted = false;
    for (int32_t i = 0; i < from; ++i)
        if (m_paths.GetAt(i)) present.Insert(m_paths.GetAt(i), &inserted);
    m_paths.Reserve(from + links.GetLength());
    for (int32_t i = 0; i < links.GetLength(); ++i) {
        KxOaInstanceLink* link = links.GetAt(i);
        if (!link) continue;
        // The flag tells whether the link was new to the map, which drops repeats within links as
        // well: {B, A, B} added to {A} gives {A, B}.
        present.Insert(link, &inserted);
        if (inserted) m_paths.PushBack(link);
    }
    WatchFrom(from);
}

// Removes one entry, so a path added twice stays selected. The observers are left as they are.
bool KxOpSelection::RemovePath(const KxOaInstanceLink* link) {
    const int32_t index = link ? m_paths.IndexOf(const_cast<KxOaInstanceLink*>(link)) : -1;
    if (index < 0) return false;
    m_paths.EraseAt(index);
    return true;
}

bool KxOpSelection::IsSelected(const KxOaInstanceLink* link) const {
    return link && m_paths.IndexOf(const_cast<KxOaInstanceLink*>(link)) >= 0;
}

bool KxOpSelection::Contains(const KxOaInstanceLink* link) const {
    if (!link) return false;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i)
        if (m_paths.GetAt(i) && KxOaLinkIsAncestorOrSelf(m_paths.GetAt(i), link)) return true;
    return false;
}

void KxOpSelection::ComputeBoundingBox(KxLBox3f* out, uint32_t flags) const {
    *out = KxLBox3f{{1, 1, 1}, {0, 0, 0}};
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        KxOaInstanceLink* link = m_paths.GetAt(i);
        if (!link) continue;
        KxLBox3f box;
        KxOaLinkComputeBoundingBox(link, &box, flags);
        if (KxLBox3fIsEmpty(&box)) continue;
        // The start value is inside out, low 1 and high 0, and has to be replaced, not extended:
        // with a box from 5 to 6, extending would give 1 to 6.
        if (KxLBox3fIsEmpty(out))
            *out = box;
        else
            KxLBox3fExtendByBox(out, &box);
    }
}

void KxOpSelection::FilterByAction(KxOpModelAction& action) {
    action.FilterLinks(&m_paths);
}

// Null entries are written too, so the number of references matches the count and ReadIndexed can
// put the nulls back.
void KxOpSelection::WriteIndexed(KxUWriteStream& stream, const KxOaPathIndexTable& table) const {
    stream.WriteInt32Value(m_paths.GetLength());
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) table.WriteNodeRef(&stream, m_paths.GetAt(i));
}

void KxOpSelection::ReadIndexed(KxUReadStream& stream, const KxOaPathIndexTable& table) {
    Clear();
    const int32_t count = stream.ReadCount();
    m_paths.Reserve(std::min(count, kPathReserve));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        const uint32_t number = stream.ReadUInt32();
        if (stream.error) break;
        if (number == KxOaPathIndexTable::kNone) {
            m_paths.PushBack(nullptr);
            continue;
        }
        // GetEntry takes a signed index, so 3000000000 would turn negative. Such a number is
        // skipped, as is one the table gives no link for, and the list then ends up shorter than
        // the count.
        if (number > uint32_t(INT32_MAX)) continue;
        int32_t state = 0;
        if (KxOaInstanceLink* link = table.GetEntry(int32_t(number), &state)) m_paths.PushBack(link);
    }
    AttachObservers();
}

void KxOpSelection::Write(KxUWriteStream& stream, bool useVersionMask, const KxOaPathDict* table) const {
    // The root for paths: the element context's scene root, else the stream context's partition.
    const KxOpElementWriteContext* context = stream.GetElementContext();
    const KxOaStreamContext* streamContext = KxOaStreamContext::Get(stream);
    const KxOaNode* root = context         ? context->sceneRoot
                           : streamContext ? static_cast<const KxOaNode*>(streamContext->partition)
                           : table         ? table->GetRootNode()
                                           : nullptr;
    const uint32_t flags = useVersionMask ? KxOaPathFlagMaskForStream(&stream) : kKxOaPathChildIndex;
    stream.WriteBoolWord(0);
    stream.WriteInt32Value(m_paths.GetLength());
    KxOaPath path;
    for (int32_t i = 0; i < m_paths.GetLength(); ++i) {
        KxOaInstanceLink* link = m_paths.GetAt(i);
        // The path is reused across the loop, so for a null link it still holds an earlier one;
        // the writers therefore get a null pointer instead.
        if (link) KxOaLinkGetNodePath(link, &path, root);
        if (table)
            table->WritePathRefOrNone(&stream, link ? &path : nullptr);
        else
            KxOaPathWriteIdentityOrNone(link ? &path : nullptr, &stream, flags);
    }
    // The length of the second list, of nodes, that Read expects after the paths; it is written as
    // empty.
    stream.WriteInt32Value(0);
}

// Replaces the selection with what the stream lists: paths to occurrences, then paths whose last
// node goes to AddNodeInstances. Entries of the first list that lead to no occurrence are left
// out, and so are repeats.
void KxOpSelection::Read(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* table) {
    m_paths.Resize(0);
    DetachObservers();
    stream.ReadBoolWord();
    const int32_t count = stream.ReadCount();
    m_paths.Reserve(std::min(count, kPathReserve));
    KxOaPointerMap<bool> present;
    KxOaPath path;
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        const int32_t state = ReadListedPath(stream, root, table, &path);
        if (stream.error || NamesNoOccurrence(state)) continue;
        KxOaInstanceLink* link = KxOaPathFindLink(path);
        // Reset in each round, or a null link would be added on the strength of the round before.
        bool inserted = false;
        if (link) present.Insert(link, &inserted);
        if (inserted) m_paths.PushBack(link);
    }
    const int32_t nodeCount = stream.error ? 0 : stream.ReadCount();
    for (int32_t i = 0; i < nodeCount && !stream.error; ++i) {
        const int32_t state = ReadListedPath(stream, root, table, &path);
        if (stream.error) break;
        // In this second list a path that does name an occurrence is an error and ends the read;
        // the entries read so far stay.
        if (!NamesNoOccurrence(state)) {
            stream.SetError(16);
            break;
        }
        if (!path.IsEmpty()) AddNodeInstances(path.GetLast());
    }
    AttachObservers();
}
