// Item paths compare, match and rename by whole segments: a prefix leads a path only up to a "\n"
// or the end, so "A\nB" never matches inside "A\nBC".
#include "kernel/element_item_path.h"

#include "runtime/component.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_item_path_component;
KxUComponent g_item_selection_component;

constexpr char16_t kSeparator = u'\n';

// The index key of an item: whether it has a kind, the kind's length and the kind, then the path,
// so that no two distinct items share a key.
void IndexKeyOf(const KxOpElementItemPath& item, KxUString* key) {
    // Kind "view" with path "A\nB" gives "k4:viewA\nB". The length keeps kind "ab" with path "c"
    // ("k2:abc") apart from kind "a" with path "bc" ("k1:abc"), and the leading "n" keeps a null
    // kind apart from an empty one, which starts "k0:".
    const char* kind = item.GetKind();
    KxUString kindText;
    kindText.Assign8(kind);
    key->Assign(kind ? u"k" : u"n");
    key->AppendFormat(u"%d:", kindText.GetLength());
    key->Append(kindText.GetData());
    key->Append(item.GetPath());
}

// The index just after the last separator within length, or 0 when there is none: "F1\nF2" with
// length 5 gives 3.
int32_t LastSegmentStart(const char16_t* path, int32_t length) {
    for (int32_t i = length; i > 0; --i)
        if (path[i - 1] == kSeparator) return i;
    return 0;
}

}  // namespace

// The strings are brought up when the component's own Init answers true, and Term mirrors this, so
// each Init needs its matching Term.
void KxOpElementItemPath::Init() {
    if (!KxUComponent::Init(&g_item_path_component, "KxOpElementItemPath")) return;
    KxUString::Init();
}

void KxOpElementItemPath::Term() {
    if (!KxUComponent::Term(&g_item_path_component)) return;
    KxUString::Term();
}

int32_t KxOpElementItemPath::IsInitialised() {
    return g_item_path_component.initCount;
}

KxOpElementItemPath::KxOpElementItemPath(const char* kind, const char16_t* path) {
    this->kind.Assign(kind);
    this->path.Assign(path);
}

KxOpElementItemPath::KxOpElementItemPath(const KxOpElementItemPath& other) {
    Assign(other);
}

KxOpElementItemPath& KxOpElementItemPath::operator=(const KxOpElementItemPath& other) {
    // Assign would hand each string its own text as the source, so an assignment to itself is
    // skipped here.
    if (this != &other) Assign(other);
    return *this;
}

void KxOpElementItemPath::Assign(const KxOpElementItemPath& other) {
    kind.Assign(other.kind.GetData());
    path.Assign(other.path.GetData());
}

bool KxOpElementItemPath::Equals(const KxOpElementItemPath& other) const {
    return KxUStrEqual(kind.GetData(), other.kind.GetData()) &&
           KxUWcsEqual(path.GetData(), other.path.GetData());
}

void KxOpElementItemPath::Read(KxUReadStream* stream) {
    stream->ReadString(kind);
    stream->ReadWideString(path);
}

void KxOpElementItemPath::Write(KxUWriteStream* stream) const {
    stream->WriteString(kind.GetData());
    stream->WriteWideString(path.GetData());
}

const char16_t* KxOpElementItemPath::MatchPrefix(const KxOpElementItemPath& item,
                                                 const KxOpElementItemPath& prefix) {
    const char* itemKind = item.kind.GetData();
    const char* prefixKind = prefix.kind.GetData();
    // A null kind on either side matches any kind.
    if (itemKind && prefixKind && !KxUStrEqual(itemKind, prefixKind)) return nullptr;
    const char16_t* text = item.path.GetData();
    const char16_t* lead = prefix.path.GetData();
    if (!text || !lead) return nullptr;
    // The walk stops at the prefix's end or at the first difference, and an item that ends early
    // counts as a difference. For "A\nB", prefix "A" stops at 1 with the prefix used up and leaves
    // "\nB"; prefix "A\nBC" stops at 3 with "C" left over and fails.
    int32_t i = 0;
    while (lead[i] && text[i] == lead[i]) ++i;
    if (lead[i]) return nullptr;
    // A prefix that ends with its separator has already reached a segment boundary.
    const bool atBoundary = !text[i] || text[i] == kSeparator || (i > 0 && lead[i - 1] == kSeparator);
    // The result points into item's own path and holds until that path changes.
    return atBoundary ? text + i : nullptr;
}

