/*
 * Checks a viewpoint's defaults, copying, comparison and stored forms, the last by writing a
 * viewpoint to a memory stream at a chosen format version and reading it back. FullViewPoint
 * supplies values, StreamRoundTrip carries them through one buffer and returns the read stream's
 * error, and the tests then compare mask and fields. The mask says which parts hold valid data, so
 * a test that fills a masked part and wants it seen must set its bit as well; the lens fields have
 * no bit and follow rules of their own. Tests that set avatar names or use streams first hold a
 * runtime scope.
 */
#include "viewer/viewpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace viewpoint_test {

namespace {

// Not equal to itself, so putting it on both sides shows that equality compares numbers and not
// bytes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(KxNvViewPoint, DefaultsOfTheViewerAndTheLens) {
    const KxNvViewPoint viewpoint;
    EXPECT_EQ(viewpoint.mask, 0u);
    EXPECT_EQ(viewpoint.camera.position.z, 1.0);
    const KxNvViewerSettings& viewer = viewpoint.viewer;
    EXPECT_EQ(viewer.radius, 0.3);
    EXPECT_EQ(viewer.height, 1.8);
    EXPECT_EQ(viewer.actualHeight, 1.8);
    EXPECT_EQ(viewer.eyeHeight, 0.15);
    EXPECT_EQ(viewer.GetAvatar(), nullptr);
    EXPECT_EQ(viewer.cameraMode, KxNvViewerSettings::eFirstPerson);
    EXPECT_EQ(viewer.thirdPersonAngle, 0.0);
    EXPECT_EQ(viewer.thirdPersonDistance, 3.0);
    EXPECT_EQ(viewer.thirdPersonParam, 1.0);
    EXPECT_EQ(viewer.thirdPersonCorrection, 1);
    // The three flags start at 0; with the sum, one line catches a single flag that starts at 1.
    EXPECT_EQ(viewer.collisionDetection + viewer.autoCrouch + viewer.gravity, 0);
    EXPECT_EQ(viewer.gravityValue, 9.8);
    EXPECT_EQ(viewer.terminalVelocity, 50.0);
    EXPECT_EQ(viewpoint.nearDistance, 0.0);
    EXPECT_EQ(viewpoint.nearDistanceType, KxNvViewPoint::eAuto);
    EXPECT_EQ(viewpoint.farDistanceType, KxNvViewPoint::eAuto);
    EXPECT_EQ(viewpoint.imageFit, KxNvViewPoint::eVertical);
    EXPECT_EQ(viewpoint.horizontalScale, 1.0);
    EXPECT_EQ(viewpoint.apertureDiameter + viewpoint.shutterSpeed, 0.0);
}

TEST(KxNvViewPoint, CopiesOwnTheirAvatarName) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint source;
    source.mask = KxNvViewPoint::eViewer | KxNvViewPoint::eCamera;
    source.viewer.SetAvatar("Engineer");
    source.viewer.radius = 0.4;
    KxNvViewPoint copy(source);
    ASSERT_NE(copy.viewer.GetAvatar(), nullptr);
    // Different addresses show that the copy has a string of its own; equal text alone would also
    // pass for a shared pointer.
    EXPECT_NE(copy.viewer.GetAvatar(), source.viewer.GetAvatar());
    EXPECT_EQ(std::string(copy.viewer.GetAvatar()), "Engineer");
    source.viewer.SetAvatar("Visitor");
    EXPECT_EQ(std::string(copy.viewer.GetAvatar()), "Engineer");
    KxNvViewPoint assigned;
    assigned = source;
    // Assigns the object to itself through a reference: an assignment that released its own name
    // before copying it would lose "Visitor".
    const KxNvViewPoint& itself = assigned;
    assigned = itself;
    EXPECT_EQ(std::string(assigned.viewer.GetAvatar()), "Visitor");
    EXPECT_EQ(assigned.viewer.radius, 0.4);
    EXPECT_EQ(assigned.mask, source.mask);
}

