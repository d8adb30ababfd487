// The kernel's operations on the loaded models and the views as a whole: the aggregate
// description of the document, element rebuilds from the models, model sorting, lookups of
// occurrences by index text and GUIDs, picking helpers, the profile state and view listeners,
// and the document predicates.
#include <algorithm>
#include <vector>

#include "bridge/aggregate_model_definition.h"
#include "formats/scenes/scene.h"
#include "kernel/auto_lock.h"
#include "kernel/file_info.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "kernel/view_settings.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/link_positions.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_set.h"
#include "scene/pointer_map.h"
#include "scene/unit.h"
#include "scene/user_text_collation.h"
#include "selection/selection_element.h"
#include "storage/guid.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"
#include "views/saved_views_element.h"
#include "views/view_value_element.h"

namespace {

// The whole text is an unsigned decimal below 2^32; no sign, no other character.
bool ParseIndex(const char16_t* first, const char16_t* last, uint32_t* out) {
    // An empty text is refused here, because the loop would otherwise run no times and report a
    // valid 0.
    if (first == last) return false;
    // The sum is kept in 64 bits and checked after each digit, so it cannot wrap: before a step it
    // is at most 2^32 - 1, and ten times that plus nine still fits. "4294967295" passes and
    // "4294967296" fails at its last digit. Leading zeros are accepted, and the output is written
    // only on success.
    uint64_t value = 0;
    for (const char16_t* p = first; p != last; ++p) {
        if (*p < u'0' || *p > u'9') return false;
        value = value * 10 + uint64_t(*p - u'0');
        if (value > 0xffffffffu) return false;
    }
    *out = uint32_t(value);
    return true;
}

// The unit rectangle of a window rectangle, one pixel wider and higher so that it covers the
// last pixel; false when the viewer has no size.
bool NormalisedRect(KxOaViewer* viewer, int32_t x, int32_t y, int32_t width, int32_t height, KxLBox2f* out) {
    // The corners come out as fractions of the window, from doubles, so adding the width and the
    // extra pixel cannot overflow an int. In a window 200 wide, x = 90 with width 20 gives 90/200
    // = 0.45 to 111/200 = 0.555.
    int32_t w = 0, h = 0;
    viewer->GetWindowSize(&w, &h);
    if (w <= 0 || h <= 0) return false;
    *out = {{double(x) / w, double(y) / h},
            {(double(x) + double(width) + 1.0) / w, (double(y) + double(height) + 1.0) / h}};
    return true;
}

}  // namespace

// Gives null when the element class has no record or the document has no such element. The result
// points at what the element itself hands out, so it must not be kept across a reset of that
// class, which deletes the element.
KxNvViewPoint* KxOpKernel::GetCurrentViewpoint() {
    const KxOpElementClass* record = KxOpCurrentViewElement::GetClass();
    auto* element = record ? static_cast<KxOpCurrentViewElement*>(GetElement(record->index)) : nullptr;
    return element ? &element->GetView().GetViewPoint() : nullptr;
}

// Despite being a getter, this can write: when the primary viewer's planes differ from the
// element's, they are copied into the element first, so the viewer wins and the caller gets the
// planes now in effect. The copy takes no lock and fires no change. Without a primary viewer the
// stored planes are returned as they are.
KxOaClipPlaneSet* KxOpKernel::GetClipPlanes() {
    const KxOpElementClass* record = KxOpCurrentViewElement::GetClass();
    auto* element = record ? static_cast<KxOpCurrentViewElement*>(GetElement(record->index)) : nullptr;
    if (!element) return nullptr;
    KxOaClipPlaneSet& planes = element->GetView().GetClipPlanes();
    if (m_primaryViewer && !m_primaryViewer->clipPlanes.Equals(planes)) planes = m_primaryViewer->clipPlanes;
    return &planes;
}