// For "F1\nF2\nV" with prefix "F1\nF2" and new name "G", the match ends at 5 and the last segment
// starts at 3, so units 3 to 5 are replaced and "F1\nG\nV" remains. A null name leaves an empty
// segment.
bool KxOpElementItemPath::Rename(KxOpElementItemPath* item, const KxOpElementItemPath& prefix,
                                 const char16_t* newName) {
    const char16_t* rest = MatchPrefix(*item, prefix);
    if (!rest) return false;
    // The pointer becomes an index before ReplaceRange changes the text it points into. The start
    // can be taken from the prefix because both paths agree up to this end.
    const int32_t end = int32_t(rest - item->path.GetData());
    const int32_t start = LastSegmentStart(prefix.path.GetData(), prefix.path.GetLength());
    item->path.ReplaceRange(start, end, newName ? newName : u"");
    return true;
}

void KxOpElementItemPath::Join(const char16_t* parent, const char16_t* child, KxUString* out) {
    const bool noParent = !parent || !parent[0];
    const bool noChild = !child || !child[0];
    // A lone side is passed on as it stands, so a null parent with "\nC" keeps the leading
    // separator.
    if (noChild) {
        out->Assign(noParent ? u"" : parent);
        return;
    }
    if (noParent) {
        out->Assign(child);
        return;
    }
    // Parent and child are still read after this assignment, so neither may be out's own text.
    out->Assign(parent);
    if (parent[out->GetLength() - 1] != kSeparator) out->AppendChar(kSeparator);
    // One leading separator of the child is dropped, since the parent's end now supplies it: "P\n"
    // and "\nC" join as "P\nC".
    out->Append(child[0] == kSeparator ? child + 1 : child);
}

// "Folder\nView" gives length 6 and rest "View"; "Leaf" gives 4 and a rest at the terminator. A
// caller can feed rest back in until the answer is false, which leaves both outputs untouched.
bool KxOpElementItemPath::SplitFirst(const char16_t* path, int32_t* length, const char16_t** rest) {
    if (!path || !path[0] || path[0] == kSeparator) return false;
    int32_t i = 0;
    while (path[i] && path[i] != kSeparator) ++i;
    *length = i;
    *rest = path[i] ? path + i + 1 : path + i;
    return true;
}

void KxOpElementItemSelection::Init() {
    if (!KxUComponent::Init(&g_item_selection_component, "KxOpElementItemSelection")) return;
    KxOpElementItemPath::Init();
}

void KxOpElementItemSelection::Term() {
    if (!KxUComponent::Term(&g_item_selection_component)) return;
    KxOpElementItemPath::Term();
}

int32_t KxOpElementItemSelection::IsInitialised() {
    return g_item_selection_component.initCount;
}

KxOpElementItemSelection::KxOpElementItemSelection() {
    KxUDict::NewWStringDict(&m_index);
}

KxOpElementItemSelection::~KxOpElementItemSelection() {
    Clear();
}

KxOpElementItemSelection::KxOpElementItemSelection(const KxOpElementItemSelection& other) {
    // The index must exist before Assign, which clears it and then adds to it.
    KxUDict::NewWStringDict(&m_index);
    Assign(other);
}

KxOpElementItemSelection& KxOpElementItemSelection::operator=(const KxOpElementItemSelection& other) {
    Assign(other);
    return *this;
}

