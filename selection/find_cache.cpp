// The find cache's levels: each walks the model's links from where it last stopped, through one
// property node, and adds the names or values it meets. Children and values are kept distinct by
// hash dictionaries, so a scan stays linear in what it reads.
#include "selection/find_cache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "kernel/auto_lock.h"
#include "kernel/kernel_events.h"
#include "kernel/model_action.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/text_hash.h"
#include "runtime/timer.h"
#include "scene/data_display.h"
#include "scene/partition.h"
#include "selection/find.h"
#include "selection/property_node.h"

namespace {

// Holds the start count of this module, which IsInitialised reports.
KxUComponent g_find_cache_component;
// Null outside the span from Init to Term; GetCache and Find test it and then return null.
KxOpElementClass* g_class = nullptr;

// A slice runs for 250000 microseconds, a quarter of a second, timed in steps of 10000.
constexpr int64_t kSliceMicroseconds = 250000;
constexpr int64_t kSliceResolutionMicroseconds = 10000;
// The names that RebuildSortedList puts at the head of a list, one for the category level and one
// for the property level.
constexpr const char* kCacheItemCategory = "KxOaNode";
constexpr const char* kCacheNameProperty = "KxOaSceneBaseUserName";

// A missing name or missing internal name reads as empty text, so the strcmp calls below don't
// receive null.
const char* InternalOf(const KxUName* name) {
    return name && name->GetInternalName() ? name->GetInternalName() : "";
}

const char16_t* CacheUserOf(const KxUName* name) {
    return name && name->GetUserName() ? name->GetUserName() : u"";
}

// Internal names are 8-bit, the change gives them as wide text.
bool SameInternalText(const char* narrow, const char16_t* wide) {
    for (; *narrow && *wide; ++narrow, ++wide) {
        // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9
        // must become 0x00E9, not 0xFFE9, to equal the wide character.
        if (char16_t(static_cast<unsigned char>(*narrow)) != *wide) return false;
    }
    // Both texts must end together, or a name would match a longer one that begins with it.
    return *narrow == 0 && *wide == 0;
}

KxOpElement* CreateElement() {
    return new KxOpFindCacheElement();
}

}  // namespace

// Gives the properties of the selected category at the node's current item, or null when there is
// nothing new to read. The category selector must already be set on the node, which the BeginScan
// of the calling level does.
const KxOaPropertyVector* KxOpFindCacheCategoryReader::Read(KxOpPropertyNode* node) {
    const bool firstVisit =
        m_scannedNodes.AddInt(reinterpret_cast<uintptr_t>(node->GetItem()->node), nullptr);
    const int32_t index = node->FindCategoryBySelector(node->GetCategorySelector(), true);
    if (index < 0) return nullptr;
    const KxOaPropertyVector* list = node->GetCategoryPropertyList(index, &m_scratch);
    // A list that isn't in m_scratch is lent by the node and is read on the first visit only, so a
    // scene node placed under many links costs one read. A list filled into m_scratch is read at
    // each link, as it may differ between occurrences.
    if (list && list != &m_scratch && !firstVisit) return nullptr;
    return list;
}

// Takes a reference on the name, which the destructor gives back; the kernel state and the parent
// are only pointed to and must outlive this level.
KxOpFindCacheBase::KxOpFindCacheBase(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name)
    : m_state(state), m_parent(parent), m_name(name) {
    if (m_name) m_name->AddRef();
}

KxOpFindCacheBase::~KxOpFindCacheBase() {
    if (m_name) KxUName::Release(m_name);
}

void KxOpFindCacheBase::BeginScan(KxOpPropertyNode*) {}

void KxOpFindCacheBase::EndScan(KxOpPropertyNode*) {}

// Makes the next Update walk from the root again. Children and values already gathered stay, so
// the new walk only adds to them; a caller that wants them gone must delete them as well.
void KxOpFindCacheBase::ResetScan() {
    m_scanState = eNotScanned;
    m_position.reset();
    m_scannedCount = 0;
    m_total = 0;
}

