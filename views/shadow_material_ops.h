#pragma once
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "graphics/appearance/json_asset.h"
#include "graphics/geometry/node.h"
#include "runtime/api.h"

class KxOaGeometryLink;
class KxOglAppearance;
class KxOglNode;
class KxUDict;

// The temporary values of one leaf occurrence; a record lives exactly while one value is set.
struct KX_API KxOpShadFragTempValues {
    explicit KxOpShadFragTempValues(KxOglAppearance* permanentAppearance);
    ~KxOpShadFragTempValues();
    KxOpShadFragTempValues(const KxOpShadFragTempValues&) = delete;
    KxOpShadFragTempValues& operator=(const KxOpShadFragTempValues&) = delete;

    bool HasColour() const { return !(colour[0] == -1.0f && colour[1] == -1.0f && colour[2] == -1.0f); }
    bool HasTransparency() const { return transparency >= 0.0f; }
    bool HasPolygonMode() const { return polygonMode != -1; }
    bool IsEmpty() const { return !HasColour() && !HasTransparency() && !HasPolygonMode(); }
    void ClearColour() { colour[0] = colour[1] = colour[2] = -1.0f; }
    void SetPermanent(KxOglAppearance* appearance);  // counted

    KxOglAppearance* permanent;  // counted
    float colour[3] = {-1.0f, -1.0f, -1.0f};
    float transparency = -1.0f;
    int32_t polygonMode = -1;
};

// The record of a leaf in a temporary dictionary (keys are leaf occurrences); null when none.
KX_API KxOpShadFragTempValues* KxOpShadFragFindRecord(const KxUDict* dict, const KxOaGeometryLink* leaf);
// The leaf's permanent appearance: its record's, else its first fragment's current one.
KX_API KxOglAppearance* KxOpShadFragPermanentOf(const KxUDict* dict, KxOaGeometryLink* leaf);
// The model-appearance slot of the leaf's first fragment; null when it is not overridden.
KX_API KxOglAppearance* KxOpShadFragModelOf(KxOaGeometryLink* leaf);
KX_API void KxOpShadFragFreeRecords(KxUDict* dict);

// The derived objects an operation makes, so that leaves sharing a source keep sharing the result.
// Keys and values hold a reference each and die with the operation.
class KX_API KxOpShadFragCacheProvider {
public:
    KxOpShadFragCacheProvider() = default;
    KxOpShadFragCacheProvider(const KxOpShadFragCacheProvider&) = delete;
    KxOpShadFragCacheProvider& operator=(const KxOpShadFragCacheProvider&) = delete;
    virtual ~KxOpShadFragCacheProvider();

    // A copy of source whose material and asset are shared with the other copies made for the same
    // context; a result that depends on more than source (a reset towards a model appearance)
    // passes that as context, so that different results never share a material.
    KxOglAppearance* Derive(KxOglAppearance* source, const void* context);
    // The appearance a leaf shows: permanent, or a copy with the record's values over it. Keyed on
    // the permanent appearance and the values, so leaves with different values never share one.
    KxOglAppearance* Effective(KxOglAppearance* permanent, const KxOpShadFragTempValues* record);

protected:
    // Holds node until the operation ends.
    void Keep(KxOglNode* node);

private:
    using Key = std::pair<const KxOglNode*, const void*>;
    using EffectiveKey = std::tuple<const KxOglAppearance*, float, float, float, float, int32_t>;
    KxOglNode* Cached(const Key& key) const;
    void Enter(const Key& key, KxOglNode* value);

    std::map<Key, KxOglNode*> m_derived;
    std::map<EffectiveKey, KxOglAppearance*> m_effective;
};

// One counted reference to a node (null allowed), given back when the holder ends.
template <typename T>
class KxOpShadFragHeld {
public:
    explicit KxOpShadFragHeld(T* node) : m_node(node) {
        if (m_node) m_node->AddRef();
    }
    ~KxOpShadFragHeld() {
        if (m_node) KxOglNode::Release(m_node);
    }
    KxOpShadFragHeld(const KxOpShadFragHeld&) = delete;
    KxOpShadFragHeld& operator=(const KxOpShadFragHeld&) = delete;
    T* Get() const { return m_node; }

private:
    T* m_node;
};

// A change to the permanent or the temporary layer of leaf occurrences.
class KX_API KxOpShadFragMaterialOperation : public KxOpShadFragCacheProvider {
public:
    enum : uint32_t { ePermanentFlags = 0x1000000, eTemporaryFlags = 0x1001000 };

    explicit KxOpShadFragMaterialOperation(uint32_t flags) : flags(flags) {}
    // The leaf's new permanent appearance, held by the operation or the leaf; null leaves it alone.
    virtual KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) = 0;
    // False when Apply would surely leave the leaf as it is, so that no edit need be recorded.
    virtual bool MayChange(KxOaGeometryLink*) const { return true; }
    // The flags the leaf's change is locked with, asked before the change: without the transient
    // bit the change is recorded for undo.
    virtual uint32_t FlagsFor(KxOaGeometryLink*, const KxUDict*) const { return flags; }

    uint32_t flags;
};

// Unsets values of one temporary record.
class KX_API KxOpShadFragMaterialClearTempOperation : public KxOpShadFragCacheProvider {
public:
    virtual void Clear(KxOpShadFragTempValues* record) = 0;
};

