/*
 * Checks the XML text that the vector, colour, box, plane and rotation serialisers write, and the
 * values they read back from it. One serialise function serves both directions, and the stream it
 * is given decides which. The fixture wraps a routine's output in an "exchange" document in
 * memory, cuts or composes a body for reading, and opens a second stream over that text. Exact
 * bits matter for most values, while rotations also have rules for lengths other than one and for
 * values that are not finite.
 */
#include "math/xml_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "runtime/data.h"
#include "storage/xml_stream.h"
#include "testing/runtime_scope.h"

namespace xml_forms_test {

namespace {

// The data runtime starts before the XML DOM and ends after it. The fixture's runtime scope member
// surrounds both, since it is built before SetUp and destroyed after TearDown.
class KxLXmlForms : public ::testing::Test {
protected:
    void SetUp() override {
        KxUData::Init();
        KxUXMLStream::InitDOM();
    }
    void TearDown() override {
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // The text that routine writes inside "exchange".
    template <typename Routine>
    static std::string Written(Routine routine) {
        // Declared before the writer, so that the buffer the target points to outlives it.
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, 441, 0, 0));
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the text.
        EXPECT_TRUE(w->BeginDocument(u"exchange", 1));
        routine(w.get());
        EXPECT_TRUE(w->EndDocument(u"exchange"));
        // A std::string cannot be built from a null pointer, so a buffer without data becomes the
        // empty string.
        return text.GetData() ? text.GetData() : "";
    }

    // Reads the body given inside "exchange" through routine.
    template <typename Routine>
    static void Read(const std::string& body, Routine routine) {
        const std::string text = "<exchange version=\"441\">" + body + "</exchange>";
        KxUXMLSource source;
        // The source takes a bare pointer and size, so the text must stay unchanged and alive
        // while the reader is open; it is declared first for that reason.
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        // A fatal failure leaves just this helper: the routine is not run and the calling test
        // goes on with its values untouched.
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->BeginDocument(u"exchange", 1));
        routine(r.get());
    }

    // Writes with routine, then reads the same text back with it.
    template <typename Routine>
    static void RoundTrip(Routine routine) {
        // The routine runs twice, first on a writer and then on a reader, so it has to ask
        // IsWriting when source and destination are different objects.
        const std::string text = Written(routine);
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->BeginDocument(u"exchange", 1));
        routine(r.get());
    }

    KxTestRuntimeScope m_runtime;
};

// Compares representations, not values: == would accept 0.0 for -0.0 and would reject a NaN
// against itself.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST_F(KxLXmlForms, ColourWritesXYZAndReadsBackBitExact) {
    // Two values without an exact binary form and a negative zero, whose sign a careless
    // conversion would lose.
    const KxLVec3f colour = {0.1, 1.0 / 3.0, -0.0};
    KxLVec3f c = colour;
    const std::string text = Written([&](KxUXMLStream* w) { EXPECT_TRUE(KxLColour3fSerialise(&c, w)); });
    // Sixteen digits are enough to give the double nearest to 1/3 again. The pattern stops after
    // z, so it does not depend on how the element is closed.
    EXPECT_NE(text.find("<color3f x=\"0.1\" y=\"0.3333333333333333\" z=\"-0\""), std::string::npos) << text;

    // Sevens occur nowhere in the colour, so a component that was not read fails the comparison.
    KxLVec3f back = {7, 7, 7};
    // Cuts from the start of the element through the first "/>"; the 2 takes in those two
    // characters.
    const std::string body = text.substr(text.find("<color3f"), text.find("/>") + 2 - text.find("<color3f"));
    Read(body, [&](KxUXMLStream* r) { EXPECT_TRUE(KxLColour3fSerialise(&back, r)); });
    EXPECT_TRUE(SameBits(back.x, colour.x));
    EXPECT_TRUE(SameBits(back.y, colour.y));
    EXPECT_TRUE(SameBits(back.z, colour.z));
}