TEST(KxNvViewPoint, MaskedCopyTakesValidityFromTheSourceInsideTheMask) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint source;
    source.mask = KxNvViewPoint::eFocal | KxNvViewPoint::eTool;
    source.focal = 12;
    source.tool = 603;
    source.linear = 7;  // its bit is clear
    source.shutterSpeed = 0.01;
    KxNvViewPoint target;
    target.mask = KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    target.linear = 2;
    target.angular = 3;
    target.CopyParts(source, KxNvViewPoint::eFocal | KxNvViewPoint::eLinear);
    // Inside the parts asked for, the bits come from the source; outside them the target keeps its
    // own. Linear | Angular without Linear leaves Angular, and the source adds Focal but has no
    // Linear to give.
    EXPECT_EQ(target.mask, uint32_t(KxNvViewPoint::eFocal | KxNvViewPoint::eAngular));
    EXPECT_EQ(target.focal, 12.0);
    EXPECT_EQ(target.linear, 2.0);  // not valid in the source: left, and no longer valid
    EXPECT_EQ(target.tool, 0);      // outside the mask
    // The shutter speed has no mask bit, so it is copied although the call names only focal and
    // linear.
    EXPECT_EQ(target.shutterSpeed, 0.01);
}

TEST(KxNvViewPoint, EqualityIsMaskedAndExact) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint a;
    a.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer | KxNvViewPoint::eFov;
    a.fov = 0.8;
    KxNvViewPoint b(a);
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    b.linear = 5;  // not a valid part of either
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    // A difference in the seventh decimal is enough, as there is no tolerance.
    b.fov = 0.8000001;
    EXPECT_FALSE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eCamera | KxNvViewPoint::eViewer));
    b = a;
    // Only b loses the bit, while its fov still equals a's. A part valid on one side alone makes
    // the two unequal, unless the call leaves that part out.
    b.mask &= ~uint32_t(KxNvViewPoint::eFov);
    EXPECT_FALSE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eCamera));
    b = a;
    b.camera.near = kNaN;
    a.camera.near = kNaN;
    EXPECT_FALSE(a.IsEqual(b, KxNvViewPoint::eCamera));
    b = a;
    b.imageFit = KxNvViewPoint::eFill;  // lens fields count whatever the mask
    EXPECT_FALSE(a.IsEqual(b, 0));
}

TEST(KxNvViewerSettings, AbsentNamesDifferFromEmptyOnes) {
    KxTestRuntimeScope runtime;
    KxNvViewerSettings a, b;
    EXPECT_TRUE(a == b);
    // A null name and an empty one are two states, so the settings agree again only once both
    // sides have been given "".
    b.SetAvatar("");
    EXPECT_FALSE(a == b);
    a.SetAvatar("");
    EXPECT_TRUE(a == b);
    a.SetAvatar("Worker");
    b.SetAvatar("Worker");
    EXPECT_TRUE(a == b);
    b.gravityValue = kNaN;
    a.gravityValue = kNaN;
    EXPECT_FALSE(a == b);
    // The assignment brings the NaN along, so both sides need a number again before they can
    // compare equal.
    a = b;
    a.gravityValue = 1.6;
    b.gravityValue = 1.6;
    EXPECT_TRUE(a == b);
    b.autoCrouch = 1;
    EXPECT_FALSE(a == b);
}

// What write stores at a format version, read back by read; the read stream's error.
int32_t StreamRoundTrip(int32_t version, const std::function<void(KxUWriteStream&)>& write,
                        const std::function<void(KxUReadStream&)>& read) {
    // Declared first so that it outlives the writer and the reader, which both work on its
    // address.
    KxUStreamBuffer buffer;
    {
        // The writer has a scope of its own, so it is ended and destroyed before the reader opens
        // the buffer.
        KxUWriteStream writer(&buffer);
        writer.schemaVersion = version;
        EXPECT_TRUE(writer.Begin(false, false));
        write(writer);
        EXPECT_TRUE(writer.End());
    }
    KxUReadStream reader(&buffer);
    // The record's layout depends on the version, so the reader must be given the writer's number.
    reader.schemaVersion = version;
    EXPECT_TRUE(reader.Begin(false, false));
    read(reader);
    // Taken before End, so the result is what the read left behind, whatever End does to the
    // stream.
    const int32_t error = reader.error;
    reader.End(true);
    return error;
}