KxOpFolderItem* KxOpKernel::GetSavedViewsRoot() {
    const KxOpElementClass* record = KxOpSavedViewsElement::GetClass();
    auto* element = record ? static_cast<KxOpSavedViewsElement*>(GetElement(record->index)) : nullptr;
    return element ? element->GetRoot() : nullptr;
}

KxOpAnimView* KxOpKernel::GetCurrentAnimation() {
    const KxOpElementClass* record = KxOpCurrentAnimationElement::GetClass();
    auto* element = record ? static_cast<KxOpCurrentAnimationElement*>(GetElement(record->index)) : nullptr;
    return element ? &element->GetAnimation() : nullptr;
}

namespace {

// The lookup shared by the section and plan views. Element has to offer a static GetClass and a
// GetView whose result can be pointed at. The static_cast relies on the table holding, at a
// class's index, an element of that class.
template <typename Element>
KxOpAnonView* ValueOf(KxOpKernel* kernel) {
    const KxOpElementClass* record = Element::GetClass();
    auto* element = record ? static_cast<Element*>(kernel->GetElement(record->index)) : nullptr;
    return element ? &element->GetView() : nullptr;
}

}  // namespace

KxOpAnonView* KxOpKernel::GetSectionView() {
    return ValueOf<KxOpSectionViewElement>(this);
}

KxOpAnonView* KxOpKernel::GetPlanView() {
    return ValueOf<KxOpPlanViewElement>(this);
}

// Returns 0 when there is no model or no definition to fill, leaving the argument untouched; 1
// when the definition was filled; 2 when it was filled and at least one model carries the sort
// flag that SortModels sets.
int32_t KxOpKernel::GetAggregateDefinition(KxOpAggregateModelDefinition* definition) {
    const int32_t count = m_sceneRecord.models.GetLength();
    if (count == 0 || !definition) return 0;
    // Clearing first lets a caller fill the same definition repeatedly without the instances of an
    // earlier call piling up.
    definition->Clear();
    definition->SetAggregateId(m_sceneRecord.guid);
    definition->SetWorldUnits(m_sceneRecord.units);
    definition->SetWorldUpDirection(m_sceneRecord.axes[0]);
    definition->SetWorldNorthDirection(m_sceneRecord.axes[1]);
    definition->SetWorldFrontDirection(m_sceneRecord.axes[2]);
    bool sorted = false;
    for (int32_t i = 0; i < count; ++i) {
        const KxOpModel* model = m_sceneRecord.models[i];
        auto* instance = new KxOpModelInstance;
        instance->SetMedia(model->path.GetData());
        instance->SetInstanceId(model->sceneGuid);
        // Units go in as an override only if the model was opened with one. The units in force are
        // recorded separately on the next line, so a file's own units are not turned into an
        // override when the definition is opened again.
        if (model->overrideFlags & KxOpSceneRef::eOverrideUnits) instance->SetUnits(model->units);
        instance->SetModelUnits(model->units);
        if (model->overrideFlags & KxOpSceneRef::eOverrideTransform) {
            // The record's placement includes the change from the model's units (its own or the
            // overriding ones) to the world's, which a definition leaves to those units (opening
            // multiplies it in): it is divided out here, so that the definition opens into the
            // same placement.
            const double factor = KxOaUnit::GetLinearConversion(m_sceneRecord.units, model->units);
            KxLAffine3f placement;
            placement.linear = model->transform;
            placement.translation = model->translation;
            // With a world in millimetres and a model in metres the factor is 0.001, so a stored
            // entry of 1000 goes out as 1. The translation is copied unscaled, as the units affect
            // the linear part alone.
            for (double& entry : placement.linear.m) entry *= factor;
            instance->SetTransform(placement, model->transformResult);
        }
        // The instance is handed over as a plain pointer and is not freed here.
        definition->AddModelInstance(instance);
        sorted = sorted || model->sortFlag != 0;
    }
    return sorted ? 2 : 1;
}

