#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "tools/grid_data.h"

class KxOpState;
class KxUReadStream;
class KxUWriteStream;

// The structural grids of a document: its grid systems, the active one and which of its levels
// are drawn. Documents and file sets carry it; a merge replaces it, an append adds the other
// document's systems under free names. A damaged record keeps what was read before the damage.
class KX_API KxOpGridElement : public KxOpElement {
public:
    static constexpr const char* kClassName = "KxOpGridElement";
    enum : int32_t { eClassFlags = 0x20110, eFirstVersion = 247, eSelectionVersion = 401 };

    // The component "KxOpGridElement": the element module, the class (empty user name, versions
    // 247 to 449) and the shared empty data; the last Term frees them.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is down
    static KxOpElement* Create();
    // The document's element; null without one.
    static KxOpGridElement* Of(KxOpState* document);
    // What a document without grids holds; valid while the component is up.
    static const KxOpGridElementData& GetEmptyData();

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return Create(); }
    void CopyFrom(const KxOpElement& other) override;
    void FinishMerge(KxOpElement* source, void* data, int32_t mode) override;
    void FinishAppend(KxOpElement* source, void* data, int32_t mode) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

    // The record at the stream's version (schemaVersion writing, dataVersion reading).
    void WriteRecord(KxUWriteStream& stream) const;
    void ReadRecord(KxUReadStream& stream);

    // Shares the other's systems; a system whose name is taken is renamed in place.
    void AppendFrom(const KxOpGridElement& other);
    // The other's render mode, active system and display levels, matched by name.
    void TakeSelection(const KxOpGridElement& other);
    // Shares the system; the first system becomes the active one.
    void AppendSystem(KxOpGridSystem* system);

    KxOpGridSystem* GetActiveSystem() const;
    void SetActiveSystem(const KxOpGridSystem* system);
    int32_t GetActiveIndex() const { return m_data.activeSystem; }
    int32_t GetRenderMode() const { return m_data.renderMode; }
    void SetRenderMode(int32_t mode) { m_data.renderMode = mode; }
    int32_t GetSystemCount() const { return int32_t(m_data.systems.size()); }
    KxOpGridSystem* KxUPtrArrayGetAt(int32_t i) const;
    const KxOpGridElementData& GetData() const { return m_data; }

    const KxOpGridIntersection* FindNearestIntersection(const KxLVec3f& p) const;
    // False when no intersection is near; else out is the location label of p.
    bool GetLocationLabel(const KxLVec3f& p, double scale, KxUString* out) const;

private:
    KxOpGridElementData m_data;
};
