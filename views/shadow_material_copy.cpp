/*
 * Captures, stores and filters snapshots of which occurrences show which appearance. A capture
 * walks the scene's leaves, gathers those showing the same appearance object and passes each
 * gathering to AddGroup. Write sends the groups and then the base appearance; for older streams,
 * as for the colour list, MakeLegacyCopy first turns the base into an ordinary last group. Each
 * group and the base hold one count on their appearance, which LetGo gives back, while links are
 * bare pointers that ApplyModelAction passes through the action's filter.
 */
#include "views/shadow_material_copy.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "runtime/dict.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/path.h"
#include "scene/path_index_table.h"
#include "storage/object_stream.h"
#include "views/shadow_material_element.h"

namespace {

// The clone carries one count that belongs to the caller, to be given back through LetGo.
KxOglAppearance* CloneOrNull(const KxOglAppearance* appearance) {
    if (!appearance) return nullptr;
    KxOglAppearance* clone = appearance->Clone();
    clone->AddRef();
    return clone;
}

void LetGo(KxOglAppearance* appearance) {
    if (appearance) KxOglNode::Release(appearance);
}

// Null both for a link that is no geometry leaf and for a leaf without shapes, so callers also use
// it to skip such links.
KxOaFragment* FirstFragmentOf(KxOaInstanceLink* link) {
    KxOaGeometryLink* leaf = KxOaLinkAsGeometry(link);
    return leaf && leaf->shapes.GetLength() ? leaf->shapes[0] : nullptr;
}

// An appearance read as a typed object; anything else ends the reading with error 16.
KxOglAppearance* ReadAppearance(KxUReadStream* stream, bool allowNull) {
    KxOglNode* node = KxOglNode::ReadTyped(stream, KxOglAppearance::GetClassType());
    // Only error 24 is turned into 16; other stream errors pass through unchanged.
    if (stream->error == 24) stream->error = 16;
    if (stream->error) return nullptr;
    if (!node) {
        if (!allowNull) stream->SetError(16);
        return nullptr;
    }
    // This count is the caller's, who must give it back if the group is never completed.
    node->AddRef();
    return static_cast<KxOglAppearance*>(node);
}

void ReadOldPaths(KxUReadStream* stream, KxUPtrVector<KxOaInstanceLink>* out) {
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const KxOaPath* path = KxOaReadPathObject(stream);
        // A path that reads as null is passed over and the remaining ones are still read; the same
        // goes for one that finds no link.
        if (stream->error || !path) continue;
        if (KxOaInstanceLink* link = KxOaPathFindLink(*path)) out->PushBack(link);
    }
}

}  // namespace

bool KxOpFragmentLogicalProxy::HasAppearance(KxOaFragment* fragment) {
    return fragment && fragment->IsBound();
}

KxOglAppearance* KxOpFragmentLogicalProxy::GetAppearance(KxOaFragment* fragment) {
    return fragment ? fragment->GetAppearance() : nullptr;
}

KxOpShadFragMaterialElementCopy::KxOpShadFragMaterialElementCopy(const KxOpShadFragMaterialElementCopy& other)
    : KxOpElementCopy(other.elementClass), baseAppearance(CloneOrNull(other.baseAppearance)) {
    // Groups share their appearance object with the source through an added count, whereas the
    // base is cloned. Changing a group's appearance in place would therefore show in both copies.
    for (int32_t i = 0; i < other.groups.GetLength(); ++i) {
        const Group* source = other.groups[i];
        auto* group = new Group{source->appearance, {}};
        group->appearance->AddRef();
        group->links.Assign(source->links);
        groups.PushBack(group);
    }
}

KxOpShadFragMaterialElementCopy::~KxOpShadFragMaterialElementCopy() {
    Clear();
}

void KxOpShadFragMaterialElementCopy::Clear() {
    for (int32_t i = 0; i < groups.GetLength(); ++i) {
        LetGo(groups[i]->appearance);
        delete groups[i];
    }
    groups.Resize(0);
    LetGo(baseAppearance);
    baseAppearance = nullptr;
}

