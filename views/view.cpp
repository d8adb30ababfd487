// Saved views: their parts, merging and stored forms, and the component of the view kinds.
#include "views/view.h"

#include "kernel/element_record.h"
#include "kernel/model_action.h"
#include "math/vector.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/xml_stream.h"
#include "views/anim_view.h"
#include "views/cut_view.h"

namespace {

KxUComponent g_view_component;

}  // namespace

void KxOpView::Init() {
    // The rest runs only when the component call returns true. The base components are brought up
    // before the prototypes are registered, and Term undoes both in the opposite order.
    if (!KxUComponent::Init(&g_view_component, "KxOpView")) return;
    KxOpSavedItem::Init();
    KxOpRedline::Init();
    KxOpElementRecord::Init();
    RegisterPrototype(new KxOpView, u"view");
    RegisterPrototype(new KxOpCutView, u"cutview");
    RegisterPrototype(new KxOpAnimView, u"animation");
}

void KxOpView::Term() {
    if (!KxUComponent::Term(&g_view_component)) return;
    UnregisterPrototype(eTypeView);
    UnregisterPrototype(eTypeCutView);
    UnregisterPrototype(eTypeAnimation);
    KxOpElementRecord::Term();
    KxOpRedline::Term();
    KxOpSavedItem::Term();
}

int32_t KxOpView::IsInitialised() {
    return g_view_component.initCount;
}

void KxOpOverrideHandle::Release() {
    // A new handle counts 1 for its creator. With one clone sharing it the count is 2, so the
    // first release leaves 1 and returns, and the second frees record and handle.
    if (--refs > 0) return;
    if (record) record->Release();
    delete this;
}

KxOpView::KxOpView(const KxOpView& other)
    : KxOpSavedItem(other), m_value(other.m_value), m_redlines(other.m_redlines) {
    // The override list is not among the initialisers, so it starts empty and is filled here, with
    // a reference added for each handle that the destructor will give back.
    ShareOverridesOf(other);
}

KxOpView::~KxOpView() {
    ReleaseOverrides();
}

void KxOpView::ReleaseOverrides() {
    for (int32_t i = 0; i < m_overrides.GetLength(); ++i) m_overrides[i]->Release();
    m_overrides.Resize(0);
}

// Appends without releasing what the list already holds, so a caller that wants a replacement
// calls ReleaseOverrides first. The handles themselves are shared, so a change to a record shows
// in every view holding it.
void KxOpView::ShareOverridesOf(const KxOpView& other) {
    m_overrides.Reserve(m_overrides.GetLength() + other.m_overrides.GetLength());
    for (int32_t i = 0; i < other.m_overrides.GetLength(); ++i) {
        other.m_overrides[i]->AddRef();
        m_overrides.PushBack(other.m_overrides[i]);
    }
}

void KxOpView::ExchangeParts(KxOpSavedItem& other, int32_t parts) {
    KxOpSavedItem::ExchangeParts(other, parts);
    auto* view = dynamic_cast<KxOpView*>(&other);
    // Against an item of another kind only the base parts are exchanged.
    if (!view || view == this) return;
    if (parts & ePartValue) m_value.Swap(view->m_value);
    if (parts & ePartRedlines) m_redlines.Swap(view->m_redlines);
    // The pointers change lists together with their references, so no count needs adjusting. Parts
    // of 0x500, for example, swap the value and the records but leave the redlines.
    if (parts & ePartRecords) m_overrides.Swap(view->m_overrides);
}

bool KxOpView::GetLocation(KxLVec3f* out) const {
    *out = m_value.GetViewPoint().camera.position;
    return true;
}

bool KxOpView::Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex&, KxOpMergeListener*) {
    const auto* view = dynamic_cast<const KxOpView*>(&other);
    // Only the value decides: views whose redlines or records differ still match.
    return view && m_value.Equals(view->m_value);
}

void KxOpView::MergeFrom(KxOpSavedItem& other) {
    KxOpSavedItem::MergeFrom(other);
    auto* view = dynamic_cast<KxOpView*>(&other);
    // Merging a view with itself must stop here, because ReleaseOverrides would empty the very
    // list that is then shared.
    if (!view || view == this) return;
    m_value.Assign(view->m_value);
    m_redlines.MergeUnique(view->m_redlines);
    if (view->m_overrides.GetLength() == 0) return;
    // A handle already held by both views survives this: its count goes from 2 to 1, then back to
    // 2 when it is shared again.
    ReleaseOverrides();
    ShareOverridesOf(*view);
}

