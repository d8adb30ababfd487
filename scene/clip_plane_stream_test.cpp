/*
 * Round-trips clip plane sets through the binary object stream at many format versions and through
 * XML, checking what each layout keeps, converts or drops. The binary tests go through WriteSet
 * and ReadSet, which put the version on the stream before the set touches it and hand back the
 * stream's error number instead of asserting, so good and damaged data share one path. The XML
 * tests write to text and read it back, or read hand-made documents. ThreePlanes supplies the
 * usual input and ExpectSameGeometry the comparison, which leaves out box, rotation and range, so
 * tests check those themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "math/stream_test.h"
#include "runtime/data.h"
#include "scene/clip_plane.h"
#include "storage/xml_stream.h"
#include "testing/runtime_scope.h"

namespace clip_plane_stream_test {

namespace {

// The default mode has to carry reals without loss, because tests that use it compare values read
// back with EXPECT_EQ, such as the rotation in BoxRotationFrom118.
constexpr KxLTestStreamMode kPlain = {0, 1};

std::vector<uint8_t> WriteSet(const KxOaClipPlaneSet& set, int32_t version, KxLTestStreamMode mode = kPlain) {
    return KxLTestWrite(mode, [&](KxUWriteStream& w) {
        // The version must be on the stream before Write, which chooses its layout from it.
        w.schemaVersion = version;
        set.Write(&w);
    });
}

// Returns the stream's error, 0 for a good read. The set is read in place, so a test can preload
// it with stale values and see whether the reader replaces them.
int32_t ReadSet(const std::vector<uint8_t>& bytes, int32_t version, KxOaClipPlaneSet* set,
                size_t length = SIZE_MAX, KxLTestStreamMode mode = kPlain) {
    // The clamp turns the default SIZE_MAX into the whole buffer; a smaller length presents the
    // data as cut short.
    return KxLTestRead(bytes, std::min(length, bytes.size()), mode, [&](KxUReadStream& r) {
        r.dataVersion = version;
        set->Read(&r);
    });
}

// A turn about z leaves the quaternion's x and y at zero, so tests need to compare only z and w.
KxLRotation AboutZ(double angle) {
    KxLRotation q;
    const KxLVec3f z = {0, 0, 1};
    return *KxLRotationSetAxisAngle(&q, &z, angle);
}

// Planes 0-2 in use with plane 2 enabled, a range and an offset current plane.
KxOaClipPlaneSet ThreePlanes() {
    // The three distances differ (n . origin gives 1, 2 and 3), so exchanged planes would show.
    // The set itself stays not enabled although plane 2 is, so tests that need clipping must call
    // SetEnabled.
    KxOaClipPlaneSet set;
    set.SetPlane(0, {0, 1, 0}, {0, 1, 0}, eKxOaClipAlignTop, false);
    set.SetPlane(1, {0, 0, 1}, {0, 0, 2}, eKxOaClipAlignCustom, false);
    set.SetPlane(2, {1, 0, 0}, {3, 0, 0}, eKxOaClipAlignSurface, true);
    set.SetCurrent(2);
    set.SetLinked(true);
    set.SetRange({{-1, -2, -3}, {4, 5, 6}});
    return set;
}

// Compares all six planes, unused ones included, so a reader that leaves stale state in a plane
// absent from the data fails here.
void ExpectSameGeometry(const KxOaClipPlaneSet& a, const KxOaClipPlaneSet& b, double tol) {
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.GetPlane(i)->GetState(), b.GetPlane(i)->GetState());
        EXPECT_EQ(a.GetPlane(i)->GetAlignment(), b.GetPlane(i)->GetAlignment());
        // Equations are compared instead of frames because an origin may slide within its plane
        // without changing the clipping: with normal (0, 1, 0), origins (0, 1, 0) and (5, 1, 0)
        // both give distance 1.
        const KxLPlane3f pa = a.GetPlane(i)->GetEquation(), pb = b.GetPlane(i)->GetEquation();
        EXPECT_NEAR(pa.normal.x, pb.normal.x, tol);
        EXPECT_NEAR(pa.normal.y, pb.normal.y, tol);
        EXPECT_NEAR(pa.normal.z, pb.normal.z, tol);
        EXPECT_NEAR(pa.distance, pb.distance, tol);
    }
    EXPECT_EQ(a.GetMode(), b.GetMode());
    EXPECT_EQ(a.IsEnabled(), b.IsEnabled());
    EXPECT_EQ(a.IsLinked(), b.IsLinked());
    EXPECT_EQ(a.GetCurrent(), b.GetCurrent());
}

}  // namespace

// Members are built in order and destroyed in reverse, so the stream scope lies wholly inside the
// runtime scope.
class KxOaClipPlaneSetStream : public ::testing::Test {
    KxTestRuntimeScope m_runtime;
    KxLTestStreamScope m_streams;
};

TEST_F(KxOaClipPlaneSetStream, CurrentLayoutRoundTripsInEveryStreamMode) {
    KxOaClipPlaneSet set = ThreePlanes();
    // The planes stay set in box mode, and this layout must carry both them and the box.
    set.SetMode(eKxOaClipModeBox);
    set.SetEnabled(true);
    set.SetBox({{0, 0, 0}, {2, 4, 8}}, AboutZ(0.5));
    for (const KxLTestStreamMode mode : kKxLTestStreamModes) {
        // Gives each mode its own number in a failure message: typed 1 with doubles 0 shows as 2.
        SCOPED_TRACE(mode.typed * 2 + mode.doubles);
        const std::vector<uint8_t> bytes = WriteSet(set, 118, mode);
        KxOaClipPlaneSet back;
        ASSERT_EQ(ReadSet(bytes, 118, &back, SIZE_MAX, mode), 0);
        // Without doubles the values pass through single precision, which near 3 is off by about
        // 1e-7, hence the wider tolerance.
        ExpectSameGeometry(set, back, mode.doubles ? 1e-15 : 1e-6);
        KxLBox3f box;
        KxLRotation q;
        back.GetBoxAndRotation(&box, &q);
        // Exact in every mode, since 8 is representable in single precision, as is the range's 5
        // below.
        EXPECT_EQ(box.max.z, 8);
        EXPECT_NEAR(q.z, AboutZ(0.5).z, mode.doubles ? 0 : 1e-7);
        EXPECT_NEAR(back.GetRange().max.y, 5, 0);
        // The box transform is rebuilt from what was read.
        KxLPlane3f a[6], b[6];
        ASSERT_EQ(back.GetActivePlanes(b), set.GetActivePlanes(a));
        // Looser than the plane check because these distances are computed from the box and its
        // rotation, so rounding in the stored values is carried on and enlarged.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i].distance, b[i].distance, mode.doubles ? 1e-12 : 1e-5);
    }
}

TEST_F(KxOaClipPlaneSetStream, BoxRotationFrom118) {
    KxOaClipPlaneSet set;
    set.SetMode(eKxOaClipModeBox);
    set.SetBox({{0, 0, 0}, {1, 1, 1}}, AboutZ(1));
    KxOaClipPlaneSet at118, at117;
    at117.SetBox({{0, 0, 0}, {1, 1, 1}}, AboutZ(2));  // what the reader held before
    // Each read uses the version its bytes were written with; a mismatch would make the reader
    // expect other fields.
    ASSERT_EQ(ReadSet(WriteSet(set, 118), 118, &at118), 0);
    ASSERT_EQ(ReadSet(WriteSet(set, 117), 117, &at117), 0);
    KxLBox3f box;
    KxLRotation q118, q117;
    at118.GetBoxAndRotation(&box, &q118);
    at117.GetBoxAndRotation(&box, &q117);
    EXPECT_EQ(q118.z, AboutZ(1).z);
    EXPECT_EQ(q118.w, AboutZ(1).w);
    // The identity, which is neither the turn of 1 that was written nor the turn of 2 the reader
    // held: below 118 the rotation is reset, not kept.
    EXPECT_EQ(q117.z, 0);
    EXPECT_EQ(q117.w, 1);
    EXPECT_LT(WriteSet(set, 117).size(), WriteSet(set, 118).size());
}

TEST_F(KxOaClipPlaneSetStream, BoxModeBefore107IsWrittenAsFacePlanes) {
    KxOaClipPlaneSet set;
    set.SetMode(eKxOaClipModeBox);
    set.SetEnabled(true);
    set.SetBox({{0, 0, 0}, {2, 2, 2}}, {0, 0, 0, 1});
    const std::vector<uint8_t> bytes = WriteSet(set, 106);

    // Raw: six old plane records with the face alignments, then linked, current, the range, and
    // nothing of the box.
    const int32_t error = KxLTestRead(bytes, bytes.size(), kPlain, [&](KxUReadStream& r) {
        // The same order as DefaultAlignment gives for indices 0-5.
        const int32_t faces[6] = {eKxOaClipAlignTop,  eKxOaClipAlignBottom, eKxOaClipAlignFront,
                                  eKxOaClipAlignBack, eKxOaClipAlignLeft,   eKxOaClipAlignRight};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r.ReadBoolWord(), 1u);
            EXPECT_EQ(int32_t(r.ReadKind11Word()), faces[i]);
            r.ReadReal();
            double n[3];
            r.ReadRealArray(n, 3);
            r.ReadReal();
            // The count comes after the first record but includes it: six records in all, count 6.
            if (i == 0) {
                EXPECT_EQ(r.ReadInt32(), 6);
            }
        }
        r.ReadBoolWord();
        r.ReadInt32();
        double range[6];
        r.ReadRealArray(range, 6);
        EXPECT_EQ(r.error, 0);
        // One read too many on purpose. Its failure proves that no box data follows the range, and
        // it is why the whole read must report an error below.
        r.ReadInt32();
        EXPECT_NE(r.error, 0);  // the data ends here
    });
    EXPECT_NE(error, 0);

    KxOaClipPlaneSet back;
    ASSERT_EQ(ReadSet(bytes, 106, &back), 0);
    EXPECT_EQ(back.GetMode(), eKxOaClipModePlanes);
    // The old records have no flag for the set, so it has to be recovered from the planes that
    // read as enabled.
    EXPECT_TRUE(back.IsEnabled());
    KxLPlane3f planes[6];
    ASSERT_EQ(back.GetActivePlanes(planes), 6);
    // Face normals point into the box. For the top face at y = 2, n = (0, -1, 0) and d = -2: a
    // point at y = 3 gives -3 < -2 and is clipped, while y = 1 gives -1 and is kept.
    EXPECT_EQ(planes[0].normal.y, -1);
    EXPECT_EQ(planes[0].distance, -2);
    EXPECT_EQ(planes[4].normal.x, 1);
    EXPECT_EQ(planes[4].distance, 0);
    EXPECT_EQ(back.GetPlane(3)->GetAlignment(), eKxOaClipAlignBack);
}

TEST_F(KxOaClipPlaneSetStream, OldLayoutsKeepWhatTheyCanHold) {
    // A disabled set writes its enabled plane as disabled, and reads back disabled.
    const KxOaClipPlaneSet set = ThreePlanes();
    KxOaClipPlaneSet back;
    back.SetPlane(4, {0, 1, 0}, {0, 0, 0}, eKxOaClipAlignLeft, true);  // stale, not in the data
    ASSERT_EQ(ReadSet(WriteSet(set, 100), 100, &back), 0);
    // Plane 2 was enabled in a set that was not, and the old layout can express that only by
    // storing the plane as disabled.
    EXPECT_EQ(back.GetPlane(2)->GetState(), eKxOaClipPlaneDisabled);
    EXPECT_FALSE(back.IsEnabled());
    // One for plane 0 plus planes 1 and 2; plane 3 ends the run.
    EXPECT_EQ(back.CountUsedPlanes(), 3);
    EXPECT_TRUE(back.GetPlane(4)->IsDefault());
    EXPECT_EQ(back.GetCurrent(), 2);
    EXPECT_TRUE(back.IsLinked());
    EXPECT_EQ(back.GetRange().min.z, -3);
    EXPECT_EQ(back.GetPlane(2)->GetEquation().distance, 3);

    // A plane in use behind an unused one is not written.
    KxOaClipPlaneSet gap = ThreePlanes();
    // With plane 1 unused, CountUsedPlanes stops at 1, so plane 2 is left out although it is still
    // enabled.
    gap.GetPlane(1)->Clear();
    KxOaClipPlaneSet gapBack;
    ASSERT_EQ(ReadSet(WriteSet(gap, 110), 110, &gapBack), 0);
    EXPECT_TRUE(gapBack.GetPlane(2)->IsDefault());

    // Alignments the old layouts cannot hold.
    struct Case {
        int32_t alignment;
        int32_t version;
        int32_t expected;
    };
    // The pairs straddle the version limits: surface and line survive from 107, custom from 116,
    // and below its limit each one falls back to view.
    const Case cases[] = {
        {eKxOaClipAlignCustom, 110, eKxOaClipAlignView},
        {eKxOaClipAlignSurface, 106, eKxOaClipAlignView},
        {eKxOaClipAlignSurface, 107, eKxOaClipAlignSurface},
        {eKxOaClipAlignLine, 106, eKxOaClipAlignView},
        {eKxOaClipAlignLine, 115, eKxOaClipAlignLine},
        {eKxOaClipAlignCustom, 116, eKxOaClipAlignCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxOaClipPlaneSet one;
        // Both the set and its plane must be enabled, or the plane would be written as disabled
        // and the set would read back not enabled.
        one.SetEnabled(true);
        one.SetPlane(0, {0, 0, 1}, {0, 0, 1}, c.alignment, true);
        KxOaClipPlaneSet oneBack;
        ASSERT_EQ(ReadSet(WriteSet(one, c.version), c.version, &oneBack), 0);
        EXPECT_EQ(oneBack.GetPlane(0)->GetAlignment(), c.expected);
        EXPECT_TRUE(oneBack.IsEnabled());
    }

    // Up to version 4 only plane 0 is stored; before 18 no range.
    KxOaClipPlaneSet early;
    ASSERT_EQ(ReadSet(WriteSet(set, 4), 4, &early), 0);
    // CountUsedPlanes is never below 1, so this says that plane 1 is not in use.
    EXPECT_EQ(early.CountUsedPlanes(), 1);
    EXPECT_FALSE(early.IsLinked());
    EXPECT_TRUE(KxLBox3fIsEmpty(&early.GetRange()));
    KxOaClipPlaneSet noRange;
    // 17 is the last version without a range, while the planes after the first are already stored.
    ASSERT_EQ(ReadSet(WriteSet(set, 17), 17, &noRange), 0);
    EXPECT_EQ(noRange.CountUsedPlanes(), 3);
    EXPECT_TRUE(KxLBox3fIsEmpty(&noRange.GetRange()));
}

TEST_F(KxOaClipPlaneSetStream, BadCountsAndShortDataAreErrors) {
    struct Case {
        const char* name;
        int32_t version;
        int32_t count;
    };
    // Five is refused at 116, although older layouts accept fewer than six, as the three planes at
    // 100 show.
    const Case cases[] = {{"five at 116", 116, 5},
                          {"seven at 118", 118, 7},
                          {"seven at 100", 100, 7},
                          {"negative at 50", 50, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = KxLTestWrite(kPlain, [&](KxUWriteStream& w) {
            // Below 116 the count follows the first plane record, so that record has to come first
            // for the bad count to be read as a count.
            if (c.version < 116) KxOaClipPlane().WriteOld(&w, c.version, false);
            w.WriteInt32Value(c.count);
            // Enough data follows that the error comes from the count and not from running out of
            // bytes.
            for (int i = 0; i < 6; ++i) KxOaClipPlane().Write(&w);
        });
        KxOaClipPlaneSet set;
        set.SetLinked(true);
        EXPECT_EQ(ReadSet(bytes, c.version, &set), 16);
        EXPECT_TRUE(set.IsLinked());  // nothing after the count was read
    }

    // Every cut of a good stream reads as an error, never past the data.
    KxOaClipPlaneSet full = ThreePlanes();
    full.SetBox({{0, 0, 0}, {1, 1, 1}}, AboutZ(1));
    // One version with the current layout and two older ones. The full length is left out of the
    // loop because it would succeed.
    for (int32_t version : {118, 110, 10}) {
        const std::vector<uint8_t> bytes = WriteSet(full, version);
        for (size_t length = 0; length < bytes.size(); ++length) {
            KxOaClipPlaneSet cut;
            EXPECT_NE(ReadSet(bytes, version, &cut, length), 0) << version << " " << length;
        }
    }
}

class KxOaClipPlaneSetXml : public ::testing::Test {
protected:
    // Runs after m_runtime is constructed, and TearDown runs before it is destroyed. TearDown
    // undoes the two steps in reverse order.
    void SetUp() override {
        KxUData::Init();
        KxUXMLStream::InitDOM();
    }
    void TearDown() override {
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // The set is not const because Serialise serves both directions and the stream decides which
    // one applies.
    static std::string Written(KxOaClipPlaneSet* set, int32_t version) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, version, 0, 0));
        EXPECT_TRUE(w->BeginDocument(u"view", 1));
        EXPECT_TRUE(set->Serialise(w.get()));
        EXPECT_TRUE(w->EndDocument(u"view"));
        // GetData may be null, and a std::string must not be built from a null pointer.
        return text.GetData() ? text.GetData() : "";
    }

    // Returns what Serialise reports, so tests of damaged input can expect false. No version is
    // passed in; the document supplies it.
    static bool Read(const std::string& text, KxOaClipPlaneSet* set) {
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        EXPECT_TRUE(r);
        // EXPECT_TRUE records a failure but does not stop, so the null check is still needed
        // before r is used.
        if (!r || !r->BeginDocument(u"view", 1)) return false;
        return set->Serialise(r.get());
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOaClipPlaneSetXml, VersionPicksTheNames) {
    KxOaClipPlaneSet set = ThreePlanes();
    set.SetEnabled(true);
    const std::string old = Written(&set, 115);
    EXPECT_NE(old.find("box_enable=\"true\""), std::string::npos) << old;
    // The trailing space keeps "<clipplaneset" and "<clipplanes>" out of the count. The older form
    // writes only the three planes in use.
    EXPECT_EQ(Count(old, "<clipplane "), 3u);
    // Only plane 2. The set's own flag is named box_enable here and does not match.
    EXPECT_EQ(Count(old, " enabled=\"true\""), 1u);
    EXPECT_EQ(Count(old, " enabled=\"false\""), 2u);
    EXPECT_EQ(old.find("state="), std::string::npos);

    const std::string now = Written(&set, 116);
    EXPECT_NE(now.find("<clipplaneset linked=\"true\" current=\"2\" mode=\"planes\" enabled=\"true\">"),
              std::string::npos)
        << now;
    // From 116 unused planes are written too, marked by their state: three in use and three
    // default.
    EXPECT_EQ(Count(now, "<clipplane "), 6u);
    EXPECT_EQ(Count(now, "state=\"default\""), 3u);
    // The distance attribute is 0 although plane 2 lies at 3; the position travels in the "plane"
    // child, as the read back below confirms.
    EXPECT_NE(now.find("state=\"enabled\" distance=\"0\" alignment=\"surface\""), std::string::npos);
    EXPECT_NE(now.find("<box-rotation>"), std::string::npos);

    for (int32_t version : {115, 116}) {
        SCOPED_TRACE(version);
        KxOaClipPlaneSet back;
        ASSERT_TRUE(Read(Written(&set, version), &back));
        ExpectSameGeometry(set, back, 1e-15);
        EXPECT_EQ(back.GetRange().max.z, 6);
    }
}

TEST_F(KxOaClipPlaneSetXml, EnumNamesAndDefaults) {
    const std::string text =
        "<view version=\"441\"><clipplaneset mode=\"sideways\" enabled=\"true\"><range><box3f><min><pos3f "
        "x=\"1\" "
        "y=\"1\" z=\"1\"/></min><max><pos3f x=\"0\" y=\"0\" z=\"0\"/></max></box3f></range><clipplanes>"
        "<clipplane state=\"enabled\" alignment=\"line\"><plane distance=\"2\"><vec3f x=\"0\" y=\"0\" "
        "z=\"1\"/></plane></clipplane>"
        "<clipplane state=\"disabled\" alignment=\"bottom\"><plane distance=\"0\"><vec3f x=\"0\" y=\"1\" "
        "z=\"0\"/></plane></clipplane>"
        "<clipplane state=\"on\" alignment=\"upwards\"><plane distance=\"0\"><vec3f x=\"1\" y=\"0\" "
        "z=\"0\"/></plane></clipplane>"
        "<clipplane alignment=\"view\"><plane distance=\"1\"><vec3f x=\"0\" y=\"0\" z=\"1\"/></plane>"
        "</clipplane></clipplanes>"
        "<box-rotation><rotation><quaternion a=\"0\" b=\"0\" c=\"0\" d=\"0\"/></rotation></box-rotation>"
        "</clipplaneset></view>";
    KxOaClipPlaneSet set;
    // The set starts with values opposite to the expected ones, so each result must come from the
    // read and not from a fresh set.
    set.SetMode(eKxOaClipModeBox);
    set.SetBox({{0, 0, 0}, {1, 1, 1}}, AboutZ(1));
    set.GetPlane(3)->SetState(eKxOaClipPlaneEnabled);
    // Unknown names such as "sideways", "on" and "upwards" do not fail the read; each falls back
    // to its default.
    EXPECT_TRUE(Read(text, &set));
    EXPECT_EQ(set.GetMode(), eKxOaClipModePlanes);
    EXPECT_EQ(set.GetPlane(0)->GetAlignment(), 9);
    EXPECT_EQ(set.GetPlane(0)->GetEquation().distance, 2);
    EXPECT_EQ(set.GetPlane(1)->GetAlignment(), 7);
    EXPECT_EQ(set.GetPlane(1)->GetState(), eKxOaClipPlaneDisabled);
    EXPECT_EQ(set.GetPlane(2)->GetAlignment(), eKxOaClipAlignNone);
    EXPECT_EQ(set.GetPlane(2)->GetState(), eKxOaClipPlaneDefault);
    EXPECT_EQ(set.GetPlane(3)->GetState(), eKxOaClipPlaneDefault);  // no state: the default
    EXPECT_TRUE(KxLBox3fIsEmpty(&set.GetBox()));                    // no "box"
    KxLBox3f box;
    KxLRotation q;
    set.GetBoxAndRotation(&box, &q);
    EXPECT_EQ(q.w, 1);  // a zero quaternion reads as the identity
    // Normalising a zero quaternion would divide by zero, and the NaN would spread into the box
    // transform.
    EXPECT_FALSE(std::isnan(set.GetBoxTransform().affine.linear.m[0]));
}

TEST_F(KxOaClipPlaneSetXml, MoreThanSixPlanesAndMissingParts) {
    std::string planes;
    for (int i = 0; i < 8; ++i)
        planes += "<clipplane state=\"enabled\" alignment=\"view\"><plane distance=\"" + std::to_string(i) +
                  "\"><vec3f x=\"0\" y=\"0\" z=\"1\"/></plane></clipplane>";
    const std::string text =
        "<view version=\"441\"><clipplaneset enabled=\"true\"><clipplanes>" + planes +
        "</clipplanes><box><box3f><min><pos3f x=\"0\" y=\"0\" z=\"0\"/></min><max><pos3f "
        "x=\"3\" y=\"3\" z=\"3\"/></max></box3f></box></clipplaneset></view>";
    KxOaClipPlaneSet set;
    const KxLRotation q0 = AboutZ(0.25);
    set.SetBox({{0, 0, 0}, {1, 1, 1}}, q0);
    // The result is not checked here; the test concerns what the set holds afterwards.
    Read(text, &set);
    KxLPlane3f active[6];
    ASSERT_EQ(set.GetActivePlanes(active), 6);
    // Each plane's distance is its place in the text, so 5 in the last slot shows that the first
    // six were kept and planes 6 and 7 dropped.
    EXPECT_EQ(active[5].distance, 5);
    EXPECT_EQ(set.GetBox().max.x, 3);  // read after the extra children
    KxLBox3f box;
    KxLRotation q;
    set.GetBoxAndRotation(&box, &q);
    // Unlike a missing "box", which empties the box, a missing "box-rotation" changes nothing.
    EXPECT_EQ(q.z, q0.z);  // no "box-rotation": the rotation held before

    // A plane element without its "plane" is an error, but the elements after it are still found.
    std::string damaged = text;
    // Replacing zero characters inserts the empty element in front of the first plane, so every
    // later plane moves up one index.
    damaged.replace(damaged.find("<clipplane "), 0, "<clipplane/>");
    KxOaClipPlaneSet partly;
    EXPECT_FALSE(Read(damaged, &partly));
    EXPECT_EQ(partly.GetBox().max.x, 3);
    EXPECT_EQ(partly.GetPlane(1)->GetEquation().distance, 0);

    KxOaClipPlaneSet untouched;
    EXPECT_FALSE(Read("<view version=\"441\"><other/></view>", &untouched));
    // With no "clipplaneset" element the read fails and must leave every stored field as
    // constructed.
    EXPECT_TRUE(untouched.Equals(KxOaClipPlaneSet()));
}

}  // namespace clip_plane_stream_test