KxOglAppearance* KxOpShadFragMaterialElementCopy::SetModelAppearance(KxOglAppearance* appearance) {
    LetGo(baseAppearance);
    baseAppearance = CloneOrNull(appearance);
    return baseAppearance;
}

// Pass a real appearance: a null would be stored as it is, and MergeEqualGroups and
// ListColourOverrides dereference it. The swap leaves the caller's vector with the new group's
// empty list.
void KxOpShadFragMaterialElementCopy::AddGroup(KxOglAppearance* appearance,
                                               KxUPtrVector<KxOaInstanceLink>&& links) {
    auto* group = new Group{CloneOrNull(appearance), {}};
    group->links.Swap(links);
    groups.PushBack(group);
}

void KxOpShadFragMaterialElementCopy::WriteGroups(KxOpElementWriteContext& context) const {
    KxUWriteStream* stream = context.GetStream();
    stream->WriteInt32Value(groups.GetLength());
    for (int32_t i = 0; i < groups.GetLength() && !stream->error; ++i) {
        KxOglNode::WriteTyped(stream, groups[i]->appearance);
        // Old path records would need the node definitions of that version's stream: refused.
        if (stream->schemaVersion < eNodeRefVersion) {
            stream->SetError(16);
        } else if (context.pathTable) {
            context.pathTable->WriteNodeRefs(stream, groups[i]->links);
        } else {
            stream->SetError(16);
        }
    }
}

void KxOpShadFragMaterialElementCopy::Write(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    if (stream->schemaVersion >= eBaseAppearanceVersion) {
        WriteGroups(context);
        if (!stream->error) KxOglNode::WriteTyped(stream, baseAppearance);
        return;
    }
    // Streams before version 438 have no place for a base. With two groups and a base, version 400
    // gets a count of 3 and the base's leaves as the third group; version 438 gets a count of 2
    // and then the base.
    KxOpShadFragMaterialElementCopy* legacy = MakeLegacyCopy(*this, context.sceneRoot);
    legacy->WriteGroups(context);
    delete legacy;
}

void KxOpShadFragMaterialElementCopy::Read(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    Clear();
    // Groups are appended as they are read: a count larger than the stream holds allocates nothing.
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOglAppearance* appearance = ReadAppearance(stream, false);
        // ReadAppearance has already set an error here, as null is not allowed for a group.
        if (!appearance) return;
        KxUPtrVector<KxOaInstanceLink> links;
        if (stream->schemaVersion < eNodeRefVersion) {
            ReadOldPaths(stream, &links);
        } else if (context.pathTable) {
            context.pathTable->ReadNodeRefs(stream, &links, 0);
        } else {
            stream->SetError(16);
        }
        if (stream->error) {
            // The appearance is not in a group yet, so Clear would not reach it and its count has
            // to go back here.
            LetGo(appearance);
            return;
        }
        // Null links are squeezed out in place: {a, null, b} becomes {a, b} with kept at 2. A
        // group left without links is still added.
        int32_t kept = 0;
        for (int32_t k = 0; k < links.GetLength(); ++k)
            if (links[k]) links[kept++] = links[k];
        links.Resize(kept);
        (*groups.PushBack(new Group{appearance, {}}))->links.Swap(links);
    }
    if (stream->error || stream->schemaVersion < eBaseAppearanceVersion) return;
    // Null is a valid base here, since Write also stores the absence of one. Older streams leave
    // the base null from Clear.
    baseAppearance = ReadAppearance(stream, true);
}

// An estimate: an appearance is counted in full for each group, even when copies share it, and
// without what it points to.
uint32_t KxOpShadFragMaterialElementCopy::GetSize() {
    uint32_t size = sizeof(*this);
    for (int32_t i = 0; i < groups.GetLength(); ++i)
        size +=
            uint32_t(sizeof(Group) + sizeof(KxOglAppearance) + sizeof(void*) * groups[i]->links.GetLength());
    return size;
}

