/*
 * Gives the links of an instance tree small numbers, so that a stream can refer to a link by
 * number. In table mode links are registered first, Write then numbers them in pre-order and
 * stores their paths, and only after that can references be written; Read fits those paths into
 * the tree under m_root and fills m_entries and m_states for later lookups. In complete mode
 * NumberAll and CollectAll walk the whole tree instead and store no table, so both sides need the
 * same tree and the same walk order. m_complete tells the reference methods which mode holds, and
 * it must agree between writing and reading.
 */
#include "scene/path_index_table.h"

#include <algorithm>

#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/node_tally.h"
#include "scene/path.h"
#include "scene/path_fit.h"
#include "storage/object_stream.h"

namespace {

// Siblings were collected last first by readers before this version.
constexpr int32_t kPathIndexTableSiblingOrderVersion = 37;
constexpr int32_t kPathIndexTableFitLevels = 32;
constexpr int32_t kPathIndexTableReserve = 1000;

uintptr_t PathIndexTableKey(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Goes through 32 unsigned bits, so -1 is held as 0xFFFFFFFF whatever the pointer size; FindNumber
// reverses the same steps and gets -1 back.
void* PathIndexTableNumber(int32_t number) {
    return reinterpret_cast<void*>(uintptr_t(uint32_t(number)));
}

void* PathIndexTableParentOf(void* link) {
    return static_cast<KxOaInstanceLink*>(link)->parent;
}

// Pre-order from root with an explicit stack, so that no depth of tree exhausts the call stack.
template <typename Visit>
void PathIndexTableWalk(KxOaInstanceLink* root, bool reversed, Visit visit) {
    if (!root) return;
    if (!reversed) {
        for (KxOaLinkIterator it(root); it.current; it.Next()) visit(it.current);
        return;
    }
    // Children pushed in sibling order come off the stack last first, each with its subtree.
    KxUPtrVector<KxOaInstanceLink> pending;
    // For a root R with children A (child A1) and B this visits R, B, A, A1, where the forward
    // walk gives R, A, A1, B.
    pending.PushBack(root);
    while (!pending.IsEmpty()) {
        KxOaInstanceLink* link = pending.GetAt(pending.GetLength() - 1);
        // The link must leave the stack before its children go on, as Resize drops whatever is
        // last.
        pending.Resize(pending.GetLength() - 1);
        visit(link);
        for (KxOaInstanceLink* child = link->firstChild; child; child = child->nextSibling)
            pending.PushBack(child);
    }
}

}  // namespace

// The root gets 0 and the rest follow in visiting order, so a number equals the position the same
// link has in the matching KxOaLinkCollect list.
void KxOaLinkNumberPreOrder(KxOaInstanceLink* root, KxUDict* numbers, bool reversed) {
    int32_t next = 0;
    PathIndexTableWalk(root, reversed, [numbers, &next](KxOaInstanceLink* link) {
        numbers->AddInt(PathIndexTableKey(link), PathIndexTableNumber(next++));
    });
}

void KxOaLinkCollectPreOrder(KxOaInstanceLink* root, KxUPtrVector<KxOaInstanceLink>* out) {
    PathIndexTableWalk(root, false, [out](KxOaInstanceLink* link) { out->PushBack(link); });
}

void KxOaLinkCollectPreOrderReversed(KxOaInstanceLink* root, KxUPtrVector<KxOaInstanceLink>* out) {
    PathIndexTableWalk(root, true, [out](KxOaInstanceLink* link) { out->PushBack(link); });
}

// Leaves m_root alone, so that SetPartition and Reset can decide on the root themselves.
void KxOaPathIndexTable::Empty() {
    m_numbers.Clear();
    m_entries.Resize(0);
    m_states.Resize(0);
}

void KxOaPathIndexTable::SetPartition(KxOaInstanceLink* root) {
    // Setting the same root again keeps all registrations and entries. Another root drops them,
    // because numbers have a meaning only within one tree.
    if (root == m_root) return;
    Empty();
    m_root = root;
}

void KxOaPathIndexTable::Reset() {
    Empty();
    m_root = nullptr;
}

// Writes nothing to the stream, only asks its version. The order has to be the one CollectAll will
// use for that version, or each number would name a different link on reading.
void KxOaPathIndexTable::NumberAll(const KxUWriteStream* stream) {
    m_complete = 1;
    m_numbers.Clear();
    KxOaLinkNumberPreOrder(m_root, &m_numbers, stream->schemaVersion < kPathIndexTableSiblingOrderVersion);
}

// m_states stays empty here: in complete mode StateOf judges by the entry range alone.
void KxOaPathIndexTable::CollectAll(const KxUReadStream* stream) {
    m_complete = 1;
    m_entries.Resize(0);
    m_states.Resize(0);
    if (stream->dataVersion < kPathIndexTableSiblingOrderVersion) {
        KxOaLinkCollectPreOrderReversed(m_root, &m_entries);
    } else {
        KxOaLinkCollectPreOrder(m_root, &m_entries);
    }
}

// Enters the link and its parents up to the root, which keeps the rule that a registered link has
// registered ancestors. Write depends on it to reach the link from above. The 0 is a placeholder
// until Write gives the real numbers.
void KxOaPathIndexTable::RegisterLink(KxOaInstanceLink* link) {
    if (!link) return;
    // Without a root set, the first link registered decides it. This has to come before the climb,
    // which stops at m_root.
    if (!m_root) m_root = KxOaLinkGetRoot(link);
    for (; link; link = link->parent) {
        // A link found here brought its ancestors in earlier, so a branch shared by many links is
        // climbed once.
        if (m_numbers.FindIntSlot(PathIndexTableKey(link))) return;
        m_numbers.AddInt(PathIndexTableKey(link), PathIndexTableNumber(0));
        if (link == m_root) return;
    }
}

void KxOaPathIndexTable::RegisterLinks(const KxUPtrVector<KxOaInstanceLink>& links) {
    for (int32_t i = 0; i < links.GetLength(); ++i) RegisterLink(links.GetAt(i));
}

// A path without a link registers nothing, as RegisterLink ignores null; WritePathRef later
// reports such a path as error 16.
void KxOaPathIndexTable::RegisterPath(const KxOaPath& path) {
    RegisterLink(KxOaPathFindLink(path));
}

// Takes every instance of the node, because WriteNodeByLinks in table mode writes a number for
// each and fails on one that has none.
void KxOaPathIndexTable::RegisterNode(KxOaNode* node) {
    for (KxOaInstanceLink* link = node ? node->GetFirstLink() : nullptr; link; link = link->nextInstance)
        RegisterLink(link);
}

// The keys are link addresses, cast back to pointers; the values are not used.
void KxOaPathIndexTable::RegisterLinkKeys(const KxUDict& dict) {
    for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it))
        RegisterLink(reinterpret_cast<KxOaInstanceLink*>(it->Key()));
}

