/*
 * Keeps a list of links and tags on a scene attribute, moves that list to and from object streams,
 * and reports it as named properties. The attribute hands its work to an owning vector, which
 * calls each entry in turn, so an entry's reader and writer must agree field by field. The
 * stream's version picks the layout: a full entry list, or an older form with room for one name
 * and URL. Category names are reference counted throughout, and whoever takes a reference must
 * release it. The classes are registered by a counted start-up that has to run before their type
 * ids mean anything.
 */
#include "scene/url_attribute.h"

#include <algorithm>
#include <new>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/attribute_family.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"

int32_t KxOaURLAttribute::s_type = 0;
int32_t KxOaExURLAttribute::s_type = 0;

namespace {

KxUComponent g_url_attribute_component;

constexpr int32_t kUrlHyperlinkName = 11;
constexpr int32_t kUrlTagName = 12;
// Compared with dataVersion when reading and with schemaVersion when writing; both sides must
// switch layout at the same number.
constexpr int32_t kUrlEntryListVersion = 5;
constexpr int32_t kUrlPointsVersion = 7;
// A count from the stream reserves no more than this: the data, not the count, decide the length.
constexpr int32_t kUrlReserveLimit = 100;

// The second row uses the first row's type id as its parent, so the base comes first. The plain
// class has no create function.
const KxOaClassEntry kUrlClasses[] = {
    {&KxOaURLAttribute::s_type, "KxOaURLAttribute", &KxOaPassiveAttribute::s_type, nullptr},
    {&KxOaExURLAttribute::s_type, "KxOaExURLAttribute", &KxOaURLAttribute::s_type,
     KxOaExURLAttribute::Create},
};
constexpr int32_t kUrlClassCount = int32_t(sizeof(kUrlClasses) / sizeof(kUrlClasses[0]));

// The keys of an entry's properties: the first entry's, and the bases whose user texts the
// numbered ones of later entries start with.
struct UrlPropertyKey {
    const char* key;
    const char* userBase;
};
constexpr UrlPropertyKey kUrlName = {"KxOaURLAttributeName", "KxOaURLAttributeNameBase"};
constexpr UrlPropertyKey kUrlAddress = {"KxOaURLAttributeURL", "KxOaURLAttributeURLBase"};
constexpr UrlPropertyKey kUrlCategory = {"KxOaURLAttributeCategory", "KxOaURLAttributeCategoryBase"};
constexpr UrlPropertyKey kUrlPoint = {"KxOaURLAttributeAttachmentPoint",
                                      "KxOaURLAttributeAttachmentPointBase"};

// The user text the resources give a key; the key itself when they give none.
void UrlUserTextOf(const char* key, KxUString* out) {
    if (!KxUName::LookUpUserNameString(key, out)) KxUString::FromUtf8(key, -1, out);
}

// The property name of an entry: the key alone for the first entry; for entry i > 0 the key with i
// appended and the base's user text with i appended. Counted for the caller.
KxUName* UrlEntryPropertyName(const UrlPropertyKey& key, int32_t index, KxUNameTable* names) {
    KxUName* name;
    // Index 0 gives "KxOaURLAttributeName"; index 2 gives "KxOaURLAttributeName2", with the user
    // text of "KxOaURLAttributeNameBase" followed by 2.
    if (index == 0) {
        name = KxOaMakePropertyName(key.key, names);
    } else {
        KxUString8 internal;
        internal.Format("%s%d", key.key, index);
        KxUString user;
        UrlUserTextOf(key.userBase, &user);
        user.AppendFormat(u"%d", index);
        name = KxUName::Create(user.GetData(), internal.GetData(), names);
    }
    // This reference belongs to the caller, which releases it once the property has been added.
    name->AddRef();
    return name;
}

KxOaAttribute* UrlMakeEx() {
    return new KxOaExURLAttribute;
}

// Swapping hands over the entry pointers without duplicating them, so each entry keeps exactly one
// owner. The newly made copy starts with an empty list, which is what the source is left with.
void UrlMoveEntries(KxOaAttribute* source, KxOaAttribute* copy) {
    static_cast<KxOaExURLAttribute*>(copy)->Entries().Swap(
        static_cast<KxOaExURLAttribute*>(source)->Entries());
}

}  // namespace

void* KxOaURLEntry::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    // An operator new that may throw must not return null, because the constructor would then run
    // on a null block.
    if (!block) throw std::bad_alloc();
    return block;
}