void KxOpShadFragMaterialElementCopy::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eCollect) {
        // Collecting passes over the links but keeps the groups, even one with no links; only
        // eFilter deletes emptied groups.
        for (int32_t i = 0; i < groups.GetLength(); ++i) action.FilterLinks(&groups[i]->links);
        return;
    }
    if (action.kind != KxOpModelAction::eFilter) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < groups.GetLength(); ++i) {
        Group* group = groups[i];
        action.FilterLinks(&group->links);
        if (group->links.GetLength() == 0) {
            LetGo(group->appearance);
            delete group;
            continue;
        }
        // Survivors move down over the deleted entries, so their order stays and the resize drops
        // only stale pointers.
        groups[kept++] = group;
    }
    groups.Resize(kept);
}

// Each group is compared with the ones already kept, so the first of several equals keeps its
// place. For A, B, A2 with A2 equal to A, the result is A, B, with A2's links after A's own.
void KxOpShadFragMaterialElementCopy::MergeEqualGroups() {
    int32_t kept = 0;
    for (int32_t i = 0; i < groups.GetLength(); ++i) {
        Group* group = groups[i];
        Group* equal = nullptr;
        for (int32_t k = 0; k < kept && !equal; ++k)
            if (groups[k]->appearance->IsEqual(*group->appearance)) equal = groups[k];
        if (!equal) {
            groups[kept++] = group;
            continue;
        }
        equal->links.InsertRange(equal->links.GetLength(), group->links.Begin(), group->links.End());
        LetGo(group->appearance);
        delete group;
    }
    groups.Resize(kept);
}

// Groups by appearance object, not by value: two equal but separate objects give two groups until
// MergeEqualGroups joins them. Groups come out in the order their appearances are first met.
int32_t KxOpShadFragMaterialElementCopy::CaptureCopyWith(KxOpShadFragMaterialElementCopy& copy,
                                                         KxOaNode* sceneRoot, KxOpFragmentProxy& proxy,
                                                         KxOglAppearance* base) {
    if (!sceneRoot || copy.elementClass != KxOpShadFragMaterialElement::GetClass()) return 0;
    copy.Clear();
    copy.SetModelAppearance(base);
    KxUDict groupOf;  // shown appearance -> 1 + index into groups
    // Held without a count until AddGroup clones them, so the proxy's appearances must outlive the
    // walk.
    KxUPtrVector<KxOglAppearance> shown;
    KxUPtrVector<KxUPtrVector<KxOaInstanceLink>> links;
    const KxOglAppearance* lastAppearance = nullptr;
    KxUPtrVector<KxOaInstanceLink>* lastGroup = nullptr;
    KxOaNodeLeafIterator it;
    for (it.Next(sceneRoot); it.GetLeaf(); it.Next(nullptr)) {
        KxOaFragment* first = FirstFragmentOf(it.GetLeaf());
        if (!first || !proxy.HasAppearance(first)) continue;
        KxOglAppearance* appearance = proxy.GetAppearance(first);
        // Leaves that look like the base stay out of the groups, because the base already speaks
        // for what is outside them.
        if (!appearance || (base && appearance->IsEqual(*base))) continue;
        // Neighbouring leaves mostly show the same appearance: the last group answers first.
        if (appearance != lastAppearance) {
            void** slot = groupOf.SlotOfInt(reinterpret_cast<uintptr_t>(appearance));
            // The slot holds index plus one so that null can mean not met yet: the first
            // appearance makes the length 1, stores 1 and reads back index 0.
            if (!*slot) {
                shown.PushBack(appearance);
                links.PushBack(new KxUPtrVector<KxOaInstanceLink>);
                *slot = reinterpret_cast<void*>(uintptr_t(shown.GetLength()));
            }
            lastAppearance = appearance;
            lastGroup = links[int32_t(reinterpret_cast<uintptr_t>(*slot) - 1)];
        }
        lastGroup->PushBack(it.GetLeaf());
    }
    for (int32_t i = 0; i < shown.GetLength(); ++i) {
        copy.AddGroup(shown[i], static_cast<KxUPtrVector<KxOaInstanceLink>&&>(*links[i]));
        // AddGroup has swapped the links out, so only an empty vector is deleted.
        delete links[i];
    }
    return 1;
}