// The scene's root link need not be a root itself: a kernel's scene lies below its container.
KxOaInstanceLink* KxOpFindCacheBase::LinkInScene(const KxOpUserPropertyChange& change) const {
    // Climbs from the changed link to the scene's root. A link of another tree ends at a null
    // parent, and without a scene the loop doesn't run; both give null.
    auto* link = static_cast<KxOaInstanceLink*>(change.object);
    const KxOaInstanceLink* root = RootLink();
    for (const KxOaInstanceLink* at = link; at && root; at = at->parent)
        if (at == root) return link;
    return nullptr;
}

// Reads a single link, not the links below it, outside the walk of Update: scan state and position
// stay as they are. It can add names or values but doesn't remove any.
bool KxOpFindCacheBase::ScanLinkAgain(KxOaInstanceLink* link) {
    KxOpPropertyNode node(m_state, nullptr, 0);
    node.AcquirePlugins();
    BeginScan(&node);
    node.SetItem(link, KxOpPropertyNode::eFullDisplayMask);
    const bool added = ScanNode(&node);
    // EndScan rebuilds the sorted list, which is needed only after an addition. Otherwise the
    // visited nodes still have to be forgotten, or the next call for this node would count as a
    // repeat visit and skip its lent list.
    if (added)
        EndScan(&node);
    else
        ForgetScannedNodes();
    node.ReleasePlugins();
    return added;
}

KxOaInstanceLink* KxOpFindCacheBase::RootLink() const {
    KxOaPartition* scene = m_state ? m_state->GetScene() : nullptr;
    return scene ? scene->GetFirstLink() : nullptr;
}

// The whole walk, so that the fraction of a resumed scan, whose count goes on, stays right.
double KxOpFindCacheBase::CountLinks() const {
    double total = 0;
    for (KxOaLinkIterator it(RootLink()); it.current; it.Next()) ++total;
    return total;
}

// Continues the walk from m_position until the links run out or the kind's stop rule holds, and
// returns the resulting scan state. Each link passes through the ScanNode of the level, between
// one BeginScan and one EndScan per call.
int32_t KxOpFindCacheBase::Update(int32_t kind) {
    // A complete level costs nothing to ask again, and a call arriving while a scan runs must not
    // move the same m_position.
    if (m_scanState == eComplete || m_scanState == eScanning) return m_scanState;
    KxUTimer timer;
    timer.Reset();
    if (kind == eKindSliceUntilNew || kind == eKindSlice)
        timer.Start(kSliceMicroseconds, kSliceResolutionMicroseconds);
    // A position left by a stopped scan is kept, so the walk resumes there; only a reset or new
    // level starts at the root.
    if (!m_position) {
        m_scannedCount = 0;
        m_position.emplace(RootLink());
    }
    KxOpProgress* progress = nullptr;
    bool progressOpen = false;
    // progressOpen is kept apart from the pointer so that EndProgress is called for each
    // BeginProgress even if that returned null.
    if (kind == eKindProgress && m_state) {
        KxUString title;
        KxUResource::LookUpString("kxopfind_searching", &title);
        progress = m_state->BeginProgress(false, title.GetData(), nullptr);
        progressOpen = true;
        // Earlier slices may have advanced the count without a total. If they read 300 of 1200
        // links, the total becomes 1200 and the bar starts at 0.25.
        if (m_scanState == eNotScanned || m_total == 0) m_total = CountLinks();
    }
    KxOpPropertyNode node(m_state, nullptr, 0);
    node.AcquirePlugins();
    const int32_t previous = m_scanState;
    m_scanState = eScanning;
    BeginScan(&node);
    bool foundNew = false;
    while (KxOaInstanceLink* link = m_position->current) {
        // Tested before the link is read, so a stopped scan resumes at exactly this link. A plain
        // slice ends when its time is up; a slice until new also needs a find, so after 400 ms
        // without one it goes on and stops right after the first. The until-new kind ignores time,
        // and a false from SetFraction cancels.
        const bool stop =
            (kind == eKindSlice && timer.HasExpired()) ||
            (foundNew && ((kind == eKindSliceUntilNew && timer.HasExpired()) || kind == eKindUntilNew)) ||
            (progress && !progress->SetFraction(m_total > 0 ? m_scannedCount / m_total : 0, 0));
        if (stop) {
            EndScan(&node);
            node.ReleasePlugins();
            if (progressOpen) m_state->EndProgress();
            // Without a find the former state returns, so eNotScanned can also mean that links
            // were read without result; m_position still remembers how far the walk came.
            m_scanState = foundNew ? ePartlyScanned : previous;
            return m_scanState;
        }
        node.SetItem(link, KxOpPropertyNode::eFullDisplayMask);
        const bool added = ScanNode(&node);
        ++m_scannedCount;
        m_position->Next();
        foundNew = foundNew || added;
    }
    // The position stays in place at its end, which lets EndScan tell a finished walk from a
    // paused one.
    EndScan(&node);
    node.ReleasePlugins();
    if (progressOpen) m_state->EndProgress();
    m_scanState = eComplete;
    return m_scanState;
}