void KxOpView::WriteBinary(KxUWriteStream& stream) const {
    KxOpSavedItem::WriteBinary(stream);
    m_value.Write(stream);
    // ReadBinary makes the same version test; the two must agree or the reader loses its place in
    // the stream.
    if (stream.schemaVersion <= eRedlinesVersion) return;
    m_redlines.WriteBinary(stream);
    KxUPtrVector<KxOpElementRecord> records;
    records.Reserve(m_overrides.GetLength());
    // Handles without a record are skipped, so three handles with an empty middle one come back as
    // two.
    for (int32_t i = 0; i < m_overrides.GetLength(); ++i)
        if (m_overrides[i]->record) records.PushBack(m_overrides[i]->record);
    KxOpElementRecord::WriteAll(&stream, records);
}

void KxOpView::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    m_value.Read(stream);
    // Cleared before the version test, so an older or failing stream does not leave the previous
    // redlines and overrides beside the new value.
    m_redlines.Clear();
    ReleaseOverrides();
    if (stream.schemaVersion <= eRedlinesVersion || stream.error) return;
    m_redlines.ReadBinary(stream);
    if (stream.error) return;
    KxUPtrVector<KxOpElementRecord> records;
    if (!KxOpElementRecord::ReadAll(&stream, &records)) {
        // Gives back the records read before the failure; the view then keeps its redlines but has
        // no overrides.
        KxOpElementRecord::ReleaseAll(&records);
        return;
    }
    m_overrides.Reserve(records.GetLength());
    for (int32_t i = 0; i < records.GetLength(); ++i) {
        // The handle's initial count of 1 is this view's reference, so no AddRef follows. Sharing
        // between views is not stored: each view read gets handles of its own.
        auto* handle = new KxOpOverrideHandle;
        handle->record = records[i];  // the reference the read gave
        m_overrides.PushBack(handle);
    }
}

void KxOpView::OnModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eTransform) ApplyTransform(action.transform);
    // Every kind of action reaches the records, not just transforms.
    for (int32_t i = 0; i < m_overrides.GetLength(); ++i)
        if (KxOpElementRecord* record = m_overrides[i]->record) record->ApplyModelAction(action);
}

void KxOpView::SerialiseAttributes(KxUXMLStream& archive) {
    KxOpSavedItem::SerialiseAttributes(archive);
    KxUXMLViewLinkResolver* resolver = archive.GetViewLinkResolver();
    // The link is only produced on writing; nothing is taken from the archive here when reading.
    if (archive.IsWriting() != 1 || !resolver) return;
    KxUString link;
    link.Assign(u"");
    if (resolver->ResolveViewLink(&m_value.GetViewPoint(), &m_redlines, &link) != 1) return;
    const char16_t* text = link.GetData() ? link.GetData() : u"";
    const char16_t* slash = KxUWcsRChr(text, u'/');
    const char16_t* backslash = KxUWcsRChr(text, u'\\');
    // Picks whichever separator comes last, as a link may mix both. In "views\set/a.jpg" the slash
    // is later than the backslash, leaving "a.jpg".
    const char16_t* separator = !slash              ? backslash
                                : !backslash        ? slash
                                : slash > backslash ? slash
                                                    : backslash;
    KxUString file;
    // Without a separator the whole link is used; a link ending in one gives an empty name.
    file.Assign(separator ? separator + 1 : text);
    archive.TextAttribute(u"href", &file);
}

void KxOpView::SerialiseContent(KxUXMLStream& archive) {
    // The value comes ahead of the base content here, whereas the binary form puts the base first.
    m_value.Serialise(archive);
    KxOpSavedItem::SerialiseContent(archive);
    m_redlines.Serialise(archive);
}

bool KxOpView::FindTagForComment(uint64_t commentId, uint64_t* tagId) const {
    const KxOpRedlineTag* tag = m_redlines.FindTagByComment(commentId);
    *tagId = tag ? tag->id : 0;
    return tag != nullptr;
}
