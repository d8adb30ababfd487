/*
 * Works out which appearance a leaf gets when an override or reset is applied, and keeps temporary
 * values apart from the permanent appearance. The temporary values live in records in a dictionary
 * keyed by leaf address, and each record also holds a reference to the permanent appearance they
 * lie over. The Apply methods look up the permanent appearance, through the record first, and
 * return the permanent result. Effective then lays a record's values over it in a clone for
 * display. The provider's two caches give leaves with equal input the same result and keep the
 * cached nodes alive until the provider is destroyed.
 */
#include "views/shadow_material_ops.h"

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material.h"
#include "runtime/dict.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"

namespace {

// The first fragment stands for the whole leaf; a leaf without shapes gives null, which callers
// turn into a null appearance.
KxOaFragment* FirstFragment(KxOaGeometryLink* leaf) {
    return leaf->shapes.GetLength() ? leaf->shapes[0] : nullptr;
}

void Hold(KxOglNode* node) {
    if (node) node->AddRef();
}

void LetGo(KxOglNode* node) {
    if (node) KxOglNode::Release(node);
}

// The record of the leaf, made with the leaf's permanent appearance when absent.
KxOpShadFragTempValues* RecordFor(KxUDict* dict, KxOaGeometryLink* leaf) {
    KxOpShadFragTempValues* record = KxOpShadFragFindRecord(dict, leaf);
    if (record) return record;
    // The lookup has just failed, so the permanent appearance comes from the leaf's first
    // fragment. From here on the record answers for it, even when the fragments are bound to an
    // effective clone.
    record = new KxOpShadFragTempValues(KxOpShadFragPermanentOf(dict, leaf));
    dict->AddInt(reinterpret_cast<uintptr_t>(leaf), record);
    return record;
}

// Deleting the record releases its reference to the permanent appearance, so a caller that still
// returns that pointer calls Keep first.
void DropRecord(KxUDict* dict, KxOaGeometryLink* leaf) {
    delete static_cast<KxOpShadFragTempValues*>(dict->RemoveInt(reinterpret_cast<uintptr_t>(leaf)));
}

// A permanent change follows into the leaf's record, so that temporary values stay over it.
KxOglAppearance* Update(KxUDict* dict, KxOaGeometryLink* leaf, KxOglAppearance* result) {
    KxOpShadFragTempValues* record = KxOpShadFragFindRecord(dict, leaf);
    // A null result leaves the record on its former permanent appearance.
    if (record && result && record->permanent != result) record->SetPermanent(result);
    return result;
}

// A value set on the leaf's record; a record left without values is dropped.
template <typename Set>
KxOglAppearance* SetTempValue(KxUDict* dict, KxOaGeometryLink* leaf, Set set) {
    if (dict) {
        KxOpShadFragTempValues* record = RecordFor(dict, leaf);
        set(record);
        if (record->IsEmpty()) DropRecord(dict, leaf);
    }
    return KxOpShadFragPermanentOf(dict, leaf);
}

KxOglMaterial* EnsureMaterial(KxOglAppearance* appearance) {
    // Pointer and flag must both be there: a material without the flag counts as absent and is
    // replaced.
    if (!appearance->material || !(appearance->flags & KxOglAppearance::kHasMaterial))
        appearance->SetMaterial(new KxOglMaterial);
    return appearance->material;
}

void SetColour(KxOglMaterial* material, const float colour[3]) {
    for (int i = 0; i < 3; ++i) material->ambient[i] = material->diffuse[i] = colour[i];
}

}  // namespace

KxOpShadFragTempValues::KxOpShadFragTempValues(KxOglAppearance* permanentAppearance)
    : permanent(permanentAppearance) {
    Hold(permanent);
}

KxOpShadFragTempValues::~KxOpShadFragTempValues() {
    LetGo(permanent);
}

void KxOpShadFragTempValues::SetPermanent(KxOglAppearance* appearance) {
    // The new appearance is held before the old one is released, so passing the current one cannot
    // destroy it when the record has the last reference.
    Hold(appearance);
    LetGo(permanent);
    permanent = appearance;
}

// A null or empty dictionary simply means no record, so callers need not check it first.
KxOpShadFragTempValues* KxOpShadFragFindRecord(const KxUDict* dict, const KxOaGeometryLink* leaf) {
    void* value = nullptr;
    if (!dict || dict->Count() == 0 || !dict->FindInt(reinterpret_cast<uintptr_t>(leaf), &value))
        return nullptr;
    return static_cast<KxOpShadFragTempValues*>(value);
}

