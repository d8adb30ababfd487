/*
 * Checks that viewpoints and cameras survive a trip through the XML archive, and that old, partial
 * or odd input sets just the bits it should. Stored writes a "view" document into a string, Load
 * reads one back through a callback, and Loaded wraps Load for a whole viewpoint. Document builds
 * input by hand for cases the writer would not produce. The fixture starts the data and DOM
 * services before each test and ends them after it, so the helpers depend on running inside a
 * fixture test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/data.h"
#include "storage/xml_stream.h"
#include "testing/runtime_scope.h"
#include "viewer/viewpoint.h"

namespace viewpoint_archive_test {

namespace {

class ViewPointArchive : public ::testing::Test {
protected:
    // The data service starts before the DOM and ends after it; TearDown keeps the reverse order.
    void SetUp() override {
        KxUData::Init();
        KxUXMLStream::InitDOM();
    }
    void TearDown() override {
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // The document "view" at version holding what write stores; empty when the archive failed.
    template <typename Write>
    static std::string Stored(int32_t version, Write write) {
        // The target only points at this string, so it is declared before the writer and outlives
        // it. It is read after EndDocument, once the document is complete.
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, version, 0, 0));
        EXPECT_TRUE(w->BeginDocument(u"view", 1));
        write(w.get());
        EXPECT_EQ(w->GetErrorCode(), 0);
        if (!w->EndDocument(u"view")) return {};
        return text.GetData() ? text.GetData() : "";
    }

    // Takes the viewpoint by value because Serialise is not const, even when it writes; callers
    // can pass const objects.
    static std::string Stored(int32_t version, KxNvViewPoint vp) {
        return Stored(version, [&](KxUXMLStream* w) { EXPECT_TRUE(vp.Serialise(w)); });
    }

    // Reads a document through read; the archive's error code.
    template <typename Read>
    static int32_t Load(const std::string& text, Read read) {
        // The source borrows the bytes of text without a copy here, so the string must live until
        // the reader is gone. The reader is local, so the caller's reference is enough.
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        EXPECT_TRUE(r);
        // EXPECT_TRUE does not stop the function, so this return keeps a null reader from being
        // used. The -1 stands apart from the 0 that means no error.
        if (!r) return -1;
        EXPECT_TRUE(r->BeginDocument(u"view", 1));
        read(r.get());
        return r->GetErrorCode();
    }

    // The body inside a "view" of version 441.
    static std::string Document(const std::string& body, int32_t version = 441) {
        return "<view version=\"" + std::to_string(version) + "\">" + body + "</view>";
    }

    // The viewpoint starts from its defaults, so a field the document does not mention shows its
    // default in the result. The optional found receives what Serialise returned.
    static KxNvViewPoint Loaded(const std::string& text, bool* found = nullptr) {
        KxNvViewPoint vp;
        bool ok = false;
        Load(text, [&](KxUXMLStream* r) { ok = vp.Serialise(r); });
        if (found) *found = ok;
        return vp;
    }

    // Built with the fixture object, before SetUp, and destroyed after TearDown, so the runtime
    // spans both services.
    KxTestRuntimeScope m_runtime;
};

// Every archived part with values unlike the defaults, and the fields the archive leaves out.
KxNvViewPoint Full() {
    KxNvViewPoint vp;
    // Twelve bits for the twelve parts that Serialise handles, so each of them is written.
    vp.mask = 0xFFF;
    vp.camera.projection = 1;
    vp.camera.position = {1.5, -2.25, 1e-7};
    const KxLVec3f axis = KxLVec3fUnitOf({1, -3, 2});
    KxLRotationSetAxisAngle(&vp.camera.rotation, &axis, 2.1);
    vp.camera.aspect = 1.25;
    vp.camera.height = 12.3;
    vp.camera.near = -0.5;
    vp.camera.far = 900.125;
    vp.camera.verticalShift = 0.125;
    vp.camera.horizontalShift = -0.25;
    // The quotes inside the name make the writer escape them in the attribute and the reader
    // restore them.
    vp.viewer.SetAvatar("Worker \"A\"");
    vp.viewer.radius = 0.4;
    vp.viewer.height = 1.7;
    vp.viewer.actualHeight = 1.6;
    vp.viewer.eyeHeight = 0.2;
    vp.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    vp.viewer.thirdPersonAngle = 0.3;
    vp.viewer.thirdPersonDistance = 4;
    vp.viewer.thirdPersonParam = 0.5;
    vp.viewer.thirdPersonCorrection = 0;
    vp.viewer.collisionDetection = 1;
    vp.viewer.autoCrouch = 1;
    vp.viewer.gravity = 1;
    vp.viewer.gravityValue = 1.6;
    vp.viewer.terminalVelocity = 20;
    vp.up = {0.1, 0, 1};
    vp.focal = 14;
    vp.linear = 2.5;
    vp.angular = 0.75;
    vp.tool = KxNvToolId::eKxNvToolSmartcamOrbitConstrained;
    vp.tiltMin = -1;
    vp.tiltMax = 1.25;
    vp.lighting = KxNvViewPoint::eFullLights;
    vp.render = KxNvViewPoint::eHiddenLine;
    vp.fov = 0.9;
    // 0x1B is 0x1 + 0x2 + 0x8 + 0x10: points (0x4) is the one kind left off, so the trip covers
    // both values of a flag.
    vp.primitives = 0x1B;
    vp.focalPoint = {4, 5, 6};
    vp.nearDistance = 0.25;
    vp.imageFit = KxNvViewPoint::eOverscan;
    vp.horizontalScale = 2;
    return vp;
}

// Builds the expected result from the written viewpoint by resetting what the archive drops, then
// compares the two as a whole. A field added to the archive, or removed from it, needs its line
// here changed too.
TEST_F(ViewPointArchive, EveryArchivedPartRoundTrips) {
    const KxNvViewPoint written = Full();
    bool found = false;
    const KxNvViewPoint read = Loaded(Stored(441, written), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(read.mask, 0xFFFu);
    // The rotation comes back normalised; the shifts, focal point and lens fields are not carried.
    const KxLRotation& q = read.camera.rotation;
    const KxLRotation& p = written.camera.rotation;
    EXPECT_NEAR(q.x, p.x, 1e-15);
    EXPECT_NEAR(q.y, p.y, 1e-15);
    EXPECT_NEAR(q.z, p.z, 1e-15);
    EXPECT_NEAR(q.w, p.w, 1e-15);
    KxNvViewPoint expected = written;
    // The rotation was compared within a tolerance above; taking the read one here keeps its
    // rounding from failing the exact comparison below.
    expected.camera.rotation = q;
    expected.camera.verticalShift = expected.camera.horizontalShift = 0;
    expected.nearDistance = 0;
    expected.imageFit = KxNvViewPoint::eVertical;
    expected.horizontalScale = 1;
    EXPECT_TRUE(read.IsEqual(expected, KxNvViewPoint::eAllParts));
    // Checked by itself because expected still holds {4, 5, 6} here, and the comparison above is
    // expected to pass all the same.
    EXPECT_EQ(read.focalPoint.x, 0.0);
    EXPECT_STREQ(read.viewer.GetAvatar(), "Worker \"A\"");
}

// Tests both sides of the version limit: 75 writes no viewer element and loses just that bit, 76
// writes it and loses none.
TEST_F(ViewPointArchive, ViewerSettingsFromVersion76) {
    const KxNvViewPoint written = Full();
    const std::string old = Stored(75, written);
    EXPECT_EQ(old.find("<viewer"), std::string::npos);
    EXPECT_EQ(Loaded(old).mask, 0xFFFu & ~uint32_t(KxNvViewPoint::eViewer));
    const std::string text = Stored(76, written);
    EXPECT_NE(text.find("<viewer"), std::string::npos);
    EXPECT_EQ(Loaded(text).mask, 0xFFFu);
    // A viewer element in a version-75 archive is not read either.
    std::string relabelled = text;
    // Both version attributes are 12 characters long, so only the number changes and the viewer
    // element stays in the text. That lets the reader's own version test be seen apart from the
    // writer's.
    relabelled.replace(relabelled.find("version=\"76\""), 12, "version=\"75\"");
    const KxNvViewPoint read = Loaded(relabelled);
    EXPECT_FALSE(read.Has(KxNvViewPoint::eViewer));
    // These elements are stored after the viewer, so finding them shows that the skipped element
    // does not stop the reader.
    EXPECT_TRUE(read.Has(KxNvViewPoint::eUp | KxNvViewPoint::eTilt | KxNvViewPoint::ePrimitives));
}

TEST_F(ViewPointArchive, ParadigmToolAndFailedEnums) {
    struct Case {
        const char* name;
        std::string attributes;
        uint32_t mask;
        int32_t tool, render, lighting;
    };
    const uint32_t tool = KxNvViewPoint::eTool, styles = KxNvViewPoint::eRender | KxNvViewPoint::eLighting;
    // Each row gives the attributes, then the expected mask, tool, render and lighting. The values
    // 0, 2 and 2 are what a fresh viewpoint holds, so they mean the field was not changed by a
    // name. The "app" row sets the bit although its tool is 0, so only the mask tells it from a
    // failed read.
    const Case cases[] = {
        {"paradigm app without tool", "paradigm=\"app\"", tool, 0, 2, 2},
        {"paradigm walk", "paradigm=\"walk\"", tool, 603, 2, 2},
        {"tool after paradigm wins", "paradigm=\"walk\" tool=\"ring_full\"", tool, 402, 2, 2},
        {"an unknown tool keeps the paradigm's", "paradigm=\"zoombox\" tool=\"warp\"", tool, 612, 2, 2},
        {"an unknown tool alone sets no bit", "tool=\"warp\"", 0, 0, 2, 2},
        {"an unknown paradigm sets no bit", "paradigm=\"navigator_walk\"", 0, 0, 2, 2},
        {"styles by name", "render=\"wireframe\" lighting=\"full\"", styles, 0, 3, 3},
        {"an unknown style sets no bit", "render=\"sketch\" lighting=\"none\"", KxNvViewPoint::eLighting, 0,
         2, 0},
        {"names are case-sensitive", "render=\"Shaded\" tool=\"None\"", 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxNvViewPoint vp = Loaded(Document("<viewpoint " + c.attributes + "/>"));
        EXPECT_EQ(vp.mask, c.mask);
        EXPECT_EQ(vp.tool, c.tool);
        EXPECT_EQ(vp.render, c.render);
        EXPECT_EQ(vp.lighting, c.lighting);
    }
    // Tool 606 has no name: it is not written.
    KxNvViewPoint odd;
    odd.mask = KxNvViewPoint::eTool;
    // The bit is held, so writing does try the attribute; it is the table without a name for 606
    // that keeps it out.
    odd.tool = eKxNvToolNavigatorIndex6;
    EXPECT_EQ(Stored(441, odd).find("tool="), std::string::npos);
}

TEST_F(ViewPointArchive, MissingElementsAndAttributesSetNoBits) {
    // No camera and no up: what follows them is still read from the viewpoint element.
    const std::string text = Document(
        "<viewpoint focal=\"3\">"
        "<viewer radius=\"0.5\" camera_mode=\"third\" avatar=\"\"/>"
        "<primitives lines=\"true\" text=\"1\"/>"
        "<tilt min=\"-0.5\" max=\"0.5\"/></viewpoint>");
    KxNvViewPoint vp;
    // Set before reading and absent from the document, so a later 0.4 with no eFov bit shows that
    // the field was left alone.
    vp.fov = 0.4;
    Load(text, [&](KxUXMLStream* r) { EXPECT_TRUE(vp.Serialise(r)); });
    EXPECT_EQ(vp.mask, uint32_t(KxNvViewPoint::eFocal | KxNvViewPoint::eViewer | KxNvViewPoint::ePrimitives |
                                KxNvViewPoint::eTilt));
    EXPECT_EQ(vp.focal, 3.0);
    EXPECT_EQ(vp.fov, 0.4);
    EXPECT_EQ(vp.viewer.radius, 0.5);
    EXPECT_EQ(vp.viewer.height, 1.8) << "a missing attribute keeps its field";
    EXPECT_EQ(vp.viewer.cameraMode, KxNvViewerSettings::eThirdPerson);
    EXPECT_EQ(vp.primitives, 0x12u);
    EXPECT_EQ(vp.tiltMin, -0.5);
    EXPECT_EQ(vp.tiltMax, 0.5);
    // An empty avatar name is a name: it differs from none.
    ASSERT_NE(vp.viewer.GetAvatar(), nullptr);
    // EXPECT_STREQ tells a null pointer from an empty string, so it would fail for an avatar read
    // back as none.
    EXPECT_STREQ(vp.viewer.GetAvatar(), "");
    KxNvViewerSettings none = vp.viewer;
    none.SetAvatar(nullptr);
    EXPECT_FALSE(none == vp.viewer);

    // A missing viewpoint element reads nothing.
    bool found = true;
    // Loaded overwrites found, which starts as true, so a false afterwards can only come from
    // Serialise.
    const KxNvViewPoint missing = Loaded(Document("<camera/>"), &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(missing.mask, 0u);
}

TEST_F(ViewPointArchive, PartsNotHeldAreNotWritten) {
    // Without the up and camera parts nothing unbalances the writer.
    KxNvViewPoint vp;
    // Only one attribute part and one element part are held; the parts between them in writing
    // order are skipped without begin or end calls.
    vp.mask = KxNvViewPoint::eFocal | KxNvViewPoint::eTilt;
    vp.focal = 2;
    vp.tiltMax = 0.5;
    const std::string text = Stored(441, vp);
    ASSERT_FALSE(text.empty());
    for (const char* absent : {"<camera", "<up", "<viewer", "<primitives", "tool=", "linear="})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    const KxNvViewPoint read = Loaded(text);
    // Compares over all parts, so a bit gained or lost on the way would count as well as a changed
    // value.
    EXPECT_TRUE(read.IsEqual(vp, KxNvViewPoint::eAllParts));

    // A null avatar writes no attribute and reads back as none.
    KxNvViewPoint viewer;
    viewer.mask = KxNvViewPoint::eViewer;
    const std::string stored = Stored(441, viewer);
    EXPECT_EQ(stored.find("avatar"), std::string::npos);
    // The viewer element is still written without an avatar, with the default camera mode stored
    // by name.
    EXPECT_NE(stored.find("camera_mode=\"first\""), std::string::npos);
    const KxNvViewPoint back = Loaded(stored);
    EXPECT_EQ(back.viewer.GetAvatar(), nullptr);
    EXPECT_TRUE(back.IsEqual(viewer, KxNvViewPoint::eAllParts));
}

TEST_F(ViewPointArchive, CameraElementAlone) {
    KxNvCamera camera;
    camera.projection = 1;
    camera.near = 4;
    camera.verticalShift = 0.5;
    // A missing element answers false and leaves every field.
    const KxNvCamera before = camera;
    // The near attribute sits on another element, so it must not reach the camera. The error code
    // stays 0: a missing element is an answer, not an archive error.
    EXPECT_EQ(
        Load(Document("<other near=\"9\"/>"), [&](KxUXMLStream* r) { EXPECT_FALSE(camera.Serialise(r)); }),
        0);
    EXPECT_TRUE(camera == before);

    struct Case {
        const char* name;
        std::string body;
        int32_t projection;
        KxLRotation rotation;
    };
    // The quaternion attributes a, b, c, d fill x, y, z, w. With b = 3 and d = 4 the length is 5,
    // so y becomes 3 / 5 = 0.6 and w 4 / 5 = 0.8. A zero quaternion has no length to divide by and
    // yields the identity.
    const Case cases[] = {
        {"an unknown projection reads as perspective", "<camera projection=\"fisheye\"/>", 0, {0, 0, 0, 1}},
        {"a missing projection too", "<camera near=\"2\"/>", 0, {0, 0, 0, 1}},
        {"orthographic", "<camera projection=\"ortho\"/>", 1, {0, 0, 0, 1}},
        {"a rotation read is normalised",
         "<camera projection=\"persp\"><rotation><quaternion a=\"0\" b=\"3\" c=\"0\" "
         "d=\"4\"/></rotation></camera>",
         0,
         {0, 0.6, 0, 0.8}},
        {"a zero quaternion is the identity",
         "<camera><rotation><quaternion a=\"0\" b=\"0\" c=\"0\" d=\"0\"/></rotation></camera>",
         0,
         {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvCamera read;
        // Starts at orthographic, so a 0 in the result must have been set by the read and cannot
        // be a leftover default.
        read.projection = 1;
        bool found = false;
        Load(Document(c.body), [&](KxUXMLStream* r) { found = read.Serialise(r); });
        EXPECT_TRUE(found);
        EXPECT_EQ(read.projection, c.projection);
        EXPECT_NEAR(read.rotation.y, c.rotation.y, 1e-15);
        EXPECT_NEAR(read.rotation.w, c.rotation.w, 1e-15);
        EXPECT_EQ(read.far, 10.0) << "missing attributes keep their fields";
    }

    // The stored form carries no shifts, and a projection beyond the table writes no name.
    KxNvCamera odd;
    odd.projection = 7;
    odd.position = {1, 2, 3};
    // Writes two camera elements side by side; the reader below must take them in the same order,
    // one for each Serialise call.
    const std::string text = Stored(441, [&](KxUXMLStream* w) {
        EXPECT_TRUE(odd.Serialise(w));
        EXPECT_TRUE(camera.Serialise(w));
    });
    EXPECT_EQ(text.find("Shift"), std::string::npos);
    // The value 7 is not written under the name of another projection. It turns into perspective
    // only on reading, where the missing name gives 0.
    EXPECT_EQ(text.find("projection=\"persp\""), std::string::npos);
    EXPECT_NE(text.find("projection=\"ortho\""), std::string::npos);
    KxNvCamera first, second;
    Load(text, [&](KxUXMLStream* r) {
        EXPECT_TRUE(first.Serialise(r));
        EXPECT_TRUE(second.Serialise(r));
    });
    EXPECT_EQ(first.projection, 0);
    EXPECT_EQ(first.position.z, 3.0);
    EXPECT_EQ(second.near, 4.0);
    // The camera held a shift of 0.5 when it was written, so the 0 here shows that the archive
    // dropped it.
    EXPECT_EQ(second.verticalShift, 0.0);
}

}  // namespace

}  // namespace viewpoint_archive_test