KxOpFindCacheDict::KxOpFindCacheDict(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name)
    : KxOpFindCacheBase(state, parent, name) {
    KxUDict::NewNameDict(&m_byName);
}

KxOpFindCacheDict::~KxOpFindCacheDict() {
    DeleteChildren();
}

KxOpFindCacheBase* KxOpFindCacheDict::Find(const KxUName* name) const {
    void* child = nullptr;
    return name && m_byName.FindName(name, &child) ? static_cast<KxOpFindCacheBase*>(child) : nullptr;
}

// Takes ownership of the child. m_sorted isn't touched, so the new child shows there only after
// RebuildSortedList.
void KxOpFindCacheDict::AddChild(KxOpFindCacheBase* child) {
    m_children.push_back(child);
    m_byName.AddName(child->GetName(), child);
}

// Empties the sorted list and the name dictionary before the children go, so neither keeps a
// pointer to a deleted one. Child pointers handed out earlier become invalid.
void KxOpFindCacheDict::DeleteChildren() {
    m_sorted.clear();
    KxUDict::NewNameDict(&m_byName);
    for (KxOpFindCacheBase* child : m_children) delete child;
    m_children.clear();
}

// Runs at a pause too, so the sorted list also covers what a partial scan has found.
void KxOpFindCacheDict::EndScan(KxOpPropertyNode*) {
    RebuildSortedList();
}

// Puts the item category or name property first and orders the others by user name without regard
// to case. With user names b, Item and A, where Item carries the special internal name, the result
// is Item, A, b.
void KxOpFindCacheDict::RebuildSortedList() {
    m_sorted = m_children;
    auto first = std::find_if(m_sorted.begin(), m_sorted.end(), [](const KxOpFindCacheBase* child) {
        const char* internal = InternalOf(child->GetName());
        return std::strcmp(internal, kCacheItemCategory) == 0 ||
               std::strcmp(internal, kCacheNameProperty) == 0;
    });
    auto rest = m_sorted.begin();
    if (first != m_sorted.end()) {
        // Moves the found entry to the front and shifts those before it by one; rest then starts
        // behind it, so the sort can't displace it.
        std::rotate(m_sorted.begin(), first, first + 1);
        ++rest;
    }
    std::stable_sort(rest, m_sorted.end(), [](const KxOpFindCacheBase* a, const KxOpFindCacheBase* b) {
        return KxUWcsCompareNoCase(CacheUserOf(a->GetName()), CacheUserOf(b->GetName())) < 0;
    });
}

KxOpFindCache::KxOpFindCache(KxOpState* state) : KxOpFindCacheDict(state, nullptr, nullptr) {}

bool KxOpFindCache::Update(KxOpFindCache* cache, int32_t mode) {
    return cache && cache->Update(mode) == eComplete;
}

