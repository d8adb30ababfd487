#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "views/group_item.h"

class KxOpZone;

// The saved item that owns one zone (or none): a group of type 86, registered as "zone", with a
// state word (1: every zone drawn only when selected), a zone type and a text kept with type 6.
// A zone kind other than 0 or 1 in a stream reads as no zone with error 16: the unknown form has
// no length, so nothing after the kind can be trusted.
class KX_API KxOpZoneItem : public KxOpGroupItem {
public:
    enum : int32_t { eTypeZone = 86 };
    enum : int32_t { ePartState = 0x100, ePartZone = 0x200, ePartType = 0x400 };
    enum : int32_t { eTypeWithText = 6 };
    // Stream versions: the state above 443, the children above 447, type and text from 448.
    enum : int32_t { eStateVersion = 443, eChildrenVersion = 447, eTypeVersion = 448 };

    // The component "KxOpZoneItem": resources, saved items, the prototype under "zone", zones.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // A new item with a new GUID owning the zone (state 2, type 1).
    static KxOpZoneItem* CreateForZone(KxOpZone* zone);

    explicit KxOpZoneItem(KxOpZone* zone = nullptr);  // takes the zone
    // The group part, then state, type, text and a clone of the zone.
    KxOpZoneItem(const KxOpZoneItem& other);
    ~KxOpZoneItem() override;

    KxOpSavedItem* Clone() const override { return new KxOpZoneItem(*this); }
    int32_t GetKind() const override { return 4; }
    // The undo exchange of the saved-items element: the base parts, then state (0x100), zone
    // (0x200), type (0x400, with the text when the type this item receives is 6).
    void ExchangeParts(KxOpSavedItem& other, int32_t parts) override;
    void ApplyTransform(const KxLTransform3f& transform) override;
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;

    KxOpZone* GetZone() const { return m_zone; }
    void SetZone(KxOpZone* zone);  // takes it; the old one deleted

    uint32_t state = 2;
    int32_t type = 1;
    KxUString typeText;

private:
    KxOpZone* m_zone;
};