KxOpShadFragMaterialElementCopy* KxOpShadFragMaterialElementCopy::MakeLegacyCopy(
    const KxOpShadFragMaterialElementCopy& copy, KxOaNode* sceneRoot) {
    auto* legacy = new KxOpShadFragMaterialElementCopy(copy);
    // Without a base there is nothing to convert, and the plain copy is the result.
    if (!legacy->baseAppearance) return legacy;
    KxUDict named;
    for (int32_t i = 0; i < copy.groups.GetLength(); ++i)
        for (int32_t k = 0; k < copy.groups[i]->links.GetLength(); ++k)
            named.AddInt(reinterpret_cast<uintptr_t>(copy.groups[i]->links[k]), nullptr);
    KxUPtrVector<KxOaInstanceLink> rest;
    KxOaNodeLeafIterator it;
    // A null scene root ends the loop at once; the base group is then still appended, with no
    // links.
    for (it.Next(sceneRoot); sceneRoot && it.GetLeaf(); it.Next(nullptr)) {
        if (!FirstFragmentOf(it.GetLeaf())) continue;
        bool inGroup = false;
        // A group may name a link above the leaf, so the search climbs the parents. If a group
        // names an assembly, a leaf two levels below it is found on the third lookup and kept out
        // of the base group.
        for (KxOaInstanceLink* up = it.GetLeaf(); up && !inGroup; up = up->parent)
            inGroup = named.FindInt(reinterpret_cast<uintptr_t>(up), nullptr);
        if (!inGroup) rest.PushBack(it.GetLeaf());
    }
    auto* group = new Group{legacy->baseAppearance, {}};
    group->links.Swap(rest);
    legacy->groups.PushBack(group);
    legacy->baseAppearance = nullptr;  // its count went to the group
    return legacy;
}

void KxOpShadFragMaterialElementCopy::ListColourOverrides(const KxOpShadFragMaterialElementCopy& copy,
                                                          KxOaNode* sceneRoot,
                                                          std::vector<KxOpColourOverride>* out) {
    out->clear();
    // Going through the legacy form lets leaves covered only by the base appearance be listed like
    // those in groups.
    KxOpShadFragMaterialElementCopy* legacy = MakeLegacyCopy(copy, sceneRoot);
    for (int32_t i = 0; i < legacy->groups.GetLength(); ++i) {
        const KxOglAppearance* appearance = legacy->groups[i]->appearance;
        const KxOglMaterial* material =
            (appearance->flags & KxOglAppearance::kHasMaterial) ? appearance->material : nullptr;
        if (!material) continue;
        for (int32_t k = 0; k < legacy->groups[i]->links.GetLength(); ++k) {
            KxOaInstanceLink* link = legacy->groups[i]->links[k];
            KxOaFragment* first = FirstFragmentOf(link);
            if (!first) continue;
            // A bound fragment shows its override, so its model appearance has to be asked for; an
            // unbound one shows its own.
            const KxOglAppearance* model =
                first->IsBound() ? first->GetModelAppearance() : first->GetAppearance();
            const KxOglMaterial* own =
                model && (model->flags & KxOglAppearance::kHasMaterial) ? model->material : nullptr;
            KxOpColourOverride record{link, {-1.0, -1.0, -1.0}, -1.0};
            // Comparison is exact, and one differing channel records all three. An own diffuse of
            // (1, 0, 0) against (1, 0.5, 0) at equal transparency gives colour (1, 0.5, 0) and
            // transparency -1. Without an own material both values are recorded.
            const bool colourDiffers = !own || own->diffuse[0] != material->diffuse[0] ||
                                       own->diffuse[1] != material->diffuse[1] ||
                                       own->diffuse[2] != material->diffuse[2];
            if (colourDiffers)
                for (int c = 0; c < 3; ++c) record.colour[c] = material->diffuse[c];
            if (!own || own->transparency != material->transparency)
                record.transparency = material->transparency;
            if (colourDiffers || record.transparency != -1.0) out->push_back(record);
        }
    }
    delete legacy;
}