void KxOaPathIndexTable::RegisterNodeKeys(const KxUDict& dict) {
    for (KxUDictIter* it = KxUDictIter::BeginMem(dict); it; KxUDictIter::NextMem(it))
        RegisterNode(reinterpret_cast<KxOaNode*>(it->Key()));
}

// Skipping an unregistered sibling skips its whole subtree. Nothing is lost by that, since a
// registered link below it would have registered it too.
KxOaInstanceLink* KxOaPathIndexTable::FirstRegisteredFrom(KxOaInstanceLink* link) const {
    while (link && !m_numbers.FindIntSlot(PathIndexTableKey(link))) link = link->nextSibling;
    return link;
}

// Stores the registered part of the tree as one record per link below the root, in pre-order, and
// numbers the links along the way. With root R, children A (child A1) and B, and all registered,
// the numbers are R 0, A 1, A1 2, B 3 and the record depths are 1, -2, -1, closed by 0.
void KxOaPathIndexTable::Write(KxUWriteStream* stream, uint32_t flags) {
    m_complete = 0;
    if (m_numbers.IsEmpty()) {
        stream->WriteKind11Word(kNoLinks);
        return;
    }
    // The root keeps the number 0 it already has, so references to it work without any records.
    if (m_numbers.Count() == 1 && m_root && m_numbers.FindIntSlot(PathIndexTableKey(m_root))) {
        stream->WriteKind11Word(kRootOnly);
        return;
    }
    stream->WriteKind11Word(kEntries);
    flags &= KxOaPathFlagMaskForStream(stream);
    KxOaPathFit::WriteStreamFlags(stream, flags);
    // Links the walk below does not reach (outside the root's tree) keep no number, so that a
    // reference to one is refused rather than read back as the root.
    for (KxUDictIter* it = KxUDictIter::BeginMem(m_numbers); it; KxUDictIter::NextMem(it))
        *it->ValueSlot() = PathIndexTableNumber(-1);
    if (void** root = m_root ? m_numbers.FindIntSlot(PathIndexTableKey(m_root)) : nullptr)
        *root = PathIndexTableNumber(0);
    KxOaInstanceLink* current = FirstRegisteredFrom(m_root ? m_root->firstChild : nullptr);
    // Something is registered, but nothing directly under the root, so there is no record to start
    // from.
    if (!current) {
        stream->SetError(16);
        return;
    }
    int32_t next = 1;
    m_numbers.AddInt(PathIndexTableKey(current), PathIndexTableNumber(next++));
    KxOaPathFit fit;
    KxOaPath path;
    path.Append(m_root->node);
    KxUPtrVector<KxOaInstanceLink> parents;
    KxUIntVector hints;  // per depth: where the next child index search starts
    hints.PushBack(0);
    // At the top of each round path holds the nodes from the root to the parent of current, and
    // hints has one element more than parents, its last serving the children of that parent.
    while (current) {
        KxOaInstanceLink* child = FirstRegisteredFrom(current->firstChild);
        // Numbered before any sibling of current, which is what makes the order pre-order.
        if (child) m_numbers.AddInt(PathIndexTableKey(child), PathIndexTableNumber(next++));
        const int32_t depth = path.GetLength();
        // The sign tells the reader whether the path goes on below this link or ends here. The
        // root is always in path, so the depth is at least 1 and 0 stays free as the end mark.
        stream->WriteInt32Value(child ? depth : -depth);
        fit.WriteEntry(stream, flags, path.GetLast(), current->node, &hints[hints.GetLength() - 1]);
        path.Append(current->node);
        if (child) {
            parents.PushBack(current);
            hints.PushBack(0);
            current = child;
            continue;
        }
        // Boxes are written once per leaf and cover the whole path, so this comes before the leaf
        // is taken off.
        fit.WriteBoxes(stream, flags, path);
        path.SetLength(path.GetLength() - 1);
        // Climbs until a link on the way up has another registered sibling. Parents, hints and
        // path shrink together, or the next record would carry a wrong depth or search hint. The
        // root is never in parents, so an empty list means the tree is done.
        for (;;) {
            KxOaInstanceLink* sibling = FirstRegisteredFrom(current->nextSibling);
            if (sibling) {
                m_numbers.AddInt(PathIndexTableKey(sibling), PathIndexTableNumber(next++));
                current = sibling;
                break;
            }
            if (parents.IsEmpty()) {
                current = nullptr;
                break;
            }
            current = parents.GetAt(parents.GetLength() - 1);
            parents.Resize(parents.GetLength() - 1);
            hints.Resize(hints.GetLength() - 1);
            path.SetLength(path.GetLength() - 1);
        }
    }
    stream->WriteInt32Value(0);
}

