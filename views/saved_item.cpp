// Saved items: the shared parts, their binary form and the prototype registry.
#include "views/saved_item.h"

#include <algorithm>
#include <vector>

#include "kernel/element_item_path.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/schema_stream_context.h"
#include "storage/xml_stream.h"
#include "views/group_item.h"

namespace {

// Keeps one prototype item for each registered type and makes new items by cloning it, which is
// how the binary reader turns a stored type id into an object. The registry lives between Init and
// Term, and lookups outside that span find nothing. An item's shared parts are its name, comments,
// guid and extra records; they are copied, swapped, merged and streamed together, with the schema
// version deciding which of them a binary stream holds. The XML form uses the registered type name
// as its element name. Index and text paths are found by climbing the parent links and turning the
// result round.
struct Prototype {
    int32_t typeId;
    // Owned by the registry from a successful registration until FreeEntry.
    KxOpSavedItem* item;
    char16_t* name;
};

KxUComponent g_saved_item_component;
// Null whenever the component is down; the lookups and RegisterPrototype test for that.
std::vector<Prototype>* g_registry;

// The result points into the vector, so it holds only until the next registration or removal.
Prototype* FindPrototype(int32_t typeId) {
    if (!g_registry) return nullptr;
    for (Prototype& entry : *g_registry)
        if (entry.typeId == typeId) return &entry;
    return nullptr;
}

// Prototype has no destructor because the vector copies entries as plain pointers when it grows.
// Each entry must therefore be freed here exactly once, as it leaves the registry.
void FreeEntry(Prototype& entry) {
    delete entry.item;
    KxUWcsFree(entry.name);
}

}  // namespace

void KxOpSavedItem::Init() {
    if (!KxUComponent::Init(&g_saved_item_component, "KxOpSavedItem")) return;
    KxUError::Init();
    KxUString::Init();
    KxUWeakReferenceTarget::Init();
    KxOpElementItemPath::Init();
    KxUGuid::Init();
    KxUSchemaStreamContext::Init();
    // The registry must exist before the folder type is registered, since RegisterPrototype
    // refuses while it is null.
    g_registry = new std::vector<Prototype>;
    RegisterPrototype(new KxOpFolderItem, u"viewfolder");
}