// The sized form is needed because KxUMemory::Free wants the size that was passed to Alloc.
void KxOaURLEntry::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOaURLEntry::~KxOaURLEntry() {
    ClearPoints();
    SetCategory(nullptr);
    KxUWcsFree(m_url);
    KxUWcsFree(m_name);
}

// The member initialisers have already set all four pointers to null, so the assignment finds no
// old values to give up.
KxOaURLEntry::KxOaURLEntry(const KxOaURLEntry& other) {
    *this = other;
}

KxOaURLEntry& KxOaURLEntry::operator=(const KxOaURLEntry& other) {
    // Without this test, self-assignment would delete the point list in ClearPoints before copying
    // it.
    if (this == &other) return *this;
    SetName(other.m_name);
    SetURL(other.m_url);
    SetCategory(other.m_category);
    ClearPoints();
    if (other.m_points) m_points = new std::vector<KxLVec3f>(*other.m_points);
    return *this;
}

const char* KxOaURLEntry::DefaultCategoryName(const char16_t* url) {
    return KxUName::WellKnownInternalName(url && url[0] ? kUrlHyperlinkName : kUrlTagName);
}

void KxOaURLEntry::SetName(const char16_t* name) {
    KxUWcsAssign(&m_name, name);
}

void KxOaURLEntry::SetURL(const char16_t* url) {
    KxUWcsAssign(&m_url, url);
}

void KxOaURLEntry::SetCategory(KxUName* category) {
    // The new reference is taken before the old one is dropped: if both are the same name,
    // releasing first could destroy it while it is still needed.
    if (category) category->AddRef();
    KxUName::Release(m_category);
    m_category = category;
}

void KxOaURLEntry::SetDefaultCategory(KxUNameTable* names) {
    // The choice depends on m_url, so the URL must be set before this is called.
    SetCategory(KxUName::Create(u"", DefaultCategoryName(m_url), names));
}

void KxOaURLEntry::AddPoint(const KxLVec3f& point) {
    // The list is made with the first point, so a null m_points means that there are none.
    if (!m_points) m_points = new std::vector<KxLVec3f>;
    m_points->push_back(point);
}

void KxOaURLEntry::ClearPoints() {
    delete m_points;
    m_points = nullptr;
}

bool KxOaURLEntry::Read(KxUReadStream* stream) {
    KxUString text;
    stream->ReadWideString(text);
    SetName(text.GetData());
    stream->ReadWideString(text);
    SetURL(text.GetData());
    // One test covers both strings. False tells the vector's Read to delete this entry.
    if (stream->error) return false;
    KxUName* category = KxUStreamReadName(stream);
    if (category) {
        SetCategory(category);
    } else {
        KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
        // Works only because SetURL ran above: the default category is chosen by the URL.
        SetDefaultCategory(context ? &context->names : nullptr);
    }
    if (stream->dataVersion < kUrlPointsVersion) return true;
    ClearPoints();
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        double xyz[3] = {0, 0, 0};
        stream->ReadRealArray(xyz, 3);
        // A point cut off by an error is dropped here, while those read before it stay.
        if (stream->error) break;
        // Made with the first point read: a count beyond the bytes left costs nothing.
        if (!m_points) {
            m_points = new std::vector<KxLVec3f>;
            // A count of 5000 reserves 100 and the list grows as points arrive. The count is
            // positive here, since the loop body runs only for i < count, so the cast cannot wrap.
            m_points->reserve(size_t(std::min(count, kUrlReserveLimit)));
        }
        m_points->push_back({xyz[0], xyz[1], xyz[2]});
    }
    // True even if an error cut the points short: the entry is kept, and the vector's loop ends on
    // the stream's error flag.
    return true;
}

void KxOaURLEntry::Write(KxUWriteStream* stream) const {
    stream->WriteWideString(m_name ? m_name : u"");
    stream->WriteWideString(m_url ? m_url : u"");
    KxUStreamWriteName(stream, m_category);
    if (stream->schemaVersion < kUrlPointsVersion) return;
    // An entry without points still writes a count of 0, because Read expects a count from this
    // version on.
    const int32_t count = m_points ? int32_t(m_points->size()) : 0;
    stream->WriteInt32Value(count);
    for (int32_t i = 0; i < count; ++i) {
        const KxLVec3f& p = (*m_points)[size_t(i)];
        const double xyz[3] = {p.x, p.y, p.z};
        stream->WriteRealArray(xyz, 3);
    }
}