// Tries the same name object first, then the dictionary, and last the internal name alone, which
// still finds a category whose user name differs.
KxOpFindPropertyCache* KxOpFindCache::FindCategory(const KxUName* name) const {
    if (!name) return nullptr;
    for (KxOpFindCacheBase* child : Children()) {
        if (child->GetName() == name) return static_cast<KxOpFindPropertyCache*>(child);
    }
    if (KxOpFindCacheBase* child = Find(name)) return static_cast<KxOpFindPropertyCache*>(child);
    for (KxOpFindCacheBase* child : Children()) {
        if (std::strcmp(InternalOf(child->GetName()), InternalOf(name)) == 0)
            return static_cast<KxOpFindPropertyCache*>(child);
    }
    return nullptr;
}

// Gathers the category names of one link, without their properties; those are found when the new
// child runs its own Update.
bool KxOpFindCache::ScanNode(KxOpPropertyNode* node) {
    bool added = false;
    const int32_t count = node->GetCategoryCount();
    for (int32_t i = 0; i < count; ++i) {
        KxUName* name = node->GetCategoryName(i);
        if (!name || Find(name)) continue;
        AddChild(new KxOpFindPropertyCache(m_state, this, name));
        added = true;
    }
    return added;
}

KxOpFindPropertyCache::KxOpFindPropertyCache(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name)
    : KxOpFindCacheDict(state, parent, name) {}

KxOpFindPropertyCache::~KxOpFindPropertyCache() = default;

// Set once per scan: the reader looks up the category at each link through this selector.
void KxOpFindPropertyCache::BeginScan(KxOpPropertyNode* node) {
    node->SetCategorySelector(node->MakeSelectorByName(GetName()));
}

bool KxOpFindPropertyCache::ScanNode(KxOpPropertyNode* node) {
    return m_reader.AddEach(node, [&](const KxOaProperty& property) {
        if (!property.GetName() || Find(property.GetName())) return false;
        // The value kind is that of the first property met under this name; later ones of another
        // kind don't change it.
        AddChild(new KxOpFindValueCache(m_state, this, property.GetName(), property.Value().GetType()));
        return true;
    });
}

void KxOpFindPropertyCache::EndScan(KxOpPropertyNode* node) {
    KxOpFindCacheDict::EndScan(node);
    // A paused walk keeps its visited nodes, so that it doesn't read their lent lists again after
    // resuming.
    if (!GetScanLink()) m_reader.ForgetNodes();
}

// Adds a key and returns true, or returns false for one already present. Keys lie end to end in
// m_text, each closed by a zero, and a slot holds position + 1 so that 0 means free: "ab" at
// position 0 gives slot 1, the next key starts at 3 and gives slot 4. A key must not contain a
// zero, since Grow measures keys by it.
bool KxOpFindCacheKeySet::Insert(const char16_t* text, int32_t length) {
    // At most half the slots are used, so probing always meets a free one. With 16 slots the ninth
    // key triggers growth, as 9 * 2 exceeds 16.
    if (size_t(m_count + 1) * 2 > m_slots.size()) Grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t at = size_t(KxUTextHash(text, size_t(length))) & mask;; at = (at + 1) & mask) {
        const uint32_t slot = m_slots[at];
        if (!slot) {
            const size_t position = m_text.size();
            // Positions must fit a 32-bit slot; a key beyond that is dropped and reported like a
            // duplicate.
            if (position + size_t(length) + 1 >= size_t(UINT32_MAX)) return false;
            m_text.insert(m_text.end(), text, text + length);
            m_text.push_back(0);
            m_slots[at] = uint32_t(position + 1);
            ++m_count;
            return true;
        }
        const char16_t* stored = TextAt(slot - 1);
        // The zero test rejects a longer stored key: looking for "ab" must not match "abc".
        if (std::char_traits<char16_t>::compare(stored, text, size_t(length)) == 0 && stored[length] == 0)
            return false;
    }
}