void KxOaPathIndexTable::Read(KxUReadStream* stream) {
    m_complete = 0;
    m_entries.Resize(0);
    m_states.Resize(0);
    const uint32_t mode = stream->ReadKind11Word();
    if (stream->error) return;
    if (mode == kNoLinks || mode == kRootOnly) {
        // Both short modes still fill entry 0, so a reference to 0 gives the root or null with a
        // fitting state.
        m_entries.PushBack(mode == kRootOnly ? m_root : nullptr);
        m_states.PushBack(mode == kRootOnly ? kKxOaPathStateExact : kKxOaPathStateNone);
        return;
    }
    if (mode != kEntries) {
        stream->SetError(16);
        return;
    }
    KxOaPathFit fit(m_root, 2, stream->dataVersion, kPathIndexTableFitLevels);
    KxOaPathFitRecorder recorder(&m_entries, &m_states, PathIndexTableParentOf);
    fit.ReadStreamFlags(stream);
    // False means a depth that cannot be right. A plain stream error returns true, and entry 0 is
    // still filled below.
    if (!ReadRecords(stream, &fit, &recorder)) return;
    if (m_entries.IsEmpty()) {
        m_entries.PushBack(nullptr);
        m_states.PushBack(kKxOaPathStateExact);
    }
    // Entry 0 is the root by definition, whatever the records led to; the entry is added first if
    // no path gave a result.
    m_entries[0] = m_root;
    m_states[0] = kKxOaPathStateExact;
}

