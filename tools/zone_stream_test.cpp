// Damaged zone records, reference lists and zone selections read back from our own writers'
// bytes: each gives error 16 or the stream's own end-of-data error, never a crash or an
// allocation by a stored count.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "kernel/element_context.h"
#include "tools/zone.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "tools/zone_selection_element.h"
#include "tools/zone_spec.h"
#include "tools/zone_stream_testing.h"

namespace zone_stream_test {
namespace {

using zone_stream_testing::ReadBack;
using zone_stream_testing::Written;

// Registers the zone element before the selection element that refers to its items, and
// unregisters them in reverse order around each test.
class ZoneStreams : public ::testing::Test {
protected:
    ZoneStreams() {
        KxOpZoneElement::Init();
        KxOpZoneSelectionElement::Init();
    }
    ~ZoneStreams() override {
        KxOpZoneSelectionElement::Term();
        KxOpZoneElement::Term();
    }
};

// A zone record whose arrays have the given lengths.
Bytes ZoneRecord(int32_t linear, int32_t translation) {
    // Both leading arrays are taken from the start of the same twelve values, so a requested
    // length may go up to 12. Lengths 9 and 3 are the well-formed ones; the cases change one of
    // them at a time, so an error can be traced to that array.
    return Written(449, [&](KxUWriteStream& w) {
        const std::array<double, 12> values = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        w.WriteRealArray(values.data(), linear);
        w.WriteRealArray(values.data(), translation);
        w.WriteRealArray(values.data(), 3);
        w.WriteDoubleValue(0.5);
        w.WriteDoubleValue(1);
        w.WriteUInt32(uint32_t{0});
        w.WriteRealArray(values.data(), 3);
        w.WriteRealArray(values.data(), 3);
    });
}

}  // namespace

// Reads a good record, two with a wrong array length and two cut short. The damaged ones must all
// end in error 16.
TEST_F(ZoneStreams, ZoneRecordsWithWrongArrayLengthsOrCutShortFail) {
    KxOpZoneCuboid whole({{0, 0, 0}, {1, 2, 3}});
    const Bytes good = Written(449, [&](KxUWriteStream& w) { whole.Write(w); });
    struct Case {
        const char* name;
        Bytes bytes;
        // The number of bytes handed to the reader; -1 passes the whole record.
        int64_t size;
        bool error16;
    };
    // The cut points are computed from the length of the good record, so they stay inside it if
    // the record grows.
    const Case cases[] = {
        {"the record as written", good, -1, false},
        {"a linear part of 8", ZoneRecord(8, 3), -1, true},
        {"a translation of 4", ZoneRecord(9, 4), -1, true},
        {"cut in the colour", good, int64_t(good.size()) / 3, true},
        {"cut before the box", good, int64_t(good.size()) - 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpZoneCuboid read;
        const int32_t error = ReadBack(
            c.bytes, 449, [&](KxUReadStream& r) { read.Read(r); }, c.size);
        EXPECT_EQ(error, c.error16 ? 16 : 0);
        if (!c.error16) {
            // The box was written with max z = 3, so this value shows that reading got as far as
            // the box and kept it.
            EXPECT_EQ(read.box.max.z, 3);
        }
    }
}

// Feeds the same bytes to the spec and to the selection element, because both read a count, the
// references and a closing word.
TEST_F(ZoneStreams, ReferenceListsWithNegativeOrHugeCountsStopAtTheError) {
    const auto list = [](int32_t count, int32_t references) {
        return Written(449, [&](KxUWriteStream& w) {
            // The count is written apart from the loop below, so it can lie: list(0x7fffffff, 2)
            // announces 2147483647 references and holds two.
            w.WriteInt32Value(count);
            for (int32_t i = 0; i < references; ++i)
                KxOpElementItemPath(KxOpZoneElement::kClassName, u"Room").Write(&w);
            w.WriteKind11Word(2);
        });
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool error16;
        int32_t kept;
    };
    const Case cases[] = {
        {"two references", list(2, 2), false, 2},
        {"a negative count", list(-1, 0), true, 0},
        {"a huge count over two references", list(0x7fffffff, 2), true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpZoneSpec spec;
        const int32_t specError = ReadBack(c.bytes, 449, [&](KxUReadStream& r) { spec.Read(r); });
        // Here any error will do, since a huge count may end in the stream's end-of-data error.
        // The exact code 16 is asked for just below, for the negative count.
        EXPECT_EQ(specError != 0, c.error16);
        if (c.error16 && c.kept == 0) {
            EXPECT_EQ(specError, 16);
        }
        // An upper bound, not an exact count: after an error the spec may keep what it had read,
        // but no more than the references really present.
        EXPECT_LE(spec.GetCount(), c.kept);

        KxOpZoneSelectionElement element;
        const int32_t elementError = ReadBack(c.bytes, 449, [&](KxUReadStream& r) {
            KxOpElementReadContext context(&r, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                           nullptr);
            element.Read(context, 0);
        });
        EXPECT_EQ(elementError != 0, c.error16);
        if (c.error16 && c.kept == 0) {
            EXPECT_EQ(elementError, 16);
        }
        // The spec keeps repeats while the element's selection does not, so two references to
        // "Room" give at most one entry here.
        EXPECT_LE(element.selection.GetCount(), 1) << "equal references count once";
    }
}

// Checks three things in turn: the element writes the same bytes as its bare list, those bytes
// read back, and a rename changes a copy without touching its source.
TEST_F(ZoneStreams, TheZoneSelectionTravelsInTheListsFormAndRenamesFollow) {
    KxOpZoneSelectionElement element;
    element.selection.Add(KxOpElementItemPath(KxOpZoneElement::kClassName, u"Storey\nRoom"));
    element.selection.Add(KxOpElementItemPath(KxOpZoneElement::kClassName, u"Hall"));
    const Bytes element_bytes = Written(449, [&](KxUWriteStream& w) {
        KxOpElementWriteContext context(&w, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
    });
    const Bytes list_bytes = Written(449, [&](KxUWriteStream& w) { element.selection.Write(&w); });
    EXPECT_EQ(element_bytes, list_bytes);

    KxOpZoneSelectionElement read;
    // Asserted rather than expected, because the code below indexes into the list that was read.
    ASSERT_EQ(ReadBack(element_bytes, 449,
                       [&](KxUReadStream& r) {
                           KxOpElementReadContext context(&r, KxOpElementRWContext::ePurposeDocument, nullptr,
                                                          nullptr, nullptr);
                           read.Read(context, 0);
                       }),
              0);
    ASSERT_EQ(read.selection.GetCount(), 2);
    KxOpZoneSelectionElement copy;
    copy.CopyFrom(read);
    // Paths join their levels with a newline. Renaming "Storey" therefore changes the first part
    // of "Storey\nRoom", while "Hall" is not below it and stays.
    copy.OnItemRenamed(KxOpElementItemPath(KxOpZoneElement::kClassName, u"Storey"), u"Level 1");
    EXPECT_EQ(std::u16string(copy.selection.GetAt(0)->GetPath()), u"Level 1\nRoom");
    EXPECT_EQ(std::u16string(copy.selection.GetAt(1)->GetPath()), u"Hall");
    EXPECT_EQ(std::u16string(read.selection.GetAt(0)->GetPath()), u"Storey\nRoom") << "the copy is its own";
}

}  // namespace zone_stream_test