TEST_F(KxLXmlForms, EveryElementFormCarriesItsName) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and each makes its
        // own value.
        bool (*write)(KxUXMLStream*);
        const char* expected;
    };
    const Case cases[] = {
        {"pos2f",
         [](KxUXMLStream* w) {
             KxLVec2f v{1, 2};
             return KxLVec2fSerialisePos(&v, w);
         },
         "<pos2f x=\"1\" y=\"2\" />"},
        {"vec2f",
         [](KxUXMLStream* w) {
             KxLVec2f v{-1, 0.5};
             return KxLVec2fSerialise(&v, w);
         },
         "<vec2f x=\"-1\" y=\"0.5\" />"},
        {"pos3f",
         [](KxUXMLStream* w) {
             KxLVec3f v{1, 2, 3};
             return KxLVec3fSerialisePos(&v, w);
         },
         "<pos3f x=\"1\" y=\"2\" z=\"3\" />"},
        {"vec3f",
         [](KxUXMLStream* w) {
             KxLVec3f v{0, 0, 1};
             return KxLVec3fSerialise(&v, w);
         },
         "<vec3f x=\"0\" y=\"0\" z=\"1\" />"},
        {"fields on the open element",
         [](KxUXMLStream* w) {
             KxLVec2f p{4, 5};
             KxLVec3f q{6, 7, 8};
             // The field functions add attributes to an element the caller has opened, so the
             // caller chooses its name and also has to end it.
             w->BeginElement(u"mark", false);
             KxLVec2fSerialiseFields(&p, w);
             w->EndElement(u"mark");
             w->BeginElement(u"spot", false);
             KxLVec3fSerialiseFields(&q, w);
             return w->EndElement(u"spot");
         },
         "<mark x=\"4\" y=\"5\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Written([&](KxUXMLStream* w) { EXPECT_TRUE(c.write(w)); });
        // A substring search keeps the test independent of the document text around the element.
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

TEST_F(KxLXmlForms, MissingAttributeKeepsTheComponentAndTheResult) {
    // The nines show which components the read left alone: y has no attribute below and must still
    // be 9.
    KxLVec3f p = {9, 9, 9};
    Read("<pos3f x=\"1\" z=\"3\"/>", [&](KxUXMLStream* r) {
        EXPECT_TRUE(KxLVec3fSerialisePos(&p, r));
        // Checked inside the routine because the reader is gone once Read returns.
        EXPECT_EQ(r->GetErrorCode(), 0);
    });
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 9);
    EXPECT_EQ(p.z, 3);

    // A missing element is the archive's error, which the end-element result reports.
    KxLVec2f q = {5, 5};
    Read("<other/>", [&](KxUXMLStream* r) { EXPECT_FALSE(KxLVec2fSerialise(&q, r)); });
    EXPECT_EQ(q.x, 5);
}

TEST_F(KxLXmlForms, BoxAndUnnormalisedPlaneRoundTrip) {
    // The large exponent checks that the text form does not cut the range of a double.
    KxLBox3f box = {{-1, 0.25, 3}, {2, 1e300, 4}};
    KxLPlane3f plane = {{0, 0, 2}, -7.5};  // deliberately not unit
    const std::string text = Written([&](KxUXMLStream* w) {
        EXPECT_TRUE(KxLBox3fSerialise(&box, w));
        EXPECT_TRUE(KxLPlane3fSerialise(&plane, w));
    });
    EXPECT_NE(text.find("<box3f>"), std::string::npos) << text;
    EXPECT_NE(text.find("<min>"), std::string::npos);
    EXPECT_NE(text.find("<plane distance=\"-7.5\">"), std::string::npos) << text;

    KxLBox3f box2 = {};
    KxLPlane3f plane2 = {};
    // Takes both elements, from the box up to the closing tag of the document, and they are read
    // below in the order they were written.
    const std::string body =
        text.substr(text.find("<box3f>"), text.find("</exchange>") - text.find("<box3f>"));
    Read(body, [&](KxUXMLStream* r) {
        EXPECT_TRUE(KxLBox3fSerialise(&box2, r));
        EXPECT_TRUE(KxLPlane3fSerialise(&plane2, r));
    });
    EXPECT_EQ(std::memcmp(&box, &box2, sizeof box), 0);
    // A normalised plane would give 1 here; unlike a rotation, a plane keeps the length of its
    // normal.
    EXPECT_EQ(plane2.normal.z, 2);
    EXPECT_EQ(plane2.distance, -7.5);
}

TEST_F(KxLXmlForms, RotationReadsUnitOrIdentityNeverNaN) {
    struct Case {
        const char* name;
        const char* body;
        // The value held before the read. Where the read must replace it, it differs from the
        // expected one, so a read that stores nothing is noticed.
        KxLRotation before;
        KxLRotation expected;
    };
    const KxLRotation identity = {0, 0, 0, 1};
    // A turn of 90 degrees about z: the sine and cosine of the half angle, 45 degrees, are both
    // the root of 0.5.
    const KxLRotation quarter = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    // Finite values are divided by their length: (0, 3, 0, 0) has length 3 and gives (0, 1, 0, 0).
    // Zero length, NaN and infinity give the identity. A missing d keeps the earlier root of 0.5,
    // so (0, 0, 1, 0.7071) has length 1.2247 and gives about 0.8165 and 0.5774.
    const Case cases[] = {
        {"scaled identity", "<rotation><quaternion a=\"0\" b=\"0\" c=\"0\" d=\"2\"/></rotation>", quarter,
         identity},
        {"scaled turn",
         "<rotation><quaternion a=\"0\" b=\"3\" c=\"0\" d=\"0\"/></rotation>",
         identity,
         {0, 1, 0, 0}},
        {"zero", "<rotation><quaternion a=\"0\" b=\"0\" c=\"0\" d=\"0\"/></rotation>", quarter, identity},
        {"not finite", "<rotation><quaternion a=\"nan\" b=\"0\" c=\"0\" d=\"1\"/></rotation>", quarter,
         identity},
        {"infinite", "<rotation><quaternion a=\"inf\" b=\"0\" c=\"0\" d=\"1\"/></rotation>", quarter,
         identity},
        {"no quaternion", "<rotation/>", quarter, quarter},
        {"one value missing",
         "<rotation><quaternion a=\"0\" b=\"0\" c=\"1\"/></rotation>",
         quarter,
         {0, 0, 1 / std::sqrt(1 + 0.5), std::sqrt(0.5) / std::sqrt(1 + 0.5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxLRotation q = c.before;
        // Reading returns false in all these cases, even where a usable rotation is stored, so the
        // result does not tell whether q was set.
        Read(c.body, [&](KxUXMLStream* r) { EXPECT_FALSE(KxLRotationSerialise(&q, r)); });
        EXPECT_NEAR(q.x, c.expected.x, 1e-15);
        EXPECT_NEAR(q.y, c.expected.y, 1e-15);
        EXPECT_NEAR(q.z, c.expected.z, 1e-15);
        EXPECT_NEAR(q.w, c.expected.w, 1e-15);
    }

    KxLRotation q = quarter;
    const std::string text = Written([&](KxUXMLStream* w) { EXPECT_TRUE(KxLRotationSerialise(&q, w)); });
    EXPECT_NE(text.find("<rotation>"), std::string::npos);
    EXPECT_NE(text.find("<quaternion a=\"0\" b=\"0\" c=\"0.7071067811865476\" d=\"0.7071067811865476\""),
              std::string::npos)
        << text;
    KxLRotation back = identity;
    RoundTrip([&](KxUXMLStream* s) { KxLRotationSerialise(s->IsWriting() ? &q : &back, s); });
    // Neighbouring doubles between 0.5 and 1 lie about 1.1e-16 apart, so this tolerance accepts no
    // difference at all.
    EXPECT_NEAR(back.z, quarter.z, 1e-16);
    EXPECT_NEAR(back.w, quarter.w, 1e-16);
}

// Mend: a rotation read back from this writer is the one written, bit for bit, so that writing
// what was read writes the same text; one of another length is still normalised.
TEST_F(KxLXmlForms, ARotationOfUnitLengthReadsBackBitForBit) {
    // The axis is (1, 2, 3), whose squared length is 1 + 4 + 9 = 14.
    const double unit = 1 / std::sqrt(14.0);
    // Steps of 7 from 1 to 358 give 52 angles with varied rounding in the components.
    for (int32_t degrees = 1; degrees < 360; degrees += 7) {
        SCOPED_TRACE(degrees);
        const KxLVec3f axis = {unit, 2 * unit, 3 * unit};
        KxLRotation q;
        KxLRotationSetAxisAngle(&q, &axis, degrees * std::acos(-1.0) / 180);
        // Normalised before writing, so that the length is one up to rounding and the reader has
        // to leave the bits alone.
        KxLRotationNormalise(&q);
        KxLRotation back = {0, 0, 0, 1};
        RoundTrip([&](KxUXMLStream* s) { KxLRotationSerialise(s->IsWriting() ? &q : &back, s); });
        EXPECT_TRUE(SameBits(back.x, q.x) && SameBits(back.y, q.y) && SameBits(back.z, q.z) &&
                    SameBits(back.w, q.w));
        EXPECT_EQ(Written([&](KxUXMLStream* w) { KxLRotationSerialise(&back, w); }),
                  Written([&](KxUXMLStream* w) { KxLRotationSerialise(&q, w); }));
    }
    // A millionth too long: an older file's value, normalised as before.
    KxLRotation q = {0, 0, 0, 0};
    // The squares sum to 0.36 + 0.64000128, a length of about 1.00000064, which is too far from
    // one to be kept. Dividing brings w to about 0.80000029.
    Read("<rotation><quaternion a=\"0\" b=\"0.6\" c=\"0\" d=\"0.8000008\"/></rotation>",
         [&](KxUXMLStream* r) { KxLRotationSerialise(&q, r); });
    EXPECT_TRUE(KxLRotationIsUnit(&q));
    EXPECT_NE(q.w, 0.8000008);
    // Normalising scales all components alike, so their ratio must survive.
    EXPECT_NEAR(q.y / q.w, 0.6 / 0.8000008, 1e-15);
}

}  // namespace xml_forms_test
