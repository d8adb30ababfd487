// The lights element: light items made from the scene's lights, the light limit and the render-data
// cache.
#include "kernel/lights_element.h"

#include "formats/native/file_resolver.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/json_asset_editor.h"
#include "graphics/appearance/light_helper.h"
#include "kernel/kernel.h"
#include "kernel/light_items.h"
#include "kernel/model_action.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "views/group_item.h"

namespace {

KxUComponent g_lights_component;
// Null before Init and after Term; GetClass hands it out as it stands.
KxOpElementClass* g_lightsClass = nullptr;

constexpr const char* kLimitEnable = "interface.display.Quarlo.effects.hard_limit_light_enable";
constexpr const char* kLimitNumber = "interface.display.Quarlo.effects.hard_limit_light_number";

// The names of new items by light kind, with the texts shipped for them.
struct KindName {
    const char* key;
    const char16_t* text;
};
// The order is that of the kinds eLightPoint 0, eLightSpot 1, eLightDistant 2 and eLightWeb 3,
// because NameItem uses GetLightKind as the index. eLightNone, 5, has no entry, so a plain
// KxOpLightItem must not be named that way.
constexpr KindName kKindNames[] = {
    {"kxodprender_res_pointlight_name", u"Point light"},
    {"kxodprender_res_spotlight_name", u"Spot light"},
    {"kxodprender_res_distantlight_name", u"Distant light"},
    {"kxodprender_res_weblight_name", u"Web light"},
};

KxOpElement* CreateLightsElement() {
    return new KxOpLightsElement;
}

// A count of 0 or 1 means that the last hold is given up, so the object is deleted; from 2 upwards
// only the count drops.
void ReleaseLightSource(KxOaLightSource* source) {
    if (!source) return;
    if (source->refCount < 2) {
        delete source;
    } else {
        --source->refCount;
    }
}

// The light kind of a scene light, the spot kind for every spot light; -1 for other lights.
int32_t LightKindOf(const KxOaLight* light) {
    // The spot test comes first, so a light that also passed as a point light would still count as
    // a spot light.
    if (dynamic_cast<const KxOaSpotLight*>(light)) return KxOpLightItem::eLightSpot;
    if (dynamic_cast<const KxOaPointLight*>(light)) return KxOpLightItem::eLightPoint;
    if (dynamic_cast<const KxOaDistantLight*>(light)) return KxOpLightItem::eLightDistant;
    return -1;
}

// The light ends with an asset of its own: the helper's default when it has none, a clone when an
// earlier light of the pass holds the same one.
void GiveOwnAsset(KxOaLight* light, int32_t kind, KxUDict* seen) {
    // The dictionary serves as a set of asset addresses. When lights A and B share an asset, A
    // keeps and records it, B finds it recorded and takes a clone, so an edit through B's item
    // leaves A alone.
    KxOglJsonLustreAsset* asset = light->GetAsset();
    if (!asset) {
        light->SetAsset(KxOglLightHelper::DefaultAsset(kind));
    } else if (void* unused = nullptr; seen->FindInt(uintptr_t(asset), &unused)) {
        light->SetAsset(asset->Clone());
    }
    // Asked again, since the asset may have been replaced above; it is still null when the helper
    // gave no default.
    if (light->GetAsset()) seen->AddInt(uintptr_t(light->GetAsset()), nullptr);
}

int32_t AssetInt(KxOglJsonLustreAsset* asset, const char* name) {
    int32_t value = 0;
    if (asset) KxOglJsonAssetEditor(asset).GetInt(name, &value);
    return value;
}

KxOpLightItem* NewItem(KxOaLight* light, int32_t kind) {
    switch (kind) {
        case KxOpLightItem::eLightPoint:
            return new KxOpLightItemPoint(light);
        case KxOpLightItem::eLightDistant:
            return new KxOpLightItemDistant(light);
        default:
            break;
    }
    // Spot and web items share one scene light class, so the asset decides: distribution 3 makes a
    // web item, another value, or the 0 read without an asset, a spot item.
    if (AssetInt(light->GetAsset(), "distribution") != KxOpLightItem::eWebDistribution)
        return new KxOpLightItemSpot(light);
    auto* web = new KxOpLightItemWeb(light);
    KxUString profile;
    web->GetProfileFileName(&profile);
    if (profile.GetLength() == 0 || !KxUSysFile::HasExtension(profile.GetData(), u"ies")) {
        web->SetDistribution(0);
        web->SetObjectType(0);
    }
    return web;
}

// The asset's "lightName", else the kind's text made unique among the names given so far.
void NameItem(KxOpLightItem* item, KxUDict* given) {
    KxUString name;
    KxUString8 stored;
    KxOglJsonLustreAsset* asset = item->GetLight()->GetAsset();
    // A stored name is taken as it is, even if an earlier item has it. It still goes into the
    // dictionary below, so that later generated names avoid it.
    if (asset && KxOglJsonAssetEditor(asset).GetString("lightName", &stored) && stored.GetLength() > 0) {
        KxUString::FromUtf8(stored.GetData(), -1, &name);
    } else {
        KxUString base;
        KxUResource::LookUpString(kKindNames[item->GetLightKind()].key, &base);
        KxUDict::MakeUniqueWString(*given, &name, base.GetData() ? base.GetData() : u"", nullptr);
    }
    item->SetName(name.GetData());
    if (name.GetData()) given->AddWString(name.GetData(), nullptr);
}

}  // namespace