KxOaURLEntryVector::~KxOaURLEntryVector() {
    Clear();
}

void KxOaURLEntryVector::EraseRange(int32_t first, int32_t last) {
    // The range is clamped to the list: with three entries, -1 to 5 becomes 0 to 3, and 2 to 2
    // does nothing.
    first = std::max(first, 0);
    last = std::min(last, GetLength());
    if (first >= last) return;
    // The entries are deleted while their slots can still be read; the base call then removes the
    // slots.
    for (int32_t i = first; i < last; ++i) delete GetAt(i);
    KxUPtrVector<KxOaURLEntry>::EraseRange(first, last);
}

void KxOaURLEntryVector::Read(KxUReadStream* stream) {
    Clear();
    const int32_t count = stream->ReadCount();
    Reserve(std::min(count, kUrlReserveLimit));
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        auto* entry = new KxOaURLEntry;
        // A failed entry was never added to the vector, so nothing else would free it.
        if (!entry->Read(stream)) {
            delete entry;
            break;
        }
        PushBack(entry);
    }
}

void KxOaURLEntryVector::Write(KxUWriteStream* stream) const {
    stream->WriteInt32Value(GetLength());
    for (int32_t i = 0; i < GetLength(); ++i) GetAt(i)->Write(stream);
}

void KxOaURLEntryVector::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) const {
    out->Clear();
    for (int32_t i = 0; i < GetLength(); ++i) {
        const KxOaURLEntry& entry = *GetAt(i);
        KxUName* name = UrlEntryPropertyName(kUrlName, i, names);
        out->AddWString(name, entry.GetName() ? entry.GetName() : u"");
        KxUName::Release(name);
        name = UrlEntryPropertyName(kUrlAddress, i, names);
        out->AddWString(name, entry.GetURL() ? entry.GetURL() : u"");
        KxUName::Release(name);
        name = UrlEntryPropertyName(kUrlCategory, i, names);
        out->AddName(name, entry.GetCategory());
        KxUName::Release(name);
        // The bit is tested alone, so selectors 2 and 3 add points and 1 does not.
        if (!(selector & 2) || !entry.GetPoints()) continue;
        KxUString8 internal;
        KxUString user;
        // Follows the numbering of UrlEntryPropertyName, but builds plain strings, since each
        // point adds its own suffix. The second entry's first point begins with
        // "KxOaURLAttributeAttachmentPoint1[0].X".
        if (i == 0) {
            internal.Assign(kUrlPoint.key);
            UrlUserTextOf(kUrlPoint.key, &user);
        } else {
            internal.Format("%s%d", kUrlPoint.key, i);
            UrlUserTextOf(kUrlPoint.userBase, &user);
            user.AppendFormat(u"%d", i);
        }
        KxOaURLEntryAddPointProperties(entry, internal.GetData(), user.GetData(), out, names);
    }
}

// Appends to out without clearing it, so the caller's earlier properties remain. Two points add
// six properties, in the order X, Y, Z for each point.
void KxOaURLEntryAddPointProperties(const KxOaURLEntry& entry, const char* internalBase,
                                    const char16_t* userBase, KxOaPropertyVector* out, KxUNameTable* names) {
    const std::vector<KxLVec3f>* points = entry.GetPoints();
    if (!points) return;
    static constexpr const char* kAxes[] = {"X", "Y", "Z"};
    static constexpr const char16_t* kUserAxes[] = {u"X", u"Y", u"Z"};
    KxUString8 internal;
    KxUString user;
    for (size_t j = 0; j < points->size(); ++j) {
        const double xyz[3] = {(*points)[j].x, (*points)[j].y, (*points)[j].z};
        for (int32_t axis = 0; axis < 3; ++axis) {
            internal.Format("%s[%zu].%s", internalBase, j, kAxes[axis]);
            // Assign starts the text afresh for each axis; AppendFormat alone would pile the
            // suffixes up.
            user.Assign(userBase);
            user.AppendFormat(u" [%zu].%ls", j, kUserAxes[axis]);
            KxUName* name = KxUName::Create(user.GetData(), internal.GetData(), names);
            name->AddRef();
            out->AddLinear(name, xyz[axis]);
            KxUName::Release(name);
        }
    }
}