void KxOpSavedItem::Term() {
    if (!KxUComponent::Term(&g_saved_item_component)) return;
    UnregisterPrototype(eTypeFolder);
    // Prototypes of other types may still be registered. They go before the services below are
    // shut down, because an item's destructor frees strings and record lists.
    for (Prototype& entry : *g_registry) FreeEntry(entry);
    delete g_registry;
    g_registry = nullptr;
    // The services stop in the reverse of the order in which Init started them.
    KxUSchemaStreamContext::Term();
    KxUGuid::Term();
    KxOpElementItemPath::Term();
    KxUWeakReferenceTarget::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxOpSavedItem::IsInitialised() {
    return g_saved_item_component.initCount;
}

bool KxOpSavedItem::RegisterPrototype(KxOpSavedItem* prototype, const char16_t* typeName) {
    // On false the caller still owns the prototype; on true the registry does. A second prototype
    // for a type id is refused, not swapped in.
    if (!g_registry || !prototype || FindPrototype(prototype->GetTypeId())) return false;
    Prototype entry{prototype->GetTypeId(), prototype, nullptr};
    KxUWcsAssign(&entry.name, typeName);
    g_registry->push_back(entry);
    return true;
}

bool KxOpSavedItem::UnregisterPrototype(int32_t typeId) {
    Prototype* entry = FindPrototype(typeId);
    if (!entry) return false;
    FreeEntry(*entry);
    // The index is worked out from the entry's address, so this must come before anything else
    // that moves the vector's elements.
    g_registry->erase(g_registry->begin() + (entry - g_registry->data()));
    return true;
}

KxOpSavedItem* KxOpSavedItem::CreateByTypeId(int32_t typeId) {
    const Prototype* entry = FindPrototype(typeId);
    // The caller owns the clone; the prototype itself is never handed out.
    return entry ? entry->item->Clone() : nullptr;
}

const char16_t* KxOpSavedItem::GetTypeName(int32_t typeId) {
    const Prototype* entry = FindPrototype(typeId);
    return entry ? entry->name : nullptr;
}

int32_t KxOpSavedItem::GetTypeIdByName(const char16_t* name) {
    if (!g_registry || !name) return -1;
    for (const Prototype& entry : *g_registry)
        if (KxUWcsEqual(entry.name, name)) return entry.typeId;
    return -1;
}

void KxOpSavedItem::WriteItem(KxUWriteStream& stream, const KxOpSavedItem* item) {
    if (!item) {
        stream.WriteKind11Word(uint32_t(eTypeEmptySlot));
        return;
    }
    // The type id goes ahead of the body because ReadItem needs it to choose the prototype that
    // reads the rest.
    stream.WriteKind11Word(uint32_t(item->GetTypeId()));
    item->WriteBinary(stream);
}

KxOpSavedItem* KxOpSavedItem::ReadItem(KxUReadStream& stream, void* context) {
    const int32_t typeId = int32_t(stream.ReadKind11Word());
    if (stream.error) return nullptr;
    // WriteItem stores no length, so the body of an unknown type cannot be stepped over. The
    // stream is put into error instead.
    KxOpSavedItem* item = typeId < 0 ? nullptr : CreateByTypeId(typeId);
    if (!item) {
        stream.SetError(16);
        return nullptr;
    }
    // The item is returned even if its body fails to read, so callers check the stream's error and
    // still own the item.
    item->ReadBinary(stream, context);
    return item;
}

KxOpSavedItem::KxOpSavedItem(uint32_t typeWord) : m_type(typeWord) {}

KxOpSavedItem::KxOpSavedItem(const KxOpSavedItem& other)
    : KxUWeakReferenceTarget(other), m_type(other.m_type) {
    // The guid is copied as well, but m_parent is not; Duplicate is the way to get a copy with an
    // identity of its own.
    AssignParts(other);
}

KxOpSavedItem::~KxOpSavedItem() {
    KxUWcsFree(m_name);
    KxUSchemaStreamContext::FreeRecordList(m_extra);
}

void KxOpSavedItem::AssignParts(const KxOpSavedItem& other) {
    // Without this test, assigning an item to itself would clear its comments before copying them.
    if (this == &other) return;
    SetName(other.m_name);
    m_comments.Clear();
    m_comments.AppendCopies(other.m_comments);
    m_type = other.m_type;
    m_guid = other.m_guid;
    KxUSchemaStreamContext::FreeRecordList(m_extra);
    KxUSchemaStreamContext::CopyRecordList(m_extra, other.m_extra);
}

void KxOpSavedItem::SetName(const char16_t* name) {
    // An empty name is stored as null, so the path functions can tell an unnamed item by the
    // pointer alone.
    if (name && !*name) name = nullptr;
    KxUWcsAssign(&m_name, name);
}

void KxOpSavedItem::ExchangeParts(KxOpSavedItem& other, int32_t parts) {
    // Swapping means a second call with the same arguments restores both items. The type and guid
    // stay where they are.
    if (parts & ePartName) std::swap(m_name, other.m_name);
    if (parts & ePartComments) m_comments.Swap(other.m_comments);
    if (parts & ePartExtra) m_extra.Swap(other.m_extra);
}

void KxOpSavedItem::WriteBinary(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    stream.WriteWideString(m_name);
    m_comments.Write(stream);  // the oldest single-text form is only read
    // Both tests are strict, so a stream at exactly eGuidVersion has no guid. ReadBinary must keep
    // the same order and the same tests.
    if (version > eGuidVersion) m_guid.Write(stream);
    if (version > eExtraVersion) KxUSchemaStreamContext::WriteRecordList(stream, m_extra);
}

void KxOpSavedItem::ReadBinary(KxUReadStream& stream, void*) {
    const int32_t version = stream.schemaVersion;
    KxUString name;
    stream.ReadWideString(name);
    SetName(name.GetData());
    if (version > eCommentListVersion) {
        m_comments.Read(stream);
    } else {
        m_comments.Clear();
        KxUString8 text;
        stream.ReadString(text);
        // The older form holds one UTF-8 text, which becomes a single comment with id 0; an empty
        // text gives no comment.
        if (text.GetLength() > 0) {
            KxUString body;
            KxUString::FromUtf8(text.GetData(), -1, &body);
            m_comments.Append(new KxOpComment(body.GetData(), KxOpComment::eCOMMENT_NEW, u"", 0));
        }
    }
    if (version > eGuidVersion)
        m_guid.Read(stream);
    else
        m_guid.Clear();
    // Like the guid above, the old records are dropped even when the stream has none, so reading
    // into a used item leaves nothing stale.
    KxUSchemaStreamContext::FreeRecordList(m_extra);
    if (version > eExtraVersion) KxUSchemaStreamContext::ReadRecordList(stream, m_extra);
}

void KxOpSavedItem::AddComment(const char16_t* text, int64_t id) {
    m_comments.Append(new KxOpComment(text, KxOpComment::eCOMMENT_NEW, nullptr, id));
}

KxOpSavedItem* KxOpSavedItem::Duplicate() const {
    KxOpSavedItem* copy = Clone();
    // Clone copies guids, which would leave two items with one identity. The copy and the items
    // the walker yields get new ones, but an item without a guid stays without.
    if (copy->HasGuid()) copy->SetGuid(KxUGuid::NewGuid());
    KxOpSavedItemWalker walker(copy);
    while (KxOpSavedItem* item = walker.Next())
        if (item->HasGuid()) item->SetGuid(KxUGuid::NewGuid());
    return copy;
}

void KxOpSavedItem::GetIndexPath(const KxOpSavedItem* item, KxUIntVector* out) {
    out->Resize(0);
    // Indexes are gathered from the item upwards and then reversed: child 2 of the root's child 0
    // pushes 2, 0 and ends as 0, 2. The root adds no index, so its path is empty.
    for (; item && item->m_parent; item = item->m_parent) out->PushBack(item->m_parent->IndexOfChild(item));
    std::reverse(out->Begin(), out->End());
}

void KxOpSavedItem::GetPathText(const KxOpSavedItem* item, KxUString* out) {
    std::vector<const char16_t*> names;
    // Unnamed items are skipped and the climb goes on, unlike in GetDisplayPath. The pointers are
    // borrowed from the items and are used before this returns.
    for (; item; item = item->m_parent)
        if (item->m_name) names.push_back(item->m_name);
    out->Assign(u"");
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (out->GetLength() > 0) out->AppendChar(u'\n');
        out->Append(*name);
    }
}