// Rebuilds the document's element of one class by deleting it and merging in each model's own
// element, in model order. The caller must hold an edit registration for exactly this class; any
// other registration, or none, leaves the document as it was.
void KxOpKernel::ResetElementFromModels(int32_t classIndex, KxOpStateRegistration* registration) {
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record || !registration || registration->channel != eChannelEdit ||
        registration->kind != eKindElementClass || registration->object != record)
        return;
    // If the deletion is refused the method stops, since the models' contents would otherwise be
    // merged over an element that is still there.
    if (!DeleteElement(classIndex, registration)) return;
    for (int32_t m = 0; m < m_sceneRecord.models.GetLength(); ++m) {
        KxOpModel* model = m_sceneRecord.models[m];
        KxOpScene* scene = model->GetScene();
        if (!scene) continue;
        // The model's element is copied into a table of its own, so the merge sees this one class
        // and the model keeps its table for later resets. The temporary table is freed in each
        // turn of the loop.
        KxOpElementVector one;
        KxOpElementTable::CopyOne(&one, scene->GetElements(), classIndex);
        KxOpElementTable::Merge(&m_sceneRecord.elements, &one, 1,
                                const_cast<char16_t*>(model->localPath.GetData()));
        KxOpElementTable::Free(&one);
    }
}

// Takes the lock whose registration ResetElementFromModels insists on, then clears the modified
// mark of the element found afterwards. False means an unknown class, a refused lock or no element
// once the rebuild is over.
bool KxOpKernel::ResetElementClass(int32_t classIndex) {
    KxOpElementClass* record = KxOpElementClass::Get(classIndex);
    if (!record) return false;
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, this, 0, nullptr);
        if (!lock.GetRegistration()) return false;
        ResetElementFromModels(classIndex, lock.GetRegistration());
    }
    // The lock's end marks the element changed: the mark goes afterwards.
    KxOpElement* element = GetElement(classIndex);
    if (!element) return false;
    element->modified = false;
    return true;
}

// Orders the models by their local path, ignoring case, and sorts the tree inside each one.
// Everything happens under one document lock; if that is refused, nothing is touched.
void KxOpKernel::SortModels() {
    KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eSaveMask, false);
    if (!lock) return;
    // The raised depth spans all the rearranging and is lowered again before FireChange, so the
    // one change reported at the end is fired at the caller's own depth.
    ++m_batchDepth;
    DiscardUndo();
    ClearSelection();
    KxUPtrVector<KxOpModel>& models = m_sceneRecord.models;
    if (models.GetLength() > 1) {
        // The stable sort keeps models whose paths differ in case alone in their present order. A
        // null path compares as an empty text and so comes first. Pointers are moved, not the
        // models.
        std::stable_sort(models.Begin(), models.End(), [](const KxOpModel* a, const KxOpModel* b) {
            const char16_t* left = a->localPath.GetData() ? a->localPath.GetData() : u"";
            const char16_t* right = b->localPath.GetData() ? b->localPath.GetData() : u"";
            return KxUWcsCompareNoCase(left, right) < 0;
        });
        // The scene's children must follow the same order as the model list, because index paths
        // take a child's position below the container as the model's index. A single model has no
        // siblings to be ordered against.
        if (m_currentScene) m_currentScene->SortChildren(false);
    }
    // Flag and locale are set on every model, a lone one included, since the tree inside it is
    // sorted too. The flag is what makes GetAggregateDefinition answer 2.
    const char* locale = KxOaGetCollationLocaleName();
    for (int32_t i = 0; i < models.GetLength(); ++i) {
        models[i]->sortFlag = 1;
        models[i]->sortLocale.Assign(locale);
        SortModelTree(models[i]);
    }
    // This has to follow both sorts: the link lists are refreshed once the children stand in their
    // final order, and the hierarchy is updated over the refreshed links.
    if (m_currentScene && models.GetLength() > 1) {
        m_currentScene->RefreshLinkLists();
        m_currentScene->UpdateHierarchy(1, nullptr);
    }
    --m_batchDepth;
    // The value of m_modified is kept across the firing and put back, so the sort shows up in the
    // content and save flags instead. The second DiscardUndo drops whatever was recorded since the
    // first.
    const bool modified = m_modified;
    FireChange(lock, KxOpChangeFlags::eSaveMask);
    Release(lock);
    m_contentModified = true;
    m_needsSave = true;
    m_modified = modified;
    DiscardUndo();
}

