// Saved-item trees as document elements: the tree, its GUID index and the edits made through them.
#include "views/saved_items_element.h"

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "storage/object_stream.h"
#include "views/group_item.h"

namespace {

KxUComponent g_saved_items_component;
KxOpFolderItem* g_emptyFolder;

}  // namespace

void KxOpSavedItemsElement::Init() {
    if (!KxUComponent::Init(&g_saved_items_component, "KxOpSavedItemsElement")) return;
    KxOpElement::Init();
    KxOpSavedItem::Init();
    KxOpAutoLock::Init();
    g_emptyFolder = new KxOpFolderItem;
}

void KxOpSavedItemsElement::Term() {
    if (!KxUComponent::Term(&g_saved_items_component)) return;
    delete g_emptyFolder;
    g_emptyFolder = nullptr;
    KxOpAutoLock::Term();
    KxOpSavedItem::Term();
    KxOpElement::Term();
}

int32_t KxOpSavedItemsElement::IsInitialised() {
    return g_saved_items_component.initCount;
}

KxOpFolderItem* KxOpSavedItemsElement::GetEmptyFolder() {
    return g_emptyFolder;
}

KxOpSavedItemsElement::KxOpSavedItemsElement(bool assignGuids)
    : m_root(new KxOpFolderItem), m_assignGuids(assignGuids) {}

KxOpSavedItemsElement::KxOpSavedItemsElement(KxOpFolderItem* root, bool assignGuids)
    : m_root(root ? root : new KxOpFolderItem), m_assignGuids(assignGuids) {}

KxOpSavedItemsElement::~KxOpSavedItemsElement() {
    delete m_root;
}

uint32_t KxOpSavedItemsElement::IndexFlags() const {
    return KxOpSavedItemIndex::eRecursive | KxOpSavedItemIndex::eDescendantsOnly |
           (m_assignGuids ? uint32_t(KxOpSavedItemIndex::eAssignMissing) : 0u);
}

bool KxOpSavedItemsElement::RebuildIndex() {
    m_index.Clear();
    return m_index.Add(m_root, IndexFlags());
}

void KxOpSavedItemsElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpSavedItemsElement&>(other);
    if (&source == this) return;
    m_root->Assign(*source.m_root);
    // The source's tree satisfied the index, so its copy must too.
    if (!RebuildIndex()) KxUError::ReportFatal(u"KxOpSavedItemsElement: the copied tree repeats a GUID");
}

void KxOpSavedItemsElement::Write(KxOpElementWriteContext& context, int32_t) {
    m_root->WriteChildrenBinary(*context.GetStream());
}

void KxOpSavedItemsElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    m_root->ReadChildrenBinary(*stream, &context);
    if (!RebuildIndex()) stream->SetError(16);
}

void KxOpSavedItemsElement::ApplyModelAction(KxOpModelAction& action) {
    m_root->OnModelAction(action);
}

int32_t KxOpSavedItemsElement::AddItem(KxOpSavedItemsElement* element, KxOpSavedItem* item) {
    if (!element || !item) return eBadParent;
    if (!element->m_index.Add(item, KxOpSavedItemIndex::eRecursive)) {
        element->m_index.RemoveTree(item);
        return eGuidClash;
    }
    element->m_root->AppendChild(item);
    return eDone;
}

int32_t KxOpSavedItemsElement::AppendToRoot(KxOpSavedItemsElement* element, KxOpSavedItem* item) {
    if (!element || !item) return eBadParent;
    const uint32_t flags = KxOpSavedItemIndex::eRecursive |
                           (element->m_assignGuids ? uint32_t(KxOpSavedItemIndex::eAssignMissing) : 0u);
    if (!element->m_index.Add(item, flags)) {
        element->m_index.RemoveTree(item);
        return eGuidClash;
    }
    element->m_root->AppendChild(item);
    return eDone;
}

int32_t KxOpSavedItemsElement::InsertItem(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                                          int32_t position, KxOpSavedItem* item) {
    if (!item || item->GetParent()) return eHasParent;
    KxOpElementClass* elementClass = KxOpElementClass::Get(classIndex);
    if (!document || !elementClass) return eNotCommitted;
    auto* element = dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex));
    if (!element) {
        if (parent && parent != g_emptyFolder) return eBadParent;
        if (position != 0) return eBadPosition;
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(elementClass, document, 0, nullptr);
        if (!lock.GetRegistration()) return eNotCommitted;
        element = dynamic_cast<KxOpSavedItemsElement*>(
            document->GetElementForEdit(classIndex, lock.GetRegistration()));
        return element ? AppendToRoot(element, item) : eNotCommitted;
    }
    KxOpGroupItem* group = parent ? parent : element->m_root;
    if (position < 0 || position > group->GetChildCount()) return eBadPosition;
    if (!element->m_root->Contains(group)) return eBadParent;

    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(elementClass, document, 0, nullptr);
    if (!lock.GetRegistration() || document->GetElementForEdit(classIndex, lock.GetRegistration()) != element)
        return eNotCommitted;
    const uint32_t flags = KxOpSavedItemIndex::eRecursive |
                           (element->m_assignGuids ? uint32_t(KxOpSavedItemIndex::eAssignMissing) : 0u);
    if (!element->m_index.Add(item, flags)) {
        element->m_index.RemoveTree(item);
        return eGuidClash;
    }
    group->InsertChild(position, item);
    return eDone;
}