KxOpElementItemPath* KxOpElementItemSelection::Find(const KxOpElementItemPath& item) const {
    // Add refuses null paths, so none can be present.
    if (!item.GetPath()) return nullptr;
    KxUString key;
    IndexKeyOf(item, &key);
    void* found = nullptr;
    return m_index.FindWString(key.GetData(), &found) ? static_cast<KxOpElementItemPath*>(found) : nullptr;
}

bool KxOpElementItemSelection::Add(const KxOpElementItemPath& item) {
    if (!item.GetPath()) return false;
    KxUString key;
    IndexKeyOf(item, &key);
    // One lookup both finds and makes the entry: a slot already filled means an equal item is
    // present. The list owns the new item, and the index merely points to it.
    void** slot = m_index.InsertWString(key.GetData());
    if (*slot) return false;
    auto* added = new KxOpElementItemPath(item);
    *slot = added;
    m_items.PushBack(added);
    return true;
}

bool KxOpElementItemSelection::Contains(const KxOpElementItemPath& item) const {
    return Find(item) != nullptr;
}

bool KxOpElementItemSelection::Remove(const KxOpElementItemPath& item) {
    KxOpElementItemPath* found = Find(item);
    if (!found) return false;
    KxUString key;
    // The entry is erased by its key while the item still exists; deleting first would leave no
    // text to build the key from.
    IndexKeyOf(*found, &key);
    m_index.EraseWString(key.GetData());
    m_items.EraseAt(m_items.IndexOf(found));
    delete found;
    return true;
}

// The old keys were built from the former paths, so the index is emptied and filled again in list
// order. An item whose key is already taken is deleted, and kept, which never passes i, closes the
// gap.
void KxOpElementItemSelection::RebuildIndex() {
    m_index.ClearWStringsFreeingKeys();
    KxUString key;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_items.GetLength(); ++i) {
        KxOpElementItemPath* item = m_items[i];
        IndexKeyOf(*item, &key);
        if (!m_index.AddWString(key.GetData(), item)) {
            delete item;
            continue;
        }
        m_items[kept++] = item;
    }
    m_items.Resize(kept);
}

// An item with a null path is refused by both calls, so nothing changes.
void KxOpElementItemSelection::Toggle(const KxOpElementItemPath& item) {
    if (!Remove(item)) Add(item);
}

void KxOpElementItemSelection::RenameAll(const KxOpElementItemPath& prefix, const char16_t* newName) {
    bool renamed = false;
    // Rename stands before the "||", so it runs for every item even after one has already been
    // renamed.
    for (int32_t i = 0; i < m_items.GetLength(); ++i)
        renamed = KxOpElementItemPath::Rename(m_items[i], prefix, newName) || renamed;
    // Until this runs the index still holds the former paths, and Find would miss the renamed
    // items.
    if (renamed) RebuildIndex();
}

void KxOpElementItemSelection::Clear() {
    m_index.ClearWStringsFreeingKeys();
    for (int32_t i = 0; i < m_items.GetLength(); ++i) delete m_items[i];
    m_items.Resize(0);
}

void KxOpElementItemSelection::Assign(const KxOpElementItemSelection& other) {
    // Without this check Clear would empty the very list about to be copied.
    if (this == &other) return;
    Clear();
    m_items.Reserve(other.m_items.GetLength());
    for (int32_t i = 0; i < other.m_items.GetLength(); ++i) Add(*other.m_items[i]);
}

void KxOpElementItemSelection::Read(KxUReadStream* stream) {
    Clear();
    const int32_t count = stream->ReadCount();
    // Grown item by item: the count says nothing of what the stream holds.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOpElementItemPath item;
        item.Read(stream);
        // An item cut short by the error is dropped, while those before it stay. Add also skips
        // repeats, so fewer items than the count may result.
        if (stream->error) break;
        Add(item);
    }
}

void KxOpElementItemSelection::Write(KxUWriteStream* stream) const {
    stream->WriteInt32Value(m_items.GetLength());
    for (int32_t i = 0; i < m_items.GetLength(); ++i) m_items[i]->Write(stream);
}