// Walks from the current scene through child positions and turns the nodes passed into an
// occurrence. With two models "1/0/3" is the second model, its first child, and that one's fourth
// child. The model index is range-checked in every case, but it picks the result only for "a"; a
// numeric text already starts at the scene.
KxOaInstanceLink* KxOpKernel::FindLinkByIndexPath(int32_t modelIndex, const char16_t* text) {
    if (!text || modelIndex < 0 || modelIndex >= m_sceneRecord.models.GetLength() || !m_currentScene)
        return nullptr;
    if (text[0] == u'a' && text[1] == 0) return GetModelRootLink(modelIndex);
    KxOaPath path;
    path.Append(m_currentScene);
    KxOaNode* at = m_currentScene;
    for (const char16_t* p = text; *p;) {
        const char16_t* end = p;
        while (*end && *end != u'/') ++end;
        // Empty parts are passed over, so "//0///3/" reads as "0/3", and an empty text names the
        // current scene itself.
        if (end != p) {
            uint32_t index = 0;
            // The group test must come before the cast below; an index under a node without
            // children ends the search with null.
            if (!ParseIndex(p, end, &index) || !at->IsGroup()) return nullptr;
            const KxUPtrVector<KxOaNode>& children = static_cast<KxOaGroup*>(at)->Children();
            // Compared unsigned, because a parsed index can be as large as 2^32 - 1 and would turn
            // negative as an int32_t. The narrowing on the next line follows the range check.
            if (index >= uint32_t(children.GetLength())) return nullptr;
            at = children[int32_t(index)];
            path.Append(at);
        }
        p = *end ? end + 1 : end;
    }
    return KxOaPathFindLink(path);
}

// The reverse of FindLinkByIndexPath: climbs from the occurrence to the current scene, then writes
// the positions in the opposite order. The text is emptied first, so a result of -1 comes with an
// empty text. The optional positions object replaces the count of siblings, whose cost grows with
// the place in the list.
int32_t KxOpKernel::GetItemIndexPath(KxOaInstanceLink* link, KxUString* out, KxOaLinkPositions* positions) {
    out->SetEmpty();
    const int32_t models = m_sceneRecord.models.GetLength();
    if (!link || !m_currentScene || models == 0) return -1;
    // Child positions from the occurrence up to the current scene's link, nearest first.
    std::vector<uint32_t> indices;
    KxOaInstanceLink* at = link;
    for (; at && at->node != m_currentScene; at = at->parent) {
        // Running out of parents before the current scene means that the occurrence lies outside
        // it.
        if (!at->parent) return -1;
        if (positions) {
            indices.push_back(positions->PositionOf(at));
            continue;
        }
        // The position is the number of siblings in front, so a fourth child gets 3.
        uint32_t index = 0;
        for (const KxOaInstanceLink* sibling = at->parent->firstChild; sibling && sibling != at;
             sibling = sibling->nextSibling)
            ++index;
        indices.push_back(index);
    }
    if (!at) return -1;
    // With several models the scene is their container and the last index collected, the one
    // nearest to it, is the model's. With one model the scene is the model itself, and the index
    // is 0 without being collected.
    const bool several = models > 1;
    // The container itself belongs to no model; this also keeps back() away from an empty vector.
    if (several && indices.empty()) return -1;
    const int32_t model = several ? int32_t(indices.back()) : 0;
    if (model >= models) return -1;
    // Nothing beyond the model index means the link is the model's own root, which is written as
    // "a". The returned index then has to tell the models apart.
    if (indices.size() == (several ? 1u : 0u)) {
        out->Assign(u"a");
        return model;
    }
    char16_t digits[16];
    for (size_t i = indices.size(); i-- > 0;) {
        int32_t n = 0;
        // Digits come lowest first and are then emptied from the back: 120 is stored as 0, 2, 1.
        // The test for the end follows the store, so zero still yields one digit. A 32-bit value
        // has at most ten digits, which fit the buffer.
        for (uint32_t v = indices[i];; v /= 10) {
            digits[n++] = char16_t(u'0' + v % 10);
            if (v < 10) break;
        }
        if (i + 1 != indices.size()) out->AppendChar(u'/');
        while (n > 0) out->AppendChar(digits[--n]);
    }
    return model;
}