// A viewpoint holding every stored part with values unlike the defaults.
KxNvViewPoint FullViewPoint() {
    KxNvViewPoint vp;
    // With every bit set, the masks read back depend on the call and the version, not on a part
    // missing here.
    vp.mask = KxNvViewPoint::eAllParts;
    vp.camera.projection = 1;
    vp.camera.position = {1.5, -2.25, 30};
    // A unit quaternion: 0.6 squared plus 0.8 squared is 1.
    vp.camera.rotation = {0, 0.6, 0, 0.8};
    vp.camera.aspect = 1.25;
    vp.camera.height = 12;
    vp.camera.near = 0.5;
    vp.camera.far = 900;
    vp.camera.verticalShift = 0.125;
    vp.camera.horizontalShift = -0.25;
    vp.viewer.SetAvatar("Worker");
    vp.viewer.radius = 0.4;
    vp.viewer.height = 1.7;
    // Unlike both the height of 1.7 and the default of 1.8, so a reader that takes the value from
    // either place is caught.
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
    vp.up = {0, 0, 1};
    vp.focal = 14;
    vp.linear = 2.5;
    vp.angular = 0.75;
    vp.tool = 603;
    vp.tiltMin = -1;
    vp.tiltMax = 1.25;
    vp.lighting = KxNvViewPoint::eFullLights;
    vp.render = KxNvViewPoint::eHiddenLine;
    vp.fov = 0.9;
    vp.primitives = 0x13;
    vp.focalPoint = {4, 5, 6};
    vp.nearDistance = 0.25;
    vp.nearDistanceType = KxNvViewPoint::eFixed;
    vp.farDistance = 500;
    vp.farDistanceType = KxNvViewPoint::eConstrained;
    vp.imageFit = KxNvViewPoint::eOverscan;
    vp.horizontalScale = 2;
    vp.apertureDiameter = 0.05;
    vp.shutterSpeed = 0.01;
    return vp;
}

TEST(KxNvCamera, StreamRecordStoresTheShiftsFromVersion425) {
    KxTestRuntimeScope runtime;
    const KxNvCamera written = FullViewPoint().camera;
    KxNvCamera read;
    EXPECT_EQ(StreamRoundTrip(
                  425, [&](KxUWriteStream& w) { written.WriteBinary(w); },
                  [&](KxUReadStream& r) { read.ReadBinary(r); }),
              0);
    EXPECT_TRUE(read == written);
    KxNvCamera old;
    // 0.5 is neither 0 nor the written 0.125, so afterwards it tells a kept field from a reset or
    // a stored one.
    old.verticalShift = 0.5;
    EXPECT_EQ(StreamRoundTrip(
                  424, [&](KxUWriteStream& w) { written.WriteBinary(w); },
                  [&](KxUReadStream& r) { old.ReadBinary(r); }),
              0);
    EXPECT_EQ(old.far, 900.0);
    EXPECT_EQ(old.verticalShift, 0.5) << "not stored: kept";
    EXPECT_EQ(old.horizontalShift, 0.0);
    KxNvCamera odd = written;
    // The writer stores 2 without complaint; the reader reports 16 but still fills the field, so
    // callers must look at the error and not at the value.
    odd.projection = 2;
    EXPECT_EQ(StreamRoundTrip(
                  448, [&](KxUWriteStream& w) { odd.WriteBinary(w); },
                  [&](KxUReadStream& r) { read.ReadBinary(r); }),
              16);
    EXPECT_EQ(read.projection, 2);
}