class KX_API KxOpOverrideAppearance : public KxOpShadFragMaterialOperation {
public:
    explicit KxOpOverrideAppearance(KxOglAppearance* appearance)
        : KxOpShadFragMaterialOperation(ePermanentFlags), appearance(appearance) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    KxOpShadFragHeld<KxOglAppearance> appearance;
};

class KX_API KxOpOverrideColour : public KxOpShadFragMaterialOperation {
public:
    KxOpOverrideColour(double r, double g, double b)
        : KxOpShadFragMaterialOperation(ePermanentFlags), colour{float(r), float(g), float(b)} {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    float colour[3];
};

class KX_API KxOpOverrideTransparency : public KxOpShadFragMaterialOperation {
public:
    explicit KxOpOverrideTransparency(double value)
        : KxOpShadFragMaterialOperation(ePermanentFlags), transparency(float(value)) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    float transparency;
};

class KX_API KxOpOverrideLustreMaterial : public KxOpShadFragMaterialOperation {
public:
    explicit KxOpOverrideLustreMaterial(KxOglJsonLustreAsset* asset)
        : KxOpShadFragMaterialOperation(ePermanentFlags), asset(asset) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    KxOpShadFragHeld<KxOglJsonLustreAsset> asset;
};

class KX_API KxOpOverrideTempAppearance : public KxOpShadFragMaterialOperation {
public:
    explicit KxOpOverrideTempAppearance(KxOglAppearance* appearance)
        : KxOpShadFragMaterialOperation(eTemporaryFlags), appearance(appearance) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    KxOpShadFragHeld<KxOglAppearance> appearance;
};

class KX_API KxOpOverrideTempColour : public KxOpShadFragMaterialOperation {
public:
    KxOpOverrideTempColour(double r, double g, double b)
        : KxOpShadFragMaterialOperation(eTemporaryFlags), colour{float(r), float(g), float(b)} {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    float colour[3];
};

class KX_API KxOpOverrideTempTransparency : public KxOpShadFragMaterialOperation {
public:
    explicit KxOpOverrideTempTransparency(double value)
        : KxOpShadFragMaterialOperation(eTemporaryFlags), transparency(float(value)) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    float transparency;
};

class KX_API KxOpOverrideTempPolygonMode : public KxOpShadFragMaterialOperation {
public:
    explicit KxOpOverrideTempPolygonMode(int32_t mode)
        : KxOpShadFragMaterialOperation(eTemporaryFlags), mode(mode) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    int32_t mode;
};

class KX_API KxOpResetAppearance : public KxOpShadFragMaterialOperation {
public:
    enum : uint32_t { eColour = 1, eTransparency = 2, eLustreMaterial = 4, eWhole = 15 };
    explicit KxOpResetAppearance(uint32_t mask)
        : KxOpShadFragMaterialOperation(ePermanentFlags), mask(mask) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    bool MayChange(KxOaGeometryLink* leaf) const override { return KxOpShadFragModelOf(leaf) != nullptr; }
    uint32_t mask;
};

// The three single-value temporary resets: the value named by which is unset.
class KX_API KxOpResetTempValue : public KxOpShadFragMaterialOperation {
public:
    enum Which { eColour, eTransparency, ePolygonMode };
    explicit KxOpResetTempValue(Which which) : KxOpShadFragMaterialOperation(eTemporaryFlags), which(which) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    Which which;
};

class KX_API KxOpResetTempColour : public KxOpResetTempValue {
public:
    KxOpResetTempColour() : KxOpResetTempValue(eColour) {}
};

class KX_API KxOpResetTempTransparency : public KxOpResetTempValue {
public:
    KxOpResetTempTransparency() : KxOpResetTempValue(eTransparency) {}
};

class KX_API KxOpResetTempPolygonMode : public KxOpResetTempValue {
public:
    KxOpResetTempPolygonMode() : KxOpResetTempValue(ePolygonMode) {}
};

class KX_API KxOpResetTempAppearance : public KxOpShadFragMaterialOperation {
public:
    KxOpResetTempAppearance() : KxOpShadFragMaterialOperation(eTemporaryFlags) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
};

class KX_API KxOpResetPermAndTempAppearance : public KxOpShadFragMaterialOperation {
public:
    KxOpResetPermAndTempAppearance() : KxOpShadFragMaterialOperation(eTemporaryFlags) {}
    KxOglAppearance* Apply(KxOaGeometryLink* leaf, KxUDict* dict) override;
    // A leaf that loses a permanent override is recorded, so that undo brings the override back;
    // temporary values alone stay transient.
    uint32_t FlagsFor(KxOaGeometryLink* leaf, const KxUDict* dict) const override;
};

class KX_API KxOpClearTempAll : public KxOpShadFragMaterialClearTempOperation {
public:
    void Clear(KxOpShadFragTempValues* record) override;
};

class KX_API KxOpClearTempColour : public KxOpShadFragMaterialClearTempOperation {
public:
    void Clear(KxOpShadFragTempValues* record) override { record->ClearColour(); }
};

class KX_API KxOpClearTempTransparency : public KxOpShadFragMaterialClearTempOperation {
public:
    void Clear(KxOpShadFragTempValues* record) override { record->transparency = -1.0f; }
};

class KX_API KxOpClearTempPolygonMode : public KxOpShadFragMaterialClearTempOperation {
public:
    void Clear(KxOpShadFragTempValues* record) override { record->polygonMode = -1; }
};