void KxOaURLAttribute::Initialise() {
    // Init and Term gate the work on the component's count, so the steps below are skipped when
    // they return false.
    if (!KxUComponent::Init(&g_url_attribute_component, "KxOaURLAttribute")) return;
    // The bases start before registration because the class table refers to the type id of
    // KxOaPassiveAttribute.
    KxOaPassiveAttribute::Initialise();
    KxOaName::Initialise();
    KxOaRegisterClasses(kUrlClasses, kUrlClassCount);
}

void KxOaURLAttribute::Terminate() {
    if (!KxUComponent::Term(&g_url_attribute_component)) return;
    // Undoes Initialise in reverse: the classes go before the bases they rest on.
    KxOaUnregisterClasses(kUrlClasses, kUrlClassCount);
    KxOaName::Terminate();
    KxOaPassiveAttribute::Terminate();
}

int32_t KxOaURLAttribute::IsInitialised() {
    return g_url_attribute_component.initCount;
}

KxOaBase* KxOaExURLAttribute::Create() {
    return new KxOaExURLAttribute;
}

KxOaExURLAttribute::~KxOaExURLAttribute() {
    // Runs while the entries still exist, before the object starts to come apart.
    Invalidate();
    m_entries.Clear();
}

// Appends the entry and returns a pointer that the vector still owns; it is valid until the entry
// is erased. Unlike SetDefaultCategory, the default made here looks up a user text and is not
// given a name table.
KxOaURLEntry* KxOaExURLAttribute::AddEntry(const char16_t* name, const char16_t* url, KxUName* category) {
    auto* entry = new KxOaURLEntry;
    entry->SetName(name);
    entry->SetURL(url);
    if (category) {
        entry->SetCategory(category);
    } else {
        const char* internal = KxOaURLEntry::DefaultCategoryName(url);
        const char16_t* user = KxUName::LookUpUserName(internal);
        entry->SetCategory(new KxUName(user ? user : u"", internal));
    }
    m_entries.PushBack(entry);
    return entry;
}

void KxOaExURLAttribute::Write(KxUWriteStream* stream) {
    if (stream->schemaVersion >= kUrlEntryListVersion) {
        KxOaWriteAttributeUserNameBefore22(this, stream);
        m_entries.Write(stream);
        return;
    }
    // The older layout keeps only the first entry, so a list of three loses two. An empty list is
    // written as two empty strings.
    const KxOaURLEntry* first = m_entries.GetLength() ? m_entries.GetAt(0) : nullptr;
    KxOaAttribute::Write(stream);
    stream->WriteWideString(first && first->GetName() ? first->GetName() : u"");
    WriteClassNameBefore22(stream);
    stream->WriteWideString(first && first->GetURL() ? first->GetURL() : u"");
}

void KxOaExURLAttribute::Read(KxUReadStream* stream) {
    if (stream->dataVersion >= kUrlEntryListVersion) {
        KxOaReadAttributeUserNameBefore22(this, stream);
        m_entries.Read(stream);
        return;
    }
    KxOaAttribute::Read(stream);
    KxUString name;
    stream->ReadWideString(name);
    ReadClassNameBefore22(stream);
    KxUString url;
    stream->ReadWideString(url);
    // Two empty strings are how Write marks an empty list, so no entry is made from them.
    if (name.GetLength() == 0 && url.GetLength() == 0) return;
    // AddEntry appends, so the list is emptied first to end with exactly one entry.
    m_entries.Clear();
    // This layout stores no category; passing null lets AddEntry derive it from the URL.
    AddEntry(name.GetData(), url.GetData(), nullptr);
}

KxOaSceneBase* KxOaExURLAttribute::Clone(KxOaCopyContext* context) {
    // GetType is virtual while s_type is this class's own id, so they differ for an object of a
    // derived class, which goes on to CopyFrom.
    if (GetType() == s_type) return this;
    return CopyFrom(context);
}

KxOaSceneBase* KxOaExURLAttribute::CopyFrom(KxOaCopyContext* context) {
    // UrlMakeEx supplies the new object and UrlMoveEntries fills it, which empties this one's
    // list.
    return KxOaCloneAsEx(this, context, UrlMakeEx, UrlMoveEntries);
}

void KxOaExURLAttribute::GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) {
    m_entries.GetProperties(out, names, selector);
}