// The record goes before the fragment, because a fragment with temporary values may show an
// effective clone. No reference is added for the caller.
KxOglAppearance* KxOpShadFragPermanentOf(const KxUDict* dict, KxOaGeometryLink* leaf) {
    if (const KxOpShadFragTempValues* record = KxOpShadFragFindRecord(dict, leaf)) return record->permanent;
    KxOaFragment* first = FirstFragment(leaf);
    return first ? first->GetAppearance() : nullptr;
}

KxOglAppearance* KxOpShadFragModelOf(KxOaGeometryLink* leaf) {
    KxOaFragment* first = FirstFragment(leaf);
    return first ? first->GetModelAppearance() : nullptr;
}

void KxOpShadFragFreeRecords(KxUDict* dict) {
    // Only the values are deleted in the loop; the entries stay, so the iterator remains usable,
    // and Clear then removes the dangling pointers.
    for (KxUDictIter* it = KxUDictIter::Begin(*dict); it; KxUDictIter::Next(it))
        delete static_cast<KxOpShadFragTempValues*>(it->Value());
    dict->Clear();
}

// Each entry gives back the two references taken when it was entered, one for the source node in
// the key and one for the value.
KxOpShadFragCacheProvider::~KxOpShadFragCacheProvider() {
    for (auto& [key, value] : m_derived) {
        LetGo(const_cast<KxOglNode*>(key.first));
        LetGo(value);
    }
    for (auto& [key, value] : m_effective) {
        LetGo(const_cast<KxOglAppearance*>(std::get<0>(key)));
        LetGo(value);
    }
}

KxOglNode* KxOpShadFragCacheProvider::Cached(const Key& key) const {
    auto found = m_derived.find(key);
    return found == m_derived.end() ? nullptr : found->second;
}

void KxOpShadFragCacheProvider::Enter(const Key& key, KxOglNode* value) {
    // The first entry for a key wins, and a repeat takes no references, which keeps the count in
    // step with the destructor. Holding the key node also stops its address from being reused by
    // another node that would then match this entry.
    if (!m_derived.emplace(key, value).second) return;
    Hold(const_cast<KxOglNode*>(key.first));
    Hold(value);
}

void KxOpShadFragCacheProvider::Keep(KxOglNode* node) {
    // The provider's own address serves as context, so the entry cannot collide with those of
    // Derive, whose context is null or a model appearance.
    Enter({node, this}, node);
}

// Gives one derived appearance per source and context, so leaves that shared an appearance share
// the result. Callers write their values into it again for each leaf; that is harmless because the
// values depend only on the operation and the context.
KxOglAppearance* KxOpShadFragCacheProvider::Derive(KxOglAppearance* source, const void* context) {
    if (KxOglNode* found = Cached({source, context})) return static_cast<KxOglAppearance*>(found);
    KxOglAppearance* derived = source ? source->Clone() : new KxOglAppearance;
    KxOglMaterial* material =
        source && (source->flags & KxOglAppearance::kHasMaterial) ? source->material : nullptr;
    if (material) {
        // Materials are cached on their own. If appearances A and B share material M, deriving A
        // enters its clone's material under M, and deriving B takes that same one, so the derived
        // pair shares too.
        if (KxOglNode* shared = Cached({material, context})) {
            derived->SetMaterial(static_cast<KxOglMaterial*>(shared));
        } else {
            Enter({material, context}, derived->material);
        }
    } else {
        // A fresh material ensures that callers can write to the derived one even when the source
        // had none.
        derived->SetMaterial(new KxOglMaterial);
    }
    KxOglJsonLustreAsset* asset =
        source && (source->flags & KxOglAppearance::kHasAsset) ? source->asset : nullptr;
    if (asset) {
        if (KxOglNode* shared = Cached({asset, context})) {
            derived->SetAsset(static_cast<KxOglJsonLustreAsset*>(shared));
        } else {
            Enter({asset, context}, derived->asset);
        }
    } else {
        derived->SetAsset(nullptr);
    }
    // Leaves without an appearance share one derived default appearance too.
    Enter({source, context}, derived);
    return derived;
}

