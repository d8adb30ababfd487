#pragma once
#include <cstdint>

#include "runtime/dict.h"
#include "views/saved_items_element.h"

class KxOaLightSource;
class KxOaNode;
class KxOpKernel;
class KxUString;

// The document's light items, one per light of the scene, in a saved-item tree: made from a loaded
// scene, limited in how many stay switched on, moved with the model, and a cache of each light's
// render data by the item's GUID text that outlives rebuilds of the items.
class KX_API KxOpLightsElement : public KxOpSavedItemsElement {
public:
    enum : int32_t { eClassFlags = 0x9333, eMinVersion = 416, eMaxVersion = 449 };
    enum : int32_t { eDefaultLightLimit = 24 };

    // The component "KxOpLightsElement": the texts, the saved-items element module, the light items
    // and the class "KxOpLightsElement" (kind 3, no notification bit, versions 416 to 449).
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();

    KxOpLightsElement();
    ~KxOpLightsElement() override;  // the cached render data released

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpLightsElement; }
    // A transform of the model (kind 2) moves every light item of the root folder.
    void ApplyModelAction(KxOpModelAction& action) override;

    // Items for the lights of the node (a partition's lights) unless the root folder holds items
    // already; then the light limit, and the element counts as unchanged.
    void CreateLightItems(KxOaNode* node);
    // At most hard_limit_light_number lights (24 when absent) stay on while
    // hard_limit_light_enable holds (true when absent): distant lights first, then the others in
    // item order.
    void ApplyLightLimit();

    // The cache holds one reference to each object; replacing one releases the old.
    void SetCachedRenderData(const char16_t* key, KxOaLightSource* object);
    KxOaLightSource* GetCachedRenderData(const char16_t* key) const;  // no reference added; null when none

    // Where a light profile is, found by the file resolver with the document's file as the
    // reference (the path itself, beside the document, the search paths, the folders above);
    // only ".ies" files count.
    static bool FindProfile(KxOpKernel* document, const char16_t* path, KxUString* found);

private:
    KxUDict m_renderData;  // wide keys (owned copies) to counted light sources
};