// Selects the first occurrence whose node has the first GUID and from which the remaining ones can
// be found in order. Null nodes and nodes without a GUID are left out. The GUIDs are copied before
// the sheet changes, so the search no longer depends on the nodes passed in.
void KxOpKernel::SelectByGuidPath(const char16_t* sheetId, const KxUPtrVector<KxOaNode>& nodes,
                                  KxOpProgress* progress) {
    std::vector<KxUGuid> guids;
    guids.reserve(size_t(nodes.GetLength()));
    for (int32_t i = 0; i < nodes.GetLength(); ++i)
        if (const KxUGuid* guid = nodes[i] ? nodes[i]->GetGuid() : nullptr) guids.push_back(*guid);
    if (guids.empty()) return;
    // A document without sheets selects in its one scene; a sheet that cannot be made active selects nothing.
    if (sheetId && *sheetId && !SetActiveSheet(sheetId, progress)) return;
    if (!m_currentScene) return;
    KxOaInstanceLink* found = nullptr;
    for (KxOaLinkIterator it(m_currentScene->GetFirstLink()); it.current && !found; it.Next()) {
        const KxUGuid* own = it.current->node->GetGuid();
        if (!own || !own->Equals(guids[0])) continue;
        int32_t depth = 0;
        bool matches = true;
        for (size_t g = 1; g < guids.size() && matches; ++g) {
            // Each search starts one past the depth the last one returned, so the GUIDs have to
            // match in the given order. A negative depth rejects this occurrence and the outer
            // loop goes on to the next.
            depth = KxOaLinkFindGuidDepth(guids[g], it.current, depth + 1);
            matches = depth >= 0;
        }
        if (matches) found = it.current;
    }
    // Without a match the selection stays as it was, though the active sheet may already have
    // changed.
    if (!found) return;
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    // The selection is replaced while the lock is held, and the change is fired before the
    // release. SyncSelection comes after the lock is gone.
    if (KxOpStateRegistration* lock = LockDocument(KxOpChangeFlags::eSelection, true)) {
        if (auto* element = dynamic_cast<KxOpSelectionElement*>(GetElementForEdit(record->index, lock))) {
            KxOpSelection& selection = element->EditSelection();
            selection.Clear();
            selection.AddPath(found);
        }
        FireChange(lock, KxOpChangeFlags::eSelection);
        Release(lock);
    }
    SyncSelection();
}

// Unlike the getters above, this creates a missing element, so a document that has had no
// selection yet still gets an object to fill.
KxOpSelection* KxOpKernel::GetSelectionOfElement() {
    const KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!record) return nullptr;
    auto* element = dynamic_cast<KxOpSelectionElement*>(
        KxOpElementTable::GetOrCreate(&m_sceneRecord.elements, record->index));
    return element ? &element->GetSelection() : nullptr;
}

namespace {

// A hit arrives as a void pointer and has to be cast back to the base type KxOcShape before the
// checked cast can work. Hits of other shape types give null.
KxOaInstanceLink* LinkOfHit(void* hit) {
    auto* shape = dynamic_cast<KxOaCoreShape*>(static_cast<KxOcShape*>(hit));
    return shape ? shape->link : nullptr;
}

}  // namespace