void KxOpSavedItem::GetItemPath(const KxOpSavedItem* item, KxOpElementItemPath* out) {
    GetPathText(item, &out->path);
}

void KxOpSavedItem::GetDisplayPath(KxUString* out, int32_t maxLength) const {
    std::vector<const char16_t*> names;
    // The climb ends at the first unnamed item, so named ancestors above it do not appear.
    for (const KxOpSavedItem* item = this; item && item->m_name; item = item->m_parent)
        names.push_back(item->m_name);
    KxUString whole;
    whole.Assign(u"");
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (name != names.rbegin()) whole.Append(u"->");
        whole.Append(*name);
    }
    const int32_t length = whole.GetLength();
    // A negative maxLength means no limit.
    if (maxLength < 0 || length <= maxLength) {
        out->Swap(whole);
        return;
    }
    constexpr int32_t kEllipsis = 5;  // " ... "
    if (maxLength < kEllipsis) {
        out->AssignN(whole.GetData(), maxLength);
        return;
    }
    // The tail gets the odd character. "Alpha->Beta->Gamma" has 18 characters; with a limit of 16,
    // 11 remain beside the ellipsis, so head is 5 and tail 6, giving "Alpha ... >Gamma", exactly
    // 16.
    const int32_t head = (maxLength - kEllipsis) / 2;
    const int32_t tail = maxLength - kEllipsis - head;
    out->AssignN(whole.GetData(), head);
    out->Append(u" ... ");
    out->Append(whole.GetData() + length - tail);
}

void KxOpSavedItem::MakeNameUnique(KxOpSavedItem* item, const KxOpGroupItem& group, const char16_t* suffix) {
    KxUString name;
    // When UniqueChildName returns false the item keeps its name.
    if (group.UniqueChildName(&name, item->m_name, suffix)) item->SetName(name.GetData());
}

bool KxOpSavedItem::Reconcile(KxOpSavedItem&, const KxOpSavedItemIndex&, KxOpMergeListener*) {
    return true;
}

void KxOpSavedItem::MergeFrom(KxOpSavedItem& other) {
    // Only comments are merged; this item's name, guid and extra records stay as they are.
    m_comments.Merge(other.m_comments);
}

void KxOpSavedItem::WriteElement(KxUXMLStream& archive) {
    const char16_t* typeName = GetTypeName(GetTypeId());
    // An item whose type is not registered has no element name and is left out without an error.
    if (!typeName || !archive.BeginElement(typeName, false)) return;
    Serialise(archive);
    archive.EndElement(typeName);
}

void KxOpSavedItem::Serialise(KxUXMLStream& archive) {
    // Attributes belong to the element's start tag in XML, so they have to come before any
    // content.
    SerialiseAttributes(archive);
    SerialiseContent(archive);
}

void KxOpSavedItem::SerialiseAttributes(KxUXMLStream& archive) {
    constexpr int32_t kGuidArchiveVersion = 116;
    const int32_t mode = archive.IsWriting();
    // Only 1 writes and 0 reads; with any other mode the item and archive are left alone.
    if (mode == 1) {
        archive.WideAttribute(u"name", &m_name);
        if (HasGuid() && archive.GetVersion() >= kGuidArchiveVersion) {
            KxUString text;
            m_guid.ToString(&text);
            archive.TextAttribute(u"guid", &text);
        }
    } else if (mode == 0) {
        char16_t* name = nullptr;
        // A missing name attribute leaves the present name, whereas a missing guid below clears
        // the guid. SetName keeps its own copy, so the buffer is freed here.
        if (archive.WideAttribute(u"name", &name)) SetName(name);
        KxUWcsFree(name);
        KxUString text;
        archive.TextAttributeOr(u"guid", &text, u"");
        KxUGuid parsed;
        if (text.GetLength() == 0) {
            m_guid.Clear();
        } else if (parsed.FromString(text.GetData())) {
            m_guid = parsed;
        } else {
            KxUString message;
            message.Format(
                u"Optional attribute \"guid\", text: \"%ls\" cannot be converted to guid in file: \"%ls\".",
                text.GetData(), archive.GetFileName() ? archive.GetFileName() : u"");
            archive.SetError(5, message.GetData());
        }
    }
}

void KxOpSavedItem::SerialiseContent(KxUXMLStream& archive) {
    m_comments.Serialise(&archive);
}
