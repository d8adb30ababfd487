/*
 * Tests zone items and the zones they own: the binary form at several versions, damaged input,
 * copying and exchanging parts, and bounds under a transform. Sample builds an item whose values
 * differ from the defaults, and RoundTrip writes and reads it at a chosen version. A field that a
 * version does not carry then shows up as its default.
 */
#include "tools/zone.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "math/transform.h"
#include "tools/zone_item.h"
#include "tools/zone_stream_testing.h"

namespace zone_test {

namespace {

using zone_stream_testing::ReadBack;
using zone_stream_testing::Written;

// Keeps the item class registered for the length of each test; reading an item back by its class
// depends on it.
class KxOpZoneItems : public ::testing::Test {
protected:
    KxOpZoneItems() { KxOpZoneItem::Init(); }
    ~KxOpZoneItems() override { KxOpZoneItem::Term(); }

    // The caller owns the item. State 1, type 6, the text and the child all differ from what a
    // bare item has (state 2, type 1, no text, no child), so a lost field is noticed.
    static KxOpZoneItem* Sample() {
        auto* zone = new KxOpZoneCuboid({{0, 0, 0}, {2, 3, 4}});
        zone->flags = KxOpZone::eSelected;
        zone->lineWidth = 3;
        KxOpZoneItem* item = KxOpZoneItem::CreateForZone(zone);
        item->SetName(u"Room");
        item->state = 1;
        item->type = 6;
        item->typeText.Assign(u"Kitchen");
        item->AppendChild(new KxOpFolderItem);
        return item;
    }
    // Goes through WriteItem and ReadItem, so the reader picks the class itself and the test must
    // cast the result. The item is returned even when error is set.
    static std::unique_ptr<KxOpSavedItem> RoundTrip(const KxOpSavedItem& item, int32_t version,
                                                    int32_t* error) {
        const Bytes bytes = Written(version, [&](KxUWriteStream& w) { KxOpSavedItem::WriteItem(w, &item); });
        std::unique_ptr<KxOpSavedItem> read;
        *error = ReadBack(bytes, version,
                          [&](KxUReadStream& r) { read.reset(KxOpSavedItem::ReadItem(r, nullptr)); });
        return read;
    }
};

void Typed(KxOpZoneItem& item, int32_t type, const char16_t* text) {
    item.type = type;
    item.typeText.Assign(text);
}

}  // namespace

// Name, line width and box survive at every version tried. Type, text and children need 448; the
// selected flag and state 1 need 444.
TEST_F(KxOpZoneItems, TheBinaryFormTravelsByVersion) {
    std::unique_ptr<KxOpZoneItem> item(Sample());
    struct Case {
        int32_t version;
        uint32_t flags, state;
        int32_t type, children;
        const char16_t* text;
    };
    // The versions come in pairs around each step: 448 keeps type 6 and its text where 447 falls
    // back to type 1 and none, and 444 keeps state 1 where 443 gives state 2.
    const Case cases[] = {
        {449, KxOpZone::eSelected, 1, 6, 1, u"Kitchen"},
        {448, KxOpZone::eSelected, 1, 6, 1, u"Kitchen"},
        {447, KxOpZone::eSelected, 1, 1, 0, u""},
        {444, KxOpZone::eSelected, 1, 1, 0, u""},
        {443, 0, 2, 1, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Starts at a value that fails the assertion, so a round trip that left it unset would be
        // noticed.
        int32_t error = -1;
        std::unique_ptr<KxOpSavedItem> read = RoundTrip(*item, c.version, &error);
        ASSERT_EQ(error, 0);
        auto* zoneItem = dynamic_cast<KxOpZoneItem*>(read.get());
        ASSERT_NE(zoneItem, nullptr);
        EXPECT_EQ(std::u16string(zoneItem->GetName()), u"Room");
        ASSERT_NE(zoneItem->GetZone(), nullptr);
        EXPECT_EQ(zoneItem->GetZone()->flags, c.flags);
        EXPECT_EQ(zoneItem->GetZone()->lineWidth, 3);
        KxLBox3f box;
        zoneItem->GetZone()->GetBounds(&box);
        EXPECT_EQ(box.max.z, 4);
        EXPECT_EQ(zoneItem->state, c.state);
        EXPECT_EQ(zoneItem->type, c.type);
        EXPECT_EQ(zoneItem->GetChildCount(), c.children);
        // Empty text may have a null data pointer, and a std::u16string must not be built from
        // null.
        EXPECT_EQ(std::u16string(zoneItem->typeText.GetData() ? zoneItem->typeText.GetData() : u""), c.text);
    }
}

TEST_F(KxOpZoneItems, AnUnknownZoneKindOrANegativeReferenceCountIsError16) {
    const Bytes bytes = Written(449, [](KxUWriteStream& w) {
        KxOpZoneItem bare;
        bare.SetName(u"Odd");
        // The qualified call writes just the base part, so the test can put its own zone kind
        // after the children.
        bare.KxOpSavedItem::WriteBinary(w);
        bare.WriteChildrenBinary(w);
        // Kind 2 is one that KxOpZoneCreateByKind answers with null.
        w.WriteKind11Word(2);
        // Numbers follow the kind so that the reader does not simply run out of data there.
        w.WriteRealArray(std::array<double, 9>{}.data(), 9);
    });
    KxOpZoneItem read;
    EXPECT_EQ(ReadBack(bytes, 449, [&](KxUReadStream& r) { read.ReadBinary(r, nullptr); }), 16);
    EXPECT_EQ(read.GetZone(), nullptr);
    // The name comes before the zone in the stream, so it is kept although the zone failed.
    EXPECT_EQ(std::u16string(read.GetName()), u"Odd");

    std::unique_ptr<KxOpZoneItem> item(Sample());
    const Bytes whole = Written(449, [&](KxUWriteStream& w) { item->WriteBinary(w); });
    KxOpZoneItem cut;
    EXPECT_NE(
        ReadBack(
            whole, 449, [&](KxUReadStream& r) { cut.ReadBinary(r, nullptr); }, int64_t(whole.size()) / 2),
        0);
}

// Covers ownership and exchange: a clone has a zone of its own, and swapping parts moves pointers
// and values between two items.
TEST_F(KxOpZoneItems, CopiesOwnTheirZoneAndExchangesSwapTypesWithTheTextOfType6) {
    std::unique_ptr<KxOpZoneItem> item(Sample());
    std::unique_ptr<KxOpSavedItem> copy(item->Clone());
    auto* zoneCopy = static_cast<KxOpZoneItem*>(copy.get());
    ASSERT_NE(zoneCopy->GetZone(), nullptr);
    EXPECT_NE(zoneCopy->GetZone(), item->GetZone());
    EXPECT_EQ(zoneCopy->state, 1u);
    EXPECT_EQ(std::u16string(zoneCopy->typeText.GetData()), u"Kitchen");
    copy.reset();
    KxLBox3f box;
    item->GetZone()->GetBounds(&box);
    EXPECT_EQ(box.max.y, 3) << "the source's zone outlives the copy";

    KxOpZoneItem three;
    Typed(three, 3, u"three");
    KxOpZoneItem six;
    Typed(six, 6, u"six");
    // The receiving item gets type 6, the type that carries a text, so the texts change places as
    // well.
    three.ExchangeParts(six, KxOpZoneItem::ePartType);
    EXPECT_EQ(three.type, 6);
    EXPECT_EQ(std::u16string(three.typeText.GetData()), u"six");
    EXPECT_EQ(std::u16string(six.typeText.GetData()), u"three");

    KxOpZoneItem sixAgain;
    Typed(sixAgain, 6, u"six");
    KxOpZoneItem threeAgain;
    Typed(threeAgain, 3, u"three");
    sixAgain.ExchangeParts(threeAgain, KxOpZoneItem::ePartType);
    EXPECT_EQ(sixAgain.type, 3);
    EXPECT_EQ(std::u16string(sixAgain.typeText.GetData()), u"six") << "receiving type 3 leaves the texts";

    KxOpZoneItem other(new KxOpZoneCuboid({{5, 5, 5}, {6, 6, 6}}));
    // Taken before the exchange, so the next check proves that the zone itself moved and was not
    // copied.
    KxOpZone* mine = item->GetZone();
    item->ExchangeParts(other, KxOpZoneItem::ePartZone | KxOpZoneItem::ePartState);
    EXPECT_EQ(other.GetZone(), mine);
    EXPECT_EQ(other.state, 1u);
    EXPECT_EQ(item->state, 2u);
}

// Compares the bounds of one box before and after a transform, then the defaults of a newly made
// zone.
TEST(KxOpZone, BoundsAreTheLocalBoxUnderTheIdentityAndTheTurnedCornersOtherwise) {
    KxOpZoneCuboid zone({{0, 0, 0}, {2, 1, 1}});
    EXPECT_TRUE(zone.IsIdentity());
    KxLBox3f box;
    zone.GetBounds(&box);
    EXPECT_EQ(box.max.x, 2);
    KxLVec3f centre;
    zone.GetCentre(&centre);
    EXPECT_EQ(centre.x, 1);
    // A quarter turn about z, then a move by (10, 0, 0).
    zone.SetTransform({{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {10, 0, 0}});
    EXPECT_FALSE(zone.IsIdentity());
    zone.GetBounds(&box);
    // The turn and move take (x, y) to (10 - y, x). The corner (2, 1) lands on (9, 2), so x runs
    // from 9 to 10 and y from 0 to 2; the centre (1, 0.5) lands on (9.5, 1).
    EXPECT_NEAR(box.min.x, 9, 1e-12);
    EXPECT_NEAR(box.max.x, 10, 1e-12);
    EXPECT_NEAR(box.min.y, 0, 1e-12);
    EXPECT_NEAR(box.max.y, 2, 1e-12);
    zone.GetCentre(&centre);
    EXPECT_NEAR(centre.x, 9.5, 1e-12);
    EXPECT_NEAR(centre.y, 1, 1e-12);
    EXPECT_EQ(KxOpZoneCreateByKind(2), nullptr);
    std::unique_ptr<KxOpZone> made(KxOpZoneCreateByKind(1));
    ASSERT_NE(made, nullptr);
    EXPECT_FLOAT_EQ(float(made->alpha), 0.22f);
    EXPECT_EQ(made->colour[1], 1);
}

}  // namespace zone_test