// Adds the occurrences hit by the rectangle to what the selection already holds. With wholeOnly an
// occurrence counts only if all its shapes were hit; otherwise one shape is enough.
void KxOpKernel::SelectInRect(KxOaViewer* viewer, int32_t x, int32_t y, int32_t width, int32_t height,
                              bool wholeOnly, uint32_t options, KxOpSelection* selection) {
    KxLBox2f rect;
    if (!viewer || !selection || !NormalisedRect(viewer, x, y, width, height, &rect)) return;
    KxUVoidPtrVector hits;
    if (!viewer->PickRect(&hits, nullptr, rect, options, false)) return;
    KxUPtrVector<KxOaInstanceLink> picked;
    picked.Reserve(hits.GetLength());
    if (wholeOnly) {
        // Shapes of one occurrence are counted together: the links in order of their first hit.
        std::vector<int32_t> counts;
        KxOaPointerMap<uint32_t> places;  // link -> its place + 1
        places.Reserve(hits.GetLength());
        for (int32_t i = 0; i < hits.GetLength(); ++i) {
            KxOaInstanceLink* link = LinkOfHit(hits[i]);
            if (!link) continue;
            bool inserted = false;
            uint32_t* place = places.Insert(link, &inserted);
            if (!inserted) {
                // Places are stored one higher than the index: a link found second has place 2 and
                // its count in counts[1].
                ++counts[*place - 1];
                continue;
            }
            picked.PushBack(link);
            counts.push_back(1);
            *place = uint32_t(counts.size());
        }
        // The kept links are moved to the front in place; kept cannot overtake i, so no unread
        // link is overwritten. The counts stay where they are and are read by the old index. An
        // occurrence of two shapes with one hit is dropped, as is a link that is no geometry.
        int32_t kept = 0;
        for (int32_t i = 0; i < picked.GetLength(); ++i) {
            const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(picked[i]);
            if (geometry && counts[size_t(i)] >= geometry->shapes.GetLength()) picked[kept++] = picked[i];
        }
        picked.EraseRange(kept, picked.GetLength());
    } else {
        // The shapes of one occurrence mostly come together; the collapse below drops the rest.
        for (int32_t i = 0; i < hits.GetLength(); ++i) {
            KxOaInstanceLink* link = LinkOfHit(hits[i]);
            if (link && (picked.IsEmpty() || picked[picked.GetLength() - 1] != link)) picked.PushBack(link);
        }
    }
    // Reducing the links and collapsing full groups is what a reducing path set's rebuild makes of
    // them.
    KxOaLinkVectorCollapse(&picked);
    // The selection's own duplicate test scans it for every path: the paths it holds are looked
    // up once here instead.
    KxOaPointerMap<bool> held;
    bool inserted = false;
    for (int32_t i = 0; i < selection->GetCount(); ++i) held.Insert(selection->GetPath(i), &inserted);
    KxUPtrVector<KxOaInstanceLink> added;
    added.Reserve(picked.GetLength());
    for (int32_t i = 0; i < picked.GetLength(); ++i)
        if (!held.Find(picked[i])) added.PushBack(picked[i]);
    selection->AddPaths(added, true);
}

// Answers with the node of the nearest shape, not its occurrence, so a node shared by several
// places gives the same result in each.
KxOaNode* KxOpKernel::PickNodeInRect(KxOaViewer* viewer, int32_t x, int32_t y, int32_t width, int32_t height,
                                     uint32_t options, uint32_t mode) {
    KxLBox2f rect;
    if (!viewer || !NormalisedRect(viewer, x, y, width, height, &rect)) return nullptr;
    auto* shape = dynamic_cast<KxOaCoreShape*>(viewer->PickNearest(rect, false, nullptr, options, mode));
    return shape && shape->link ? shape->link->node : nullptr;
}

KxOaNode* KxOpKernel::PickNodeAtPixel(KxOaViewer* viewer, int32_t x, int32_t y, double aperture,
                                      uint32_t options, uint32_t mode) {
    if (!viewer) return nullptr;
    auto* shape =
        dynamic_cast<KxOaCoreShape*>(viewer->PickAtPixel(x, y, aperture, false, nullptr, options, mode));
    return shape && shape->link ? shape->link->node : nullptr;
}

