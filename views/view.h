#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "views/anon_view.h"
#include "views/saved_item.h"

// A saved view (type 0): a viewpoint value under a name, with its review comments. Here the value
// and what the tree asks of it; the redlines and element copies it will carry, its stored forms and
// its prototype come with the saved views.
class KX_API KxOpView : public KxOpSavedItem {
public:
    KxOpView() : KxOpSavedItem(eTypeView) {}
    explicit KxOpView(const KxOpAnonView& value) : KxOpSavedItem(eTypeView) { m_value.Assign(value); }
    KxOpView(const KxOpView& other) : KxOpSavedItem(other), m_value(other.m_value) {}

    KxOpSavedItem* Clone() const override { return new KxOpView(*this); }
    // 1 for an orthographic stored camera, 0 for a perspective one.
    int32_t GetKind() const override { return m_value.GetViewPoint().camera.IsPerspective() ? 0 : 1; }
    bool GetLocation(KxLVec3f* out) const override;
    bool ContainsView() const override { return true; }

    KxOpAnonView& GetValue() { return m_value; }
    const KxOpAnonView& GetValue() const { return m_value; }

private:
    KxOpAnonView m_value;
};