void KxOpFindCacheKeySet::Grow() {
    // The size starts at 16 and doubles, staying a power of two as the mask requires. Slot values
    // are carried over unchanged because the texts don't move, and stored keys are distinct, so no
    // comparison is needed.
    std::vector<uint32_t> slots(std::max<size_t>(16, m_slots.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t slot : m_slots) {
        if (!slot) continue;
        const char16_t* text = TextAt(slot - 1);
        size_t at = size_t(KxUTextHash(text, std::char_traits<char16_t>::length(text))) & mask;
        while (slots[at]) at = (at + 1) & mask;
        slots[at] = slot;
    }
    m_slots.swap(slots);
}

void KxOpFindCacheKeySet::Clear() {
    // Swapping with a temporary frees the memory, which clear() would keep as capacity.
    std::vector<char16_t>().swap(m_text);
    std::vector<uint32_t>().swap(m_slots);
    m_count = 0;
}

KxOpFindValueCache::KxOpFindValueCache(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name,
                                       int32_t valueKind)
    : KxOpFindCacheBase(state, parent, name), m_valueKind(valueKind) {}

KxOpFindValueCache::~KxOpFindValueCache() = default;

// Rebuilds the value from its key text; for an index out of range it returns false and leaves out
// untouched.
bool KxOpFindValueCache::GetSortedValue(int32_t index, KxUData* out) const {
    if (index < 0 || index >= GetSortedCount()) return false;
    out->Clear();
    return out->DecodeText(GetSortedKey(index));
}

void KxOpFindValueCache::BeginScan(KxOpPropertyNode* node) {
    // The selector takes the parent's name, the category; this level's own name is the property,
    // which ScanNode compares.
    node->SetCategorySelector(node->MakeSelectorByName(GetParent()->GetName()));
}

bool KxOpFindValueCache::ScanNode(KxOpPropertyNode* node) {
    return m_reader.AddEach(node, [&](const KxOaProperty& property) {
        if (!KxUName::Equals(property.GetName(), GetName())) return false;
        m_text.SetEmpty();
        property.Value().EncodeText(&m_text);
        // The encoded text is the key, so values with equal encodings are kept once; the sort
        // later decodes it again.
        return m_values.Insert(m_text.GetData() ? m_text.GetData() : u"", m_text.GetLength());
    });
}

void KxOpFindValueCache::EndScan(KxOpPropertyNode*) {
    // Forgotten at a pause too. Nodes read twice after resuming do no harm, as Insert refuses keys
    // it already has.
    m_reader.ForgetNodes();
    RebuildSortedList();
}

// Kind first, so that values of mixed kinds, which the typed comparison orders by display text,
// still give a strict weak order; ties by key text keep the order the same in every run.
void KxOpFindValueCache::RebuildSortedList() {
    std::vector<uint32_t> positions;
    positions.reserve(size_t(m_values.GetCount()));
    m_values.ForEachPosition([&](uint32_t position) { positions.push_back(position); });
    const size_t count = positions.size();
    std::unique_ptr<KxUData[]> values(new KxUData[count]);
    // Decoded once here rather than in each comparison; the sort then moves only indices into
    // these arrays.
    for (size_t i = 0; i < count; ++i) values[i].DecodeText(m_values.TextAt(positions[i]));
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (values[a].GetType() != values[b].GetType()) return values[a].GetType() < values[b].GetType();
        const int32_t typed = KxOaData::Compare(values[a], values[b]);
        if (typed != 0) return typed < 0;
        return KxUWcsCompare(m_values.TextAt(positions[a]), m_values.TextAt(positions[b])) < 0;
    });
    m_sorted.assign(count, 0);
    // The list keeps text positions, not values: positions 0, 3, 6 with order 2, 0, 1 give 6, 0,
    // 3. They stay valid while keys are added and end with Clear.
    for (size_t i = 0; i < count; ++i) m_sorted[i] = positions[order[i]];
}