KxOglAppearance* KxOpShadFragCacheProvider::Effective(KxOglAppearance* permanent,
                                                      const KxOpShadFragTempValues* record) {
    if (!record) return permanent;
    // Absent transparency enters the key as -1. With permanent P, colour 1, 0, 0, no transparency
    // and mode 2, the key is P, 1, 0, 0, -1, 2, and a second leaf with these values gets the same
    // clone.
    const EffectiveKey key{permanent,
                           record->colour[0],
                           record->colour[1],
                           record->colour[2],
                           record->HasTransparency() ? record->transparency : -1.0f,
                           record->polygonMode};
    auto found = m_effective.find(key);
    if (found != m_effective.end()) return found->second;
    KxOglAppearance* shown = permanent ? permanent->Clone() : new KxOglAppearance;
    shown->SetFlagBit4(true);
    // The material is ensured only for colour or transparency, so a record with just a polygon
    // mode adds none.
    if (record->HasColour()) SetColour(EnsureMaterial(shown), record->colour);
    if (record->HasTransparency()) EnsureMaterial(shown)->transparency = record->transparency;
    if (record->HasPolygonMode()) {
        shown->polygonMode = uint32_t(record->polygonMode);
        shown->flags |= KxOglAppearance::kHasPolygonMode;
    }
    Hold(permanent);
    Hold(shown);
    m_effective.emplace(key, shown);
    return shown;
}

KxOglAppearance* KxOpOverrideAppearance::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    // The given appearance is used as it is, without a derived copy, so all leaves of the
    // operation share it.
    return Update(dict, leaf, appearance.Get());
}

KxOglAppearance* KxOpOverrideColour::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    // The null context fits here, since the result depends on nothing but the source and this
    // operation's colour.
    KxOglAppearance* derived = Derive(KxOpShadFragPermanentOf(dict, leaf), nullptr);
    SetColour(EnsureMaterial(derived), colour);
    derived->SetFlagBit4(true);
    return Update(dict, leaf, derived);
}

KxOglAppearance* KxOpOverrideTransparency::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    KxOglAppearance* derived = Derive(KxOpShadFragPermanentOf(dict, leaf), nullptr);
    EnsureMaterial(derived)->transparency = transparency;
    derived->SetFlagBit4(true);
    return Update(dict, leaf, derived);
}

KxOglAppearance* KxOpOverrideLustreMaterial::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    KxOglAppearance* derived = Derive(KxOpShadFragPermanentOf(dict, leaf), nullptr);
    // Replaces the asset on the derived appearance only; its material stays as derived from the
    // source.
    derived->SetAsset(asset.Get());
    derived->SetFlagBit4(true);
    return Update(dict, leaf, derived);
}

KxOglAppearance* KxOpOverrideTempAppearance::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    const KxOglAppearance* given = appearance.Get();
    KxOglAppearance* permanent = KxOpShadFragPermanentOf(dict, leaf);
    if (!dict || !given) return permanent;
    const bool hasMaterial = (given->flags & KxOglAppearance::kHasMaterial) && given->material;
    const bool hasMode = given->flags & KxOglAppearance::kHasPolygonMode;
    // Checked before RecordFor, so an appearance with nothing to contribute leaves no empty record
    // behind.
    if (!hasMaterial && !hasMode) return permanent;
    KxOpShadFragTempValues* record = RecordFor(dict, leaf);
    if (hasMaterial) {
        // Only the diffuse colour is taken; Effective later writes it to both ambient and diffuse.
        for (int i = 0; i < 3; ++i) record->colour[i] = given->material->diffuse[i];
        record->transparency = given->material->transparency;
    }
    // Values the given appearance lacks are left alone, so one with only a mode keeps an earlier
    // temporary colour.
    if (hasMode) record->polygonMode = int32_t(given->polygonMode);
    return permanent;
}

KxOglAppearance* KxOpOverrideTempColour::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    return SetTempValue(dict, leaf, [&](KxOpShadFragTempValues* record) {
        for (int i = 0; i < 3; ++i) record->colour[i] = colour[i];
    });
}

KxOglAppearance* KxOpOverrideTempTransparency::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    return SetTempValue(dict, leaf, [&](KxOpShadFragTempValues* record) {
        // Any negative input becomes -1, the mark for no value: -0.5 is stored as -1, while 0.3
        // stays 0.3.
        record->transparency = transparency < 0.0f ? -1.0f : transparency;
    });
}

KxOglAppearance* KxOpOverrideTempPolygonMode::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    return SetTempValue(dict, leaf, [&](KxOpShadFragTempValues* record) { record->polygonMode = mode; });
}