// Rebuilds each path from the levels it shares with the one before. For depths 1, -2, -1 the first
// record adds A, the second adds A1 and fits R-A-A1, and the third cuts back to R, adds B and fits
// R-B.
bool KxOaPathIndexTable::ReadRecords(KxUReadStream* stream, KxOaPathFit* fit, KxOaPathFitRecorder* recorder) {
    for (;;) {
        const int32_t depth = stream->ReadInt32();
        if (stream->error || depth == 0) return true;
        // The magnitude in 64 bits: -2^31 has none in 32.
        const int64_t levels = depth < 0 ? -int64_t(depth) : int64_t(depth);
        // A record can hang only below a level that is present: after depth 1 a depth of 2 is
        // fine, but 3 would leave a gap.
        if (levels > fit->GetLevelCount()) {
            stream->SetError(16);
            return false;
        }
        fit->TruncateLevels(int32_t(levels));
        fit->ReadEntry(stream);
        if (depth > 0) continue;
        fit->ReadBoxes(stream);
        // A path cut short is not fitted: what its entry or boxes lack would be read as zeros.
        if (stream->error) return true;
        FitPath(fit, recorder);
    }
}

// Fits the loaded path in up to three passes: the full search, a plain descent for the levels
// above a leaf found by box or GUID, and a GUID lookup for levels still without a link. The first
// result must be recorded before the second pass, which asks StateOf whether the parent level has
// one.
void KxOaPathIndexTable::FitPath(KxOaPathFit* fit, KxOaPathFitRecorder* recorder) {
    int32_t state = kKxOaPathStateNotFound;
    KxOaInstanceLink* link = fit->Next(&state);
    if (state != kKxOaPathStateNotFound)
        RecordResult(recorder, *fit, link, state, fit->GetBestPath().GetLength());
    const int32_t levels = fit->GetLevelCount();
    // A leaf found by box or GUID records itself alone: a plain descent gives its parents.
    if ((state == kKxOaPathStateBox || state == kKxOaPathStateGuid) && levels > 2 &&
        StateOf(fit->GetLevel(levels - 2).writeIndex) == kKxOaPathStateNotFound) {
        fit->SetBoxSearch(false);
        fit->SetGuidResolution(false);
        int32_t again = kKxOaPathStateNotFound;
        KxOaInstanceLink* parent = fit->Next(&again);
        // The same fit serves the following paths, so both searches have to be on again.
        fit->SetBoxSearch(true);
        fit->SetGuidResolution(true);
        // Only the levels above: the leaf keeps what the stronger search found for it.
        const int32_t length = fit->GetBestPath().GetLength();
        // With 4 levels and a best path of 4 this gives 3, and the link moves up one step to
        // match; a best path of 2 stays at 2 with no step.
        const int32_t above = std::min(length, levels - 1);
        if (again != kKxOaPathStateNotFound)
            RecordResult(recorder, *fit, KxOaLinkGetAncestor(parent, length - above), again, above);
    }
    // Only a map that carries GUIDs can resolve a level by one.
    if (state == kKxOaPathStateExact || levels < 3 || !(fit->GetPathFlags() & kKxOaPathGuid)) return;
    // Runs from the parent of the leaf up to level 1, leaving out leaf and root: 4 levels try 2,
    // then 1. Levels that already have a link keep it.
    for (int32_t i = levels - 2; i >= 1; --i) {
        const int32_t number = fit->GetLevel(i).writeIndex;
        if (number < m_entries.GetLength() && m_entries.GetAt(number)) continue;
        int32_t found = kKxOaPathStateNotFound;
        KxOaInstanceLink* resolved = fit->ResolveLevel(i, &found);
        if (found != kKxOaPathStateNotFound) RecordResult(recorder, *fit, resolved, found, i + 1);
    }
}

