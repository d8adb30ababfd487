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

// A saved view (type 0): a viewpoint value under a name, with its review comments, the redlines
// drawn over it and the element records (node overrides, materials) captured with it, which its
// clones share.
class KX_API KxOpView : public KxOpSavedItem {
public:
    enum : int32_t { ePartValue = 0x100, ePartRedlines = 0x200, ePartRecords = 0x400 };
    // At and below this stream version a view carried neither redlines nor records.
    enum : int32_t { eRedlinesVersion = 2 };

    // The component "KxOpView": the prototypes "view", "cutview" and "animation".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpView() : KxOpSavedItem(eTypeView) {}
    explicit KxOpView(const KxOpAnonView& value) : KxOpSavedItem(eTypeView) { m_value.Assign(value); }
    // A copy has clones of the redlines and shares the override handles.
    KxOpView(const KxOpView& other);
    ~KxOpView() override;

    KxOpSavedItem* Clone() const override { return new KxOpView(*this); }
    // 1 for an orthographic stored camera, 0 for a perspective one.
    int32_t GetKind() const override { return m_value.GetViewPoint().camera.IsPerspective() ? 0 : 1; }
    // The view parts act only against another view.
    void ExchangeParts(KxOpSavedItem& other, int32_t parts) override;
    bool GetLocation(KxLVec3f* out) const override;
    bool ContainsView() const override { return true; }
    void ApplyTransform(const KxLTransform3f& transform) override { m_value.ApplyTransform(transform); }
    // True for a view holding an equal value.
    bool Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex& otherIndex,
                   KxOpMergeListener* listener) override;
    // Comments, the other's value, its redlines not already here, and its records when it has any.
    void MergeFrom(KxOpSavedItem& other) override;
    // The base form, the value, then above version 2 the redlines and the records.
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;
    // A model transform moves the value; then the records hear the action.
    void OnModelAction(KxOpModelAction& action) override;
    // After "name" and "guid", "href": the file part of the link the archive's resolver makes.
    void SerialiseAttributes(KxUXMLStream& archive) override;
    // The value, the comments, the redlines.
    void SerialiseContent(KxUXMLStream& archive) override;

    // The tag id of the first tag marking the comment; false (and 0) when none does.
    bool FindTagForComment(uint64_t commentId, uint64_t* tagId) const;
    void CompleteViewPoint() { m_value.CompleteViewPoint(); }

    KxOpAnonView& GetValue() { return m_value; }
    const KxOpAnonView& GetValue() const { return m_value; }
    KxOpRedlineList& GetRedlines() { return m_redlines; }
    const KxOpRedlineList& GetRedlines() const { return m_redlines; }
    KxUPtrVector<KxOpOverrideHandle>& GetOverrides() { return m_overrides; }
    const KxUPtrVector<KxOpOverrideHandle>& GetOverrides() const { return m_overrides; }
    void ReleaseOverrides();

private:
    void ShareOverridesOf(const KxOpView& other);

    KxOpAnonView m_value;
    KxOpRedlineList m_redlines;
    KxUPtrVector<KxOpOverrideHandle> m_overrides;  // one reference each
};