// Every stored part at the current version; the viewer part at its three record sizes.
TEST(KxNvViewPoint, StreamRecordRoundTripsEveryStoredPart) {
    KxTestRuntimeScope runtime;
    const KxNvViewPoint written = FullViewPoint();
    KxNvViewPoint read;
    EXPECT_EQ(StreamRoundTrip(
                  448, [&](KxUWriteStream& w) { written.WriteBinary(w, KxNvViewPoint::eAllParts); },
                  [&](KxUReadStream& r) { read.ReadBinary(r, KxNvViewPoint::eAllParts); }),
              0);
    EXPECT_EQ(read.mask, uint32_t(KxNvViewPoint::eAllParts & ~KxNvViewPoint::eFocalPoint))
        << "the focal point is never stored, so never read back as held";
    EXPECT_TRUE(read.IsEqual(written, KxNvViewPoint::eAllParts & ~KxNvViewPoint::eFocalPoint));
    ASSERT_NE(read.viewer.GetAvatar(), nullptr);
    EXPECT_EQ(std::string(read.viewer.GetAvatar()), "Worker");

    struct Case {
        int32_t version;
        double gravityValue;
        int32_t autoCrouch;
        double actualHeight;
    };
    // A field that a version does not carry keeps the reader's default. At 49 the gravity value
    // 1.6 is lost and reads as 9.8; at 45 the actual height 1.6 is lost too and reads as 1.8. The
    // written autoCrouch of 1 reads as 0 in all three.
    const Case cases[] = {{54, 1.6, 0, 1.6}, {49, 9.8, 0, 1.6}, {45, 9.8, 0, 1.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxNvViewPoint old;
        // Writes the viewer part alone but reads with all parts allowed, so the resulting mask
        // shows what the stream held.
        EXPECT_EQ(StreamRoundTrip(
                      c.version, [&](KxUWriteStream& w) { written.WriteBinary(w, KxNvViewPoint::eViewer); },
                      [&](KxUReadStream& r) { old.ReadBinary(r, KxNvViewPoint::eAllParts); }),
                  0);
        EXPECT_EQ(old.mask, uint32_t(KxNvViewPoint::eViewer));
        EXPECT_EQ(old.viewer.radius, 0.4) << "the oldest form stores the box's width";
        EXPECT_EQ(old.viewer.height, 1.7);
        EXPECT_EQ(old.viewer.actualHeight, c.actualHeight);
        EXPECT_EQ(old.viewer.gravityValue, c.gravityValue);
        EXPECT_EQ(old.viewer.autoCrouch, c.autoCrouch);
        EXPECT_EQ(old.viewer.gravity, c.version > 45 ? 1 : 0);
    }
}

// The reader's mask narrows what is taken; parts not taken keep their fields; the lens fields
// travel from version 425 only.
TEST(KxNvViewPoint, StreamRecordReadsTheMaskedPartsOnly) {
    KxTestRuntimeScope runtime;
    const KxNvViewPoint written = FullViewPoint();
    KxNvViewPoint read;
    // A marker in a part the read does not ask for: the written value is 2.5, so 99 afterwards
    // means the field was left alone.
    read.linear = 99;
    const uint32_t parts = KxNvViewPoint::eCamera | KxNvViewPoint::eFov;
    EXPECT_EQ(StreamRoundTrip(
                  424, [&](KxUWriteStream& w) { written.WriteBinary(w, KxNvViewPoint::eAllParts); },
                  [&](KxUReadStream& r) {
                      read.ReadBinary(r, parts);
                      // Reads one word past the parts taken. After a narrowed read the stream does
                      // not stand at the record's end, so a caller cannot go straight on to
                      // whatever follows the record.
                      EXPECT_NE(r.ReadKind11Word(), 0u) << "the parts not taken are left unread";
                  }),
              0);
    EXPECT_EQ(read.mask, parts);
    EXPECT_EQ(read.linear, 99.0);
    EXPECT_EQ(read.camera.far, 900.0);
    EXPECT_EQ(read.imageFit, KxNvViewPoint::eVertical) << "no lens fields before 425";
}

TEST(KxNvViewPoint, StreamRecordToolsByVersionAndValuesOutOfRange) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        int32_t version;
        int32_t tool, lighting, render;
        int32_t readTool, readLighting, readRender;
        int32_t error;
    };
    // At 119 the tool is an index, where 603 survives and 503 turns into 0; at 120 it is the id,
    // where 503 survives and 700 gives 16. After that refusal the lighting reads 0 although 1 was
    // written, whereas a lighting or render style out of range keeps its value beside the error.
    const Case cases[] = {
        {"a navigator tool as its index", 119, 603, 3, 4, 603, 3, 4, 0},
        {"another tool is index 6, no tool", 119, 503, 1, 0, 0, 1, 0, 0},
        {"no tool is index 6 too", 119, 0, 1, 0, 0, 1, 0, 0},
        {"the id from 120", 120, 503, 1, 0, 503, 1, 0, 0},
        {"an id beyond 699, the stream reading zeros after it", 120, 700, 1, 0, 0, 0, 0, 16},
        {"lighting beyond full", 448, 0, 4, 0, 0, 4, 0, 16},
        {"a render style beyond hidden line", 448, 0, 1, 5, 0, 1, 5, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvViewPoint written;
        written.mask = KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
        written.tool = c.tool;
        written.lighting = c.lighting;
        written.render = c.render;
        KxNvViewPoint read;
        // No case expects 401, so a tool the read leaves alone fails the test.
        read.tool = 401;
        const int32_t error = StreamRoundTrip(
            c.version, [&](KxUWriteStream& w) { written.WriteBinary(w, KxNvViewPoint::eAllParts); },
            [&](KxUReadStream& r) { read.ReadBinary(r, KxNvViewPoint::eAllParts); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read.tool, c.readTool);
        EXPECT_EQ(read.lighting, c.readLighting);
        EXPECT_EQ(read.render, c.readRender);
    }
    KxNvViewPoint read;
    read.tool = 401;
    EXPECT_EQ(StreamRoundTrip(
                  119,
                  [](KxUWriteStream& w) {
                      // A record made by hand: the mask word naming the tool, then the index 13
                      // straight after it.
                      w.WriteKind12Word(KxNvViewPoint::eTool);
                      w.WriteKind11Word(13);
                  },
                  [&](KxUReadStream& r) { read.ReadBinary(r, KxNvViewPoint::eAllParts); }),
              16)
        << "a tool index beyond 12";
    EXPECT_EQ(read.tool, 0);
}

// The versioned form stores what a version knew: no viewer part up to 45, no primitives up to 10,
// no field of view below 1; full lighting is user lighting before 19.
TEST(KxNvViewPoint, VersionedRecordStoresThePartsOfItsVersion) {
    KxTestRuntimeScope runtime;
    struct Case {
        int32_t version;
        uint32_t parts;
        int32_t lighting;
    };
    // Each drop in the masks is one bit: 0x002, the viewer, is gone at 45; 0x800, the primitives,
    // at 10; 0x400, the field of view, at 0. The pairs 46 and 45, and 19 and 18, sit on either
    // side of a change.
    const Case cases[] = {{448, 0xFFF, 3}, {46, 0xFFF, 3}, {45, 0xFFD, 3}, {19, 0xFFD, 3},
                          {18, 0xFFD, 1},  {10, 0x7FD, 1}, {0, 0x3FD, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(KxNvViewPoint::PartsOfVersion(c.version), c.parts);
        const KxNvViewPoint written = FullViewPoint();
        KxNvViewPoint read;
        EXPECT_EQ(StreamRoundTrip(
                      c.version, [&](KxUWriteStream& w) { written.WriteVersioned(w); },
                      [&](KxUReadStream& r) { read.ReadVersioned(r); }),
                  0);
        EXPECT_EQ(read.mask, c.parts);
        EXPECT_EQ(read.lighting, c.lighting);
        // Full lighting turns into user lighting, 3 into 1, in the record only; the viewpoint
        // being written keeps its value.
        EXPECT_EQ(written.lighting, KxNvViewPoint::eFullLights);
        EXPECT_EQ(read.focal, 14.0);
    }
}

TEST(KxNvViewPoint, ComponentStartsTheCameraAndStrings) {
    // The camera and string counts may already be above 0, so they are compared with their start
    // values; the viewpoint's own count must start from 0 for this test to hold.
    const int32_t cameras = KxNvCamera::IsInitialised(), strings = KxUString::IsInitialised();
    KxNvViewPoint::Init();
    KxNvViewPoint::Init();
    EXPECT_EQ(KxNvViewPoint::IsInitialised(), 2);
    EXPECT_EQ(KxNvCamera::IsInitialised(), cameras + 1);
    EXPECT_GT(KxUString::IsInitialised(), strings);
    // One Init is still open after this Term, so the camera stays up; the Term that brings the
    // count to 0 releases it.
    KxNvViewPoint::Term();
    EXPECT_EQ(KxNvCamera::IsInitialised(), cameras + 1);
    KxNvViewPoint::Term();
    EXPECT_EQ(KxNvViewPoint::IsInitialised(), 0);
    EXPECT_EQ(KxNvCamera::IsInitialised(), cameras);
    EXPECT_EQ(KxUString::IsInitialised(), strings);
}

}  // namespace

}  // namespace viewpoint_test