void KxOpLightsElement::Init() {
    if (!KxUComponent::Init(&g_lights_component, "KxOpLightsElement")) return;
    KxUResource::Init();
    for (const KindName& kind : kKindNames) KxUResource::SetDefaultText(kind.key, kind.text);
    KxOpSavedItemsElement::Init();
    KxOpLightItem::Init();
    g_lightsClass =
        KxOpElementClass::Register("KxOpLightsElement", u"", eClassFlags, CreateLightsElement, 0, 3);
    KxOpElementClass::SetVersions(g_lightsClass, eMinVersion, eMaxVersion);
}

void KxOpLightsElement::Term() {
    if (!KxUComponent::Term(&g_lights_component)) return;
    // The reverse of Init: the class goes first, while the item types and modules it rests on are
    // still there.
    KxOpElementClass::Unregister(g_lightsClass);
    g_lightsClass = nullptr;
    KxOpLightItem::Term();
    KxOpSavedItemsElement::Term();
    KxUResource::Term();
}

int32_t KxOpLightsElement::IsInitialised() {
    return g_lights_component.initCount;
}

KxOpElementClass* KxOpLightsElement::GetClass() {
    return g_lightsClass;
}

KxOpLightsElement::KxOpLightsElement() : KxOpSavedItemsElement(true) {
    KxUDict::NewWStringDict(&m_renderData);
}

KxOpLightsElement::~KxOpLightsElement() {
    // The references are given up while the dictionary still lists the objects; clearing comes
    // after.
    for (KxUDictIter* it = KxUDictIter::Begin(m_renderData); it; KxUDictIter::Next(it))
        ReleaseLightSource(static_cast<KxOaLightSource*>(it->Value()));
    m_renderData.ClearWStringsFreeingKeys();
}

void KxOpLightsElement::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind != KxOpModelAction::eTransform) {
        KxOpSavedItemsElement::ApplyModelAction(action);
        return;
    }
    KxOpFolderItem* root = GetRoot();
    // Only direct children of the root are visited; a child that is not a light item is skipped,
    // not entered.
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        if (auto* item = dynamic_cast<KxOpLightItem*>(root->GetChild(i)))
            item->ApplyTransform(action.transform);
}