bool KxOpKernel::ProjectPoint(KxOaViewer* viewer, const KxLVec3f& point, KxLVec3f* out, bool clipToView,
                              bool testClipPlanes) {
    return viewer && out && viewer->WorldToWindow(point, out, clipToView, testClipPlanes);
}

// The update starts at the root partition, above the current scene, but is skipped while no scene
// is open.
void KxOpKernel::UpdateSceneHierarchy() {
    if (m_currentScene) m_rootPartition->UpdateHierarchy(1, nullptr);
}

// Listeners may publish again while they are being told. The state is 0 at rest, 1 while firing
// and 2 once a further record has arrived. A nested call just stores its record, and the outer
// call fires it after the current round. Several records from one round leave the last one.
void KxOpKernel::PublishProfileState(const KxOpUserPropertyChange& change) {
    if (m_profilePublishing) {
        // The publish under way fires once more with this record.
        m_profilePublishing = 2;
        m_userPropertyEvent.change = change;
        return;
    }
    m_profilePublishing = 1;
    m_userPropertyEvent.change = change;
    m_userPropertyEvent.Fire(this);
    while (m_profilePublishing == 2) {
        m_profilePublishing = 1;
        m_userPropertyEvent.Fire(this);
    }
    m_profilePublishing = 0;
    // The record holds pointers given by the publisher; resetting it keeps the event from holding
    // them after the call.
    m_userPropertyEvent.change = KxOpUserPropertyChange();
}

// A null or an already listed listener is ignored, so each is told once per change. The list holds
// plain pointers: a listener has to be removed before it is destroyed.
void KxOpKernel::AddViewListener(KxOpViewListener* listener) {
    if (listener && m_viewListeners.IndexOf(listener) < 0) m_viewListeners.PushBack(listener);
}

void KxOpKernel::RemoveViewListener(KxOpViewListener* listener) {
    const int32_t at = m_viewListeners.IndexOf(listener);
    if (at >= 0) m_viewListeners.EraseAt(at);
}

void KxOpKernel::NotifyViewListeners(void* a, void* b) {
    // A listener may leave the list while it is told; the walk is over a copy.
    KxUPtrVector<KxOpViewListener> listeners(m_viewListeners);
    // The second lookup skips a listener that was removed by an earlier one in this walk. One
    // added during the walk is first told at the next change.
    for (int32_t i = 0; i < listeners.GetLength(); ++i)
        if (m_viewListeners.IndexOf(listeners[i]) >= 0) listeners[i]->OnViewChanged(a, b);
}

bool KxOpKernel::IsPathInOverlay(const KxOaPath* path) const {
    if (!path || !m_overlayPartition) return false;
    for (int32_t i = 0; i < path->GetLength(); ++i)
        if (path->GetAt(i) == m_overlayPartition) return true;
    return false;
}

bool KxOpKernel::IsPathInCurrentScene(const KxOaPath* path) const {
    if (!path || !m_currentScene) return false;
    for (int32_t i = 0; i < path->GetLength(); ++i)
        if (path->GetAt(i) == m_currentScene) return true;
    return false;
}

bool KxOpKernel::IsStructuralNode(const KxOaNode* node) const {
    if (!node) return false;
    if (node == m_rootPartition || node == m_overlayPartition) return true;
    // With exactly one model the current scene is that model's own partition, so it counts as
    // content; otherwise it is a container.
    return node == m_currentScene && m_sceneRecord.models.GetLength() != 1;
}

// Without a scene there is nothing to save, whatever the flags say. Otherwise one flag or one
// non-zero class entry is enough.
bool KxOpKernel::DocumentNeedsSaving() {
    if (!m_currentScene) return false;
    if (m_contentModified || m_modified || m_modelTransformChanged) return true;
    for (int32_t i = 0; i < m_changedClasses.GetLength(); ++i)
        if (m_changedClasses[i] != 0) return true;
    return false;
}