template <class Visit>
int32_t KxOpFindCacheDict::ForEachNamedChild(const char16_t* internalName, const char16_t* userName,
                                             Visit visit) const {
    // A null name leaves that side unchecked, so two nulls would visit every child. The visitor
    // must not add or delete children of this level, since the loop runs over m_children.
    int32_t matched = 0;
    for (KxOpFindCacheBase* child : m_children) {
        if (internalName && !SameInternalText(InternalOf(child->GetName()), internalName)) continue;
        if (userName && KxUWcsCompare(CacheUserOf(child->GetName()), userName) != 0) continue;
        visit(child);
        ++matched;
    }
    return matched;
}

void KxOpFindCache::OnPropertyChange(const KxOpUserPropertyChange& change) {
    // Without a category the change may concern any of them, so the whole tree is dropped and
    // gathered anew.
    if (!change.categoryName && !change.categoryUserName) {
        DeleteChildren();
        ResetScan();
        return;
    }
    KxUString8 internal;
    for (const char16_t* p = change.categoryName; p && *p; ++p) internal.AppendChar(char(*p));
    // A change naming only the internal name means the category of that name as the resources
    // show it.
    const char16_t* userName = change.categoryUserName;
    if (!userName && change.categoryName) userName = KxUName::LookUpUserName(internal.GetData());
    const int32_t matched = ForEachNamedChild(change.categoryName, userName, [&](KxOpFindCacheBase* child) {
        static_cast<KxOpFindPropertyCache*>(child)->OnPropertyChange(change);
    });
    if (matched > 0) return;
    // With one name missing no child can be made for the unknown category, so a new walk has to
    // find it; the present children stay.
    if (!change.categoryName || !userName) {
        ResetScan();
        return;
    }
    auto* name = new KxUName(userName, internal.GetData());
    // Held only across the construction: the child takes its own reference, and after the release
    // it keeps the name alive.
    name->AddRef();
    AddChild(new KxOpFindPropertyCache(m_state, this, name));
    KxUName::Release(name);
    // No scan ends here, so the list must be rebuilt by hand for the new category to appear in it.
    RebuildSortedList();
}

void KxOpFindPropertyCache::OnPropertyChange(const KxOpUserPropertyChange& change) {
    if (change.kind == 2 || change.kind == 3) {
        DeleteChildren();
        ResetScan();
        return;
    }
    if (change.kind == 0 && change.object) {
        KxOaInstanceLink* link = LinkInScene(change);
        if (!link || GetScanState() != eComplete) return;
        // Names come before values, so a property new at this link gets its child first. That
        // child has not been scanned and is passed over below; its own Update collects its values.
        ScanLinkAgain(link);
        for (KxOpFindCacheBase* child : Children()) {
            auto* values = static_cast<KxOpFindValueCache*>(child);
            if (values->GetScanState() == eComplete) values->OnValueChange(change);
        }
        return;
    }
    if (change.propertyName || change.propertyUserName) {
        const int32_t matched =
            ForEachNamedChild(change.propertyName, change.propertyUserName, [&](KxOpFindCacheBase* child) {
                static_cast<KxOpFindValueCache*>(child)->OnValueChange(change);
            });
        // A property not yet known here can only be found by walking again; the known ones are
        // kept.
        if (matched == 0) ResetScan();
        return;
    }
    if (change.kind == 0) {
        ResetScan();
        // Kind 0 keeps names and values and lets new scans add to them, whereas kind 1 below
        // discards them.
        for (KxOpFindCacheBase* child : Children()) child->ResetScan();
    } else if (change.kind == 1) {
        DeleteChildren();
        ResetScan();
    }
}

// Unlike ResetScan this drops the values too. The sorted positions point into the key text and
// must go with it.
void KxOpFindValueCache::Reset() {
    ResetScan();
    std::vector<uint32_t>().swap(m_sorted);
    m_values.Clear();
}