void KxOaPathIndexTable::RecordResult(KxOaPathFitRecorder* recorder, const KxOaPathFit& fit,
                                      KxOaInstanceLink* link, int32_t state, int32_t levels) {
    recorder->Record(fit, link, state, levels);
}

int32_t KxOaPathIndexTable::StateOf(int32_t number) const {
    if (m_complete)
        return number >= 0 && number < m_entries.GetLength() ? kKxOaPathStateExact : kKxOaPathStateNotFound;
    return number >= 0 && number < m_states.GetLength() ? m_states.GetAt(number) : kKxOaPathStateNotFound;
}

// Gives -1 for null, for a link never registered and for one that Write could not reach, so
// callers need a single test.
int32_t KxOaPathIndexTable::FindNumber(const KxOaInstanceLink* link) const {
    void* value = nullptr;
    if (!link || !m_numbers.FindInt(PathIndexTableKey(link), &value)) return -1;
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(value)));
}

void KxOaPathIndexTable::WriteNodeRef(KxUWriteStream* stream, KxOaInstanceLink* link) const {
    if (!link) {
        stream->WriteUInt32(kNone);
        return;
    }
    const int32_t number = FindNumber(link);
    if (number < 0) {
        stream->SetError(16);
        return;
    }
    stream->WriteUInt32(uint32_t(number));
}

void KxOaPathIndexTable::WritePathRef(KxUWriteStream* stream, const KxOaPath& path) const {
    KxOaInstanceLink* link = KxOaPathFindLink(path);
    // Checked here because WriteNodeRef takes null as a valid "none"; a path that leads nowhere
    // would otherwise be stored as one.
    if (!link) {
        stream->SetError(16);
        return;
    }
    WriteNodeRef(stream, link);
}

// A null link still takes its place in the list as kNone, so the count holds for the reader.
void KxOaPathIndexTable::WriteNodeRefs(KxUWriteStream* stream,
                                       const KxUPtrVector<KxOaInstanceLink>& links) const {
    stream->WriteInt32Value(links.GetLength());
    for (int32_t i = 0; i < links.GetLength(); ++i) WriteNodeRef(stream, links.GetAt(i));
}

// Complete mode needs only the first instance. Table mode lists all instances up to kNone, so that
// the node can still be found when some of them no longer fit.
void KxOaPathIndexTable::WriteNodeByLinks(KxUWriteStream* stream, KxOaNode* node) const {
    KxOaInstanceLink* first = node ? node->GetFirstLink() : nullptr;
    if (!first) {
        stream->SetError(16);
        return;
    }
    if (m_complete) {
        WriteNodeRef(stream, first);
        return;
    }
    for (KxOaInstanceLink* link = first; link; link = link->nextInstance) {
        const int32_t number = FindNumber(link);
        if (number < 0) {
            stream->SetError(16);
            continue;
        }
        stream->WriteUInt32(uint32_t(number));
    }
    stream->WriteUInt32(kNone);
}

KxOaInstanceLink* KxOaPathIndexTable::Resolve(KxUReadStream* stream, uint32_t number, int32_t* state) const {
    if (number == kNone) {
        *state = kKxOaPathStateNone;
        return nullptr;
    }
    if (number >= uint32_t(m_entries.GetLength())) {
        // A complete table covers the whole tree, so a number past its end is a stream error. In a
        // fitted table it may just be a path that found no match, and reading goes on.
        if (m_complete) stream->SetError(16);
        *state = kKxOaPathStateNotFound;
        return nullptr;
    }
    *state = StateOf(int32_t(number));
    return m_entries.GetAt(int32_t(number));
}