void KxOpLightsElement::CreateLightItems(KxOaNode* node) {
    if (GetRoot()->GetChildCount() > 0 || !node) {
        ApplyLightLimit();
        return;
    }
    // Lights belong to partitions: any other node gives no items.
    if (auto* partition = dynamic_cast<KxOaPartition*>(node)) {
        KxUDict seenAssets;
        KxUDict givenNames;
        KxUDict::NewWStringDict(&givenNames);
        const KxUPtrVector<KxOaLight>& lights = partition->Lights();
        for (int32_t i = 0; i < lights.GetLength(); ++i) {
            KxOaLight* light = lights[i];
            const int32_t kind = LightKindOf(light);
            if (kind < 0) continue;
            // The asset must be settled first: NewItem reads the distribution from it, NameItem
            // the name, and StampVersionGuid stores the GUID in it. AddItem comes last, so the
            // item is added with its final name and GUID.
            GiveOwnAsset(light, kind, &seenAssets);
            KxOpLightItem* item = NewItem(light, kind);
            NameItem(item, &givenNames);
            item->StampVersionGuid();
            // An item that was not added has no other owner.
            if (AddItem(this, item) != eDone) delete item;
        }
        givenNames.ClearWStringsFreeingKeys();
    }
    ApplyLightLimit();
    // Set last, so that whatever adding items or applying the limit did to the flag does not count
    // as a change.
    modified = false;
}

// Two passes: the first counts lit distant lights and collects the other lit ones, the second
// switches off those that no longer fit. With a limit of 3, three points and then two distant
// lights, all three points are collected, the distant count reaches 2, and points two and three go
// off.
void KxOpLightsElement::ApplyLightLimit() {
    bool enabled = true;
    if (KxUOptionSet::TryGetGlobalBool(kLimitEnable, &enabled) && !enabled) return;
    int32_t limit = eDefaultLightLimit;
    KxUOptionSet::TryGetGlobalInt32(kLimitNumber, &limit);
    KxOpFolderItem* root = GetRoot();
    if (root->GetChildCount() <= limit) return;
    int32_t keptDistant = 0;
    KxUPtrVector<KxOpLightItem> others;
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        auto* item = dynamic_cast<KxOpLightItem*>(root->GetChild(i));
        if (!item || !item->IsOn()) continue;
        // Distant lights alone fill the limit, so every lit item from here on goes off, whatever
        // its kind.
        if (keptDistant == limit) {
            item->SetOn(false);
        } else if (item->GetLightKind() == KxOpLightItem::eLightDistant) {
            ++keptDistant;
        } else if (others.GetLength() < limit) {
            others.PushBack(item);
        } else {
            item->SetOn(false);
        }
    }
    // The first limit - keptDistant of the collected items stay on. After 10 points and 24 kept
    // distant lights the loop starts at 0 and all ten go off.
    for (int32_t i = limit - keptDistant; i < others.GetLength(); ++i)
        if (i >= 0) others[i]->SetOn(false);
}

void KxOpLightsElement::SetCachedRenderData(const char16_t* key, KxOaLightSource* object) {
    if (!key) return;
    // Counted before the old object is released: setting the same object again goes from 1 to 2
    // and back to 1 instead of deleting it.
    if (object) ++object->refCount;
    void** slot = m_renderData.InsertWString(key);
    ReleaseLightSource(static_cast<KxOaLightSource*>(*slot));
    *slot = object;
}

KxOaLightSource* KxOpLightsElement::GetCachedRenderData(const char16_t* key) const {
    void* object = nullptr;
    if (key) m_renderData.FindWString(key, &object);
    return static_cast<KxOaLightSource*>(object);
}

bool KxOpLightsElement::FindProfile(KxOpKernel* document, const char16_t* path, KxUString* found) {
    // Emptied first, so that a refused path leaves no earlier result behind.
    found->Assign(nullptr);
    if (!path || !*path || !KxUSysFile::HasExtension(path, u"ies")) return false;
    KxOpFileResolveRequest request;
    if (document) request.referenceFile.Assign(document->GetCurrentFile().GetPath());
    return KxOpFileResolver::Resolve(&request, path, found, nullptr) == 0;
}
