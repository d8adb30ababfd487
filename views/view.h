#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "tools/redline.h"
#include "views/anon_view.h"
#include "views/saved_item.h"

class KxOpElementRecord;

// One entry of a view's override list, shared between views: counted, and pointing at its record
// until the record is gone.
struct KX_API KxOpOverrideHandle {
    void AddRef() { ++refs; }
    // The last reference deletes the handle and its record.
    void Release();

    int32_t refs = 1;
    KxOpElementRecord* record = nullptr;  // one reference, given back with the handle
};

// A saved view (type 0): a viewpoint value under a name, with its review comments. Here the value
// and what the tree asks of it, its redlines and its shared override records; its stored forms and
// its prototype come with the saved views.
class KX_API KxOpView : public KxOpSavedItem {
public:
    KxOpView() : KxOpSavedItem(eTypeView) {}
    explicit KxOpView(const KxOpAnonView& value) : KxOpSavedItem(eTypeView) { m_value.Assign(value); }
    // A copy has clones of the redlines and shares the override handles.
    KxOpView(const KxOpView& other);
    ~KxOpView() override;

    KxOpSavedItem* Clone() const override { return new KxOpView(*this); }
    // 1 for an orthographic stored camera, 0 for a perspective one.
    int32_t GetKind() const override { return m_value.GetViewPoint().camera.IsPerspective() ? 0 : 1; }
    bool GetLocation(KxLVec3f* out) const override;
    bool ContainsView() const override { return true; }

    KxOpAnonView& GetValue() { return m_value; }
    const KxOpAnonView& GetValue() const { return m_value; }
    KxOpRedlineList& GetRedlines() { return m_redlines; }
    KxUPtrVector<KxOpOverrideHandle>& GetOverrides() { return m_overrides; }

private:
    KxOpAnonView m_value;
    KxOpRedlineList m_redlines;
    KxUPtrVector<KxOpOverrideHandle> m_overrides;  // one reference each
};