KxOaInstanceLink* KxOaPathIndexTable::ReadLinkRefState(KxUReadStream* stream, uint32_t flags,
                                                       int32_t* state) const {
    const uint32_t number = stream->ReadUInt32();
    if (stream->error) {
        *state = kKxOaPathStateNotFound;
        return nullptr;
    }
    KxOaInstanceLink* link = Resolve(stream, number, state);
    // Bit 1 of flags makes the caller strict: an ambiguous match then counts as not found and
    // gives null.
    if (*state == kKxOaPathStateAmbiguous && (flags & 1)) {
        *state = kKxOaPathStateNotFound;
        return nullptr;
    }
    return link;
}

KxOaInstanceLink* KxOaPathIndexTable::ReadNodeRef(KxUReadStream* stream, uint32_t flags) const {
    int32_t state = kKxOaPathStateNotFound;
    return ReadLinkRefState(stream, flags, &state);
}

// Links that are not found are left out, so later ones move up and positions may differ from the
// stored list. The result is the highest state if all were kept, not found if none were, and
// ambiguous for a part, such as 3 of 4. An empty list is exact.
int32_t KxOaPathIndexTable::ReadNodeRefs(KxUReadStream* stream, KxUPtrVector<KxOaInstanceLink>* out,
                                         uint32_t flags) const {
    out->Resize(0);
    const int32_t count = stream->ReadCount();
    if (stream->error) return kKxOaPathStateNotFound;
    // The count comes from the stream, so at most 1000 places are reserved ahead; the list grows
    // further only with links really read.
    out->Reserve(std::min(count, kPathIndexTableReserve));
    int32_t highest = kKxOaPathStateExact;
    int32_t appended = 0;
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const uint32_t number = stream->ReadUInt32();
        if (stream->error) break;
        int32_t state = kKxOaPathStateNotFound;
        KxOaInstanceLink* link = Resolve(stream, number, &state);
        const bool refused = state == kKxOaPathStateAmbiguous && (flags & 1);
        if (state == kKxOaPathStateNotFound || refused) continue;
        out->PushBack(link);
        highest = std::max(highest, state);
        ++appended;
    }
    if (appended == count) return highest;
    return appended == 0 ? kKxOaPathStateNotFound : kKxOaPathStateAmbiguous;
}

// Has to mirror WriteNodeByLinks: one number in complete mode, a list ended by kNone otherwise.
// The listed links may resolve to different nodes, so each adds its node to the tally, and GetMost
// settles on one. A stream error midway gives null instead of a partial tally.
KxOaNode* KxOaPathIndexTable::ReadNodeByLinks(KxUReadStream* stream) const {
    int32_t state = kKxOaPathStateNotFound;
    if (m_complete) {
        const uint32_t number = stream->ReadUInt32();
        KxOaInstanceLink* link = stream->error ? nullptr : Resolve(stream, number, &state);
        return link ? link->node : nullptr;
    }
    KxOaNodeTally tally;
    for (;;) {
        const uint32_t number = stream->ReadUInt32();
        if (stream->error) return nullptr;
        if (number == kNone) break;
        if (KxOaInstanceLink* link = Resolve(stream, number, &state)) tally.Add(link->node);
    }
    return tally.GetMost();
}

// Looks up a number already read, so there is no stream to mark: out of range gives only the not
// found state, in complete mode too.
KxOaInstanceLink* KxOaPathIndexTable::GetEntry(int32_t number, int32_t* state) const {
    if (number == -1) {
        *state = kKxOaPathStateNone;
        return nullptr;
    }
    if (number < 0 || number >= m_entries.GetLength()) {
        *state = kKxOaPathStateNotFound;
        return nullptr;
    }
    *state = StateOf(number);
    return m_entries.GetAt(number);
}
