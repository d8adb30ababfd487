/*
 * Sends selection sets, zone specs, the element that holds the sets and property-override values
 * through in-memory streams, then feeds damaged bytes to the same readers. Written yields the
 * bytes for a stream version and ReadBack runs a reader over them, giving 0 for success, with an
 * optional limit that cuts the data short. The damaged cases check two things: that the status is
 * non-zero, and how much of the object was kept. The fixture starts the name and element classes
 * for each test and supplies the sample zone and search specs.
 */
#include "selection/selection_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/element_stream_testing.h"
#include "runtime/name.h"
#include "scene/name_stream.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "selection/property_override.h"
#include "selection/selection_sets_element.h"
#include "tools/zone_stream_testing.h"
#include "views/group_item.h"

namespace selection_set_test {

namespace {

using zone_stream_testing::ReadBack;
using zone_stream_testing::Written;

class KxOpSelectionSetStreams : public ::testing::Test {
protected:
    // Names are set up before the two element classes, and the destructor undoes these steps in
    // exactly the reverse order.
    KxOpSelectionSetStreams() {
        KxOaName::Initialise();
        KxOpSelectionSetsElement::Init();
        KxOpPropertyOverrideElement::Init();
    }
    ~KxOpSelectionSetStreams() override {
        KxOpPropertyOverrideElement::Term();
        KxOpSelectionSetsElement::Term();
        KxOaName::Terminate();
    }
    // The first reference is "North" and later ones are "Zones\nSouth", so a count of 2 gives two
    // different paths while 3 would repeat the second.
    static KxOpZoneSpec Zones(int32_t count, int32_t mode) {
        KxOpZoneSpec zones;
        for (int32_t i = 0; i < count; ++i)
            zones.AddReference(KxOpElementItemPath("KxOpZoneElement", i ? u"Zones\nSouth" : u"North"));
        zones.SetMode(mode);
        return zones;
    }
    // Builds a search of the whole model with a single condition: null for both names, and
    // equality with the text "Pump".
    static KxOpFindSpec Search() {
        KxOpFindSpec spec;
        spec.GetLocator().SetWholeModel();
        auto* condition = new KxOpFindCondition;
        KxUData value;
        value.SetWString(u"Pump");
        condition->Construct(nullptr, nullptr, 0, eFindEquals, value);
        spec.AddCondition(condition);
        return spec;
    }
};

}  // namespace

TEST_F(KxOpSelectionSetStreams, TheSourceFormTravelsEachKindAndRefusesAnUnknownKindWord) {
    const KxOaPathIndexTable table;
    KxOpSelectionSet search(Search());
    KxOpSelectionSet zone(Zones(2, KxOpZoneSpec::eModeTouching));
    KxOpSelectionSet none;
    for (KxOpSelectionSet* set : {&search, &zone, &none}) {
        SCOPED_TRACE(set->GetKind());
        const Bytes bytes = Written(449, [&](KxUWriteStream& w) { set->GetSource().Write(w, table); });
        KxOpSelectionSetSource read;
        // Preset to 1 so the effect of Read shows: the search and zone sources must bring it down
        // to 0, while the explicit one must leave the 1 alone.
        read.evaluated = 1;
        ASSERT_EQ(ReadBack(bytes, 449, [&](KxUReadStream& r) { read.Read(r, table); }), 0);
        EXPECT_TRUE(read.IsEqual(set->GetSource()));
        EXPECT_EQ(read.evaluated, set->GetSource().IsComputed() ? 0 : 1) << "an explicit read keeps the flag";
    }
    EXPECT_EQ(search.GetKind(), KxOpSelectionSet::eKindSearch);
    EXPECT_EQ(zone.GetKind(), KxOpSelectionSet::eKindZone);
    EXPECT_EQ(none.GetKind(), KxOpSelectionSet::eKindExplicit);

    KxOpSelectionSetSource read;
    // A kind word of 3 must be refused with status 16, the same status the negative counts below
    // give. The zero after it means the data does not end right at the kind word.
    const Bytes three = Written(449, [](KxUWriteStream& w) {
        w.WriteKind11Word(3);
        w.WriteInt32Value(0);
    });
    EXPECT_EQ(ReadBack(three, 449, [&](KxUReadStream& r) { read.Read(r, table); }), 16);
}

TEST_F(KxOpSelectionSetStreams, ASetTravelsWholeInTheItemFormAndTheOldFormAndCutStreamsFail) {
    KxOpSelectionSet set(Zones(2, KxOpZoneSpec::eModeInside));
    set.SetName(u"Rooms");
    // The last character lies outside the basic plane and takes two UTF-16 units, so this text has
    // four characters but five units. A writer that counted characters would lose half of the
    // pair.
    set.SetText(u"温度 𝄞");
    // The top bit is set and the two 32-bit halves differ, so sign trouble, a dropped half or
    // swapped halves would alter the value.
    set.SetValue(0xFEDCBA9876543210ull);
    set.AddComment(u"check", 5);
    for (int32_t version : {449, 81}) {
        SCOPED_TRACE(version);
        const Bytes bytes = Written(version, [&](KxUWriteStream& w) { set.WriteBinary(w); });
        KxOpSelectionSet read;
        ASSERT_EQ(ReadBack(bytes, version, [&](KxUReadStream& r) { read.ReadBinary(r, nullptr); }), 0);
        EXPECT_TRUE(read.IsEqual(set));
        // One cut near the end, one in the middle and one after 6 bytes. Any non-zero status
        // passes.
        for (const int64_t cut : {int64_t(bytes.size()) - 12, int64_t(bytes.size()) / 2, int64_t(6)}) {
            KxOpSelectionSet partial;
            EXPECT_NE(ReadBack(
                          bytes, version, [&](KxUReadStream& r) { partial.ReadBinary(r, nullptr); }, cut),
                      0)
                << cut;
        }
    }
    // A zone-reference list cut short keeps the references before the cut.
    const Bytes zones = Written(449, [](KxUWriteStream& w) { Zones(2, 1).Write(w); });
    KxOpZoneSpec partial;
    // Losing the last 14 bytes spoils the second reference but not the first, hence the count of
    // 1.
    EXPECT_NE(ReadBack(
                  zones, 449, [&](KxUReadStream& r) { partial.Read(r); }, int64_t(zones.size()) - 14),
              0);
    EXPECT_EQ(partial.GetCount(), 1);
    const Bytes negative = Written(449, [](KxUWriteStream& w) { w.WriteInt32Value(-2); });
    // The spec still holds one reference from the cut read, so the count of 0 afterwards shows
    // that a refused read also discards earlier contents.
    EXPECT_EQ(ReadBack(negative, 449, [&](KxUReadStream& r) { partial.Read(r); }), 16);
    EXPECT_EQ(partial.GetCount(), 0);
}

TEST_F(KxOpSelectionSetStreams, OldElementFormsRefuseNegativeCountsAndKeepTheSetsReadBeforeACut) {
    KxUStreamBuffer buffer;
    struct Case {
        const char* name;
        int32_t version;
        Bytes bytes;
    };
    const Case cases[] = {
        {"36-81, negative count", 81, Written(81, [](KxUWriteStream& w) { w.WriteInt32Value(-1); })},
        {"below 36, negative count", 35,
         Written(35,
                 [](KxUWriteStream& w) {
                     // Below version 36 a path dictionary comes before the set count. An empty one
                     // is written first so that the reader reaches the -1; at 81 the count comes
                     // first.
                     KxOaPathDict empty;
                     empty.WriteIndexed(&w, kKxOaPathChildIndex);
                     w.WriteInt32Value(-1);
                 })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpSelectionSetsElement element;
        KxUStreamBuffer in;
        in.SetBuffer(c.bytes.data(), c.bytes.size(), 1);
        EXPECT_EQ(KxOpTestReadElement(element, c.version, &in), 16);
        EXPECT_EQ(element.GetRoot()->GetChildCount(), 0);
    }

    // Two search sets at version 81, the second cut short: the first stays.
    KxOpSelectionSetsElement source;
    for (const char16_t* name : {u"first", u"second"}) {
        auto* set = new KxOpSelectionSet(Search());
        set->SetName(name);
        ASSERT_EQ(KxOpSavedItemsElement::AppendToRoot(&source, set), 0);
    }
    KxUStreamBuffer out;
    ASSERT_EQ(KxOpTestWriteElement(source, 81, &out), 0);
    const Bytes whole = Contents(out);
    KxOpSelectionSetsElement read;
    KxUStreamBuffer in;
    // Dropping the final 8 bytes damages only the second set, which must then not appear under the
    // root even in part.
    in.SetBuffer(whole.data(), whole.size() - 8, 1);
    EXPECT_NE(KxOpTestReadElement(read, 81, &in), 0);
    ASSERT_EQ(read.GetRoot()->GetChildCount(), 1);
    EXPECT_EQ(std::u16string(read.GetRoot()->GetChild(0)->GetName()), u"first");
}

TEST_F(KxOpSelectionSetStreams, OverrideValuesTravelAndDamagedOnesKeepWhatWasRead) {
    KxUName* reading = new KxUName(u"Reading", "Reading");
    reading->AddRef();
    KxOpPropOverrideValue value;
    KxOpPropOverrideCategory* first = value.AddCategory(u"温度 𝄞");
    first->properties.AddFloat(reading, 1.25);
    first->properties.AddWString(reading, u"x𝄞");
    // This category gets no properties, so an empty property list is written too.
    value.AddCategory(u"Empty");
    // The test gives up its reference before the value is written, so the properties must not
    // depend on it to keep the name alive.
    KxUName::Release(reading);
    const Bytes bytes = Written(449, [&](KxUWriteStream& w) { value.Write(w); });
    std::unique_ptr<KxOpPropOverrideValue> read;
    ASSERT_EQ(ReadBack(bytes, 449, [&](KxUReadStream& r) { read.reset(KxOpPropOverrideValue::Read(r)); }), 0);
    ASSERT_EQ(read->GetCount(), 2);
    EXPECT_EQ(std::u16string(read->GetAt(0)->GetTitle()), u"温度 𝄞");
    ASSERT_EQ(read->GetAt(0)->properties.GetLength(), 2);
    // 1.25 is 5/4 and exact in binary, so an exact comparison holds even if the number passed
    // through single precision.
    EXPECT_EQ(read->GetAt(0)->properties.GetAt(0)->Value().GetDouble(), 1.25);
    // Compares pointers, not text: an equal name shared between the two records would fail here.
    EXPECT_NE(read->GetAt(0)->name, value.GetAt(0)->name) << "every record owns its name";
    std::unique_ptr<KxOpPropOverrideValue> copy(value.Clone());
    EXPECT_NE(copy->GetAt(0)->name, value.GetAt(0)->name);
    EXPECT_EQ(std::u16string(copy->GetAt(1)->GetTitle()), u"Empty");

    struct Case {
        const char* name;
        Bytes bytes;
        // The number of bytes offered to the reader, or -1 to use them all.
        int64_t cut;
        // Categories left after the failure. A category counts once its title has been read,
        // before its properties: a bad property count or a cut among the properties leaves 1, a
        // cut title leaves 0.
        int32_t categories;
    };
    const Case cases[] = {
        {"negative category count", Written(449, [](KxUWriteStream& w) { w.WriteInt32Value(-5); }), -1, 0},
        {"negative property count",
         Written(449,
                 [](KxUWriteStream& w) {
                     w.WriteInt32Value(1);
                     w.WriteWideString(u"t");
                     w.WriteInt32Value(-1);
                 }),
         -1, 1},
        // The stream's padding after the count reads as one empty title, then the data ends.
        {"a huge count and nothing behind it",
         Written(449, [](KxUWriteStream& w) { w.WriteInt32Value(0x7FFFFFFF); }), -1, 1},
        {"title cut short", bytes, 10, 0},
        {"property cut short", bytes, int64_t(bytes.size()) / 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxOpPropOverrideValue> partial;
        EXPECT_NE(ReadBack(
                      c.bytes, 449, [&](KxUReadStream& r) { partial.reset(KxOpPropOverrideValue::Read(r)); },
                      c.cut),
                  0);
        // Read must hand back an object even when it fails, and the caller owns it.
        ASSERT_NE(partial, nullptr);
        EXPECT_EQ(partial->GetCount(), c.categories);
    }
}

}  // namespace selection_set_test