// Tells the listeners about the two units first, then rescales the viewers' cameras. The event's
// fields are valid during the firing alone and return to 0 afterwards.
void KxOpKernel::SetModelUnits(int32_t oldUnits, int32_t newUnits) {
    m_modelUnitsChangedEvent.oldUnits = oldUnits;
    m_modelUnitsChangedEvent.newUnits = newUnits;
    m_modelUnitsChangedEvent.Fire(this);
    m_modelUnitsChangedEvent.oldUnits = 0;
    m_modelUnitsChangedEvent.newUnits = 0;
    // The factor turns a length in the old units into the new ones: from metres to millimetres it
    // is 1000, so a camera at x = 1 moves to x = 1000.
    const double factor = KxOaUnit::GetLinearConversion(oldUnits, newUnits);
    KxUPtrVector<KxOpKernelViewer> viewers;
    GetViewers(&viewers);
    for (int32_t i = 0; i < viewers.GetLength(); ++i) {
        KxNvNavigator* navigator = viewers[i]->navigator;
        KxNvViewPoint& viewpoint = navigator->viewPoint;
        // A viewer in the middle of a navigation keeps its camera: the navigation ends in it.
        const bool idle = navigator->editDepth == 0 && !navigator->active;
        if (viewpoint.Has(KxNvViewPoint::eCamera) && idle && factor != 1.0) {
            // Scaled in place, as nobody but the viewer's own settings below is to hear of it.
            KxNvCamera& camera = viewpoint.camera;
            camera.position = {camera.position.x * factor, camera.position.y * factor,
                               camera.position.z * factor};
            // The clip and focal distances are lengths too; left alone, they would no longer fit a
            // camera whose position has been scaled.
            camera.near *= factor;
            camera.far *= factor;
            viewpoint.focal *= factor;
            if (viewpoint.Has(KxNvViewPoint::eLinear)) viewpoint.linear *= factor;
        }
        // Runs for every viewer, including those whose camera was left unscaled.
        viewers[i]->ApplyViewSettings(KxOpKernelViewer::eApplyNavigation);
    }
}

// Reads the counter under the global lock. Without a global set the fallback comes back, which
// Idle passes as the count already seen, so that it finds no change.
int32_t KxOpKernel::GlobalOptionChanges(int32_t fallback) {
    KxUOptionGlobalLock lock;
    KxUOptionSet* global = KxUOptionSet::GetGlobalSet();
    return global ? global->GetChangeCount() : fallback;
}

int32_t KxOpKernel::Idle() {
    m_idleEvent.Fire(this);
    if (m_trackOptions) {
        const int32_t changes = GlobalOptionChanges(m_seenOptionChanges);
        if (changes != m_seenOptionChanges) {
            // The count is stored before the options are applied, so an idle call made from within
            // ApplyOptions does not apply them again. Several changes between two idle calls lead
            // to one application.
            m_seenOptionChanges = changes;
            ApplyOptions();
        }
    }
    const KxOaGLContext* context = m_primaryViewer ? m_primaryViewer->renderContext : nullptr;
    if (!context) return 0;
    // More to draw while a frame waits to be continued. A finished frame asks for nothing: a
    // redraw requested here would paint it again at every idle call.
    return context->passState != 0 || context->eyeState != 0 || context->transparentState != 0 ? 1 : 0;
}

void KxOpKernel::RedrawViewers(bool skipPrimary, int32_t mode) {
    KxUPtrVector<KxOpKernelViewer> viewers;
    GetViewers(&viewers);
    for (int32_t i = 0; i < viewers.GetLength(); ++i)
        if (!skipPrimary || viewers[i] != m_primaryViewer) viewers[i]->RequestRedrawDeferred(uint32_t(mode));
}

void KxOpKernel::SetViewersAnimating(bool on) {
    KxUPtrVector<KxOpKernelViewer> viewers;
    GetViewers(&viewers);
    for (int32_t i = 0; i < viewers.GetLength(); ++i) viewers[i]->SetRedrawOnChange(on);
}