KxOglAppearance* KxOpResetAppearance::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    KxOglAppearance* model = KxOpShadFragModelOf(leaf);
    if (!model) return nullptr;
    KxOglAppearance* permanent = KxOpShadFragPermanentOf(dict, leaf);
    // A whole reset returns the model appearance itself, so the leaf shares it again and nothing
    // is derived.
    if (mask == eWhole || permanent == model) return Update(dict, leaf, model);
    // Keyed on the model appearance too: leaves of one shown appearance may come from different models.
    KxOglAppearance* derived = Derive(permanent, model);
    const KxOglMaterial* own = (model->flags & KxOglAppearance::kHasMaterial) ? model->material : nullptr;
    if (own && (mask & (eColour | eTransparency))) {
        KxOglMaterial* material = derived->material;
        if (mask & eColour) {
            for (int i = 0; i < 3; ++i) {
                // Ambient and diffuse are copied separately because the model's may differ, unlike
                // an override colour, which sets both alike. With only eColour in the mask, an
                // overridden transparency survives.
                material->ambient[i] = own->ambient[i];
                material->diffuse[i] = own->diffuse[i];
            }
        }
        if (mask & eTransparency) material->transparency = own->transparency;
    }
    if (mask & (eColour | eTransparency))
        derived->SetFlagBit4((model->flags & KxOglAppearance::kIgnoreVertexColours) != 0);
    if (mask & eLustreMaterial)
        derived->SetAsset((model->flags & KxOglAppearance::kHasAsset) ? model->asset : nullptr);
    return Update(dict, leaf, derived);
}

KxOglAppearance* KxOpResetTempValue::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    if (KxOpShadFragTempValues* record = KxOpShadFragFindRecord(dict, leaf)) {
        // The selector is compared for equality, not tested as a mask, so one call clears one kind
        // of value.
        if (which == eColour) record->ClearColour();
        if (which == eTransparency) record->transparency = -1.0f;
        if (which == ePolygonMode) record->polygonMode = -1;
        // Read before the record can be deleted below.
        KxOglAppearance* permanent = record->permanent;
        if (record->IsEmpty()) {
            // The leaf's fragments still hold the permanent appearance's reference.
            Keep(permanent);
            DropRecord(dict, leaf);
        }
        return permanent;
    }
    return KxOpShadFragPermanentOf(dict, leaf);
}

KxOglAppearance* KxOpResetTempAppearance::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    // Must be read while the record exists; after the drop, the lookup would ask the fragment,
    // which may still show the effective clone.
    KxOglAppearance* permanent = KxOpShadFragPermanentOf(dict, leaf);
    if (KxOpShadFragFindRecord(dict, leaf)) {
        Keep(permanent);
        DropRecord(dict, leaf);
    }
    return permanent;
}

KxOglAppearance* KxOpResetPermAndTempAppearance::Apply(KxOaGeometryLink* leaf, KxUDict* dict) {
    KxOglAppearance* model = KxOpShadFragModelOf(leaf);
    // Without a model appearance the leaf still sheds its temporary look.
    KxOglAppearance* result = model ? model : KxOpShadFragPermanentOf(dict, leaf);
    if (KxOpShadFragFindRecord(dict, leaf)) {
        // The result may be the record's own permanent appearance, so it is kept before the drop
        // releases it.
        Keep(result);
        DropRecord(dict, leaf);
    }
    return result;
}

uint32_t KxOpResetPermAndTempAppearance::FlagsFor(KxOaGeometryLink* leaf, const KxUDict* dict) const {
    // A fragment showing temporary values is bound as well: only a permanent appearance other than
    // the model's own is an override to record.
    KxOglAppearance* model = KxOpShadFragModelOf(leaf);
    // With model M, a leaf whose permanent appearance is M but which has a temporary colour yields
    // the temporary flags; one with another permanent appearance yields the permanent flags. A
    // leaf without a model appearance counts as temporary.
    return model && KxOpShadFragPermanentOf(dict, leaf) != model ? ePermanentFlags : eTemporaryFlags;
}

// Puts every value back to its unset mark but leaves the record, with its permanent appearance, in
// place.
void KxOpClearTempAll::Clear(KxOpShadFragTempValues* record) {
    record->ClearColour();
    record->transparency = -1.0f;
    record->polygonMode = -1;
}