// Kind 1 discards the values; other kinds only add, by a new walk without an object or by reading
// the one changed link. A value that the link no longer has stays listed until a Reset.
void KxOpFindValueCache::OnValueChange(const KxOpUserPropertyChange& change) {
    if (change.kind == 1) {
        Reset();
        return;
    }
    if (!change.object) {
        ResetScan();
        return;
    }
    KxOaInstanceLink* link = LinkInScene(change);
    if (link && GetScanState() == eComplete) ScanLinkAgain(link);
}

void KxOpFindCacheElement::Init() {
    // Only a call that gets past this test starts the modules below, and they must be running
    // before the class is registered.
    if (!KxUComponent::Init(&g_find_cache_component, "KxOpFindCache")) return;
    KxOpFind::Init();
    KxUName::Init();
    KxOpElement::Init();
    KxOpAutoLock::Init();
    // No flag: never saved, undone or copied; a chunk of it in a document is read, which deletes
    // the cache.
    g_class =
        KxOpElementClass::Register("KxOpFindCacheElement", u"KxOpFindCacheElement", 0, CreateElement, 0, 3);
}

void KxOpFindCacheElement::Term() {
    if (!KxUComponent::Term(&g_find_cache_component)) return;
    // The class goes first, while the modules it rests on still run; these then end in the reverse
    // order of Init.
    KxOpElementClass::Unregister(g_class);
    g_class = nullptr;
    KxOpAutoLock::Term();
    KxOpElement::Term();
    KxUName::Term();
    KxOpFind::Term();
}

int32_t KxOpFindCacheElement::IsInitialised() {
    return g_find_cache_component.initCount;
}

KxOpElementClass* KxOpFindCacheElement::GetClass() {
    return g_class;
}

// Creates what is missing, first the element and then its cache, unlike FindCache, which only
// looks. The element owns the cache, so the pointer is valid until the element's next Delete.
KxOpFindCache* KxOpFindCacheElement::GetCache(KxOpState* document) {
    if (!document || !g_class) return nullptr;
    auto* element = dynamic_cast<KxOpFindCacheElement*>(document->GetElement(g_class->index));
    if (!element) {
        // The lock's registration is what GetElementForEdit asks for, so the lock has to live
        // until that call returns.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_class, document, 0, nullptr);
        element = dynamic_cast<KxOpFindCacheElement*>(
            document->GetElementForEdit(g_class->index, lock.GetRegistration()));
    }
    if (!element) return nullptr;
    if (!element->m_cache) element->m_cache = new KxOpFindCache(document);
    return element->m_cache;
}

KxOpFindCacheElement::~KxOpFindCacheElement() {
    Delete();
}

KxOpFindCacheElement* KxOpFindCacheElement::Find(KxOpState* document) {
    if (!document || !g_class) return nullptr;
    return dynamic_cast<KxOpFindCacheElement*>(document->GetElement(g_class->index));
}

KxOpFindCache* KxOpFindCacheElement::FindCache(KxOpState* document) {
    KxOpFindCacheElement* element = Find(document);
    return element ? element->m_cache : nullptr;
}

void KxOpFindCacheElement::DeleteCache(KxOpState* document) {
    if (KxOpFindCacheElement* element = Find(document)) element->Delete();
}

void KxOpFindCacheElement::Delete() {
    delete m_cache;
    // Nulled so that a second Delete does nothing and GetCache builds a fresh cache.
    m_cache = nullptr;
}

// Copies nothing: each element deletes its own cache, so a shared pointer would be deleted twice.
void KxOpFindCacheElement::CopyFrom(const KxOpElement&) {}

// Names and values gathered before the merge may not cover the merged model, so they are collected
// again on demand.
void KxOpFindCacheElement::FinishMerge(KxOpElement*, void*, int32_t) {
    Delete();
}

void KxOpFindCacheElement::Write(KxOpElementWriteContext&, int32_t) {}

void KxOpFindCacheElement::Read(KxOpElementReadContext&, int32_t) {
    Delete();
}

void KxOpFindCacheElement::ApplyModelAction(KxOpModelAction& action) {
    // Other kinds of action leave the cache in place.
    if (action.kind == KxOpModelAction::eFilter) Delete();
}
