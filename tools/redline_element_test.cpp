/*
 * Tests the redline element's life in a document and the camera comparison that goes with it. The
 * fixture brings the kernel, redline and element components up before a test and down after it;
 * the test then follows the element from an empty document, through its creation under a lock, to
 * a copy and a write that must both leave nothing behind. The camera test needs no component: it
 * derives variants of one perspective and one orthographic camera and runs them through a table of
 * expected answers.
 */
#include "tools/redline_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace redline_element_test {

namespace {

// Members of the base fixture exist before this constructor runs, and the destructor undoes the
// three Init calls in reverse, so the element component goes down while the kernel is still up.
class KxOpRedlineElementTest : public ::testing::Test {
protected:
    KxOpRedlineElementTest() {
        KxOpKernel::Init();
        KxOpRedline::Init();
        KxOpRedlineElement::Init();
    }
    ~KxOpRedlineElementTest() override {
        KxOpRedlineElement::Term();
        KxOpRedline::Term();
        KxOpKernel::Term();
    }
};

}  // namespace

TEST_F(KxOpRedlineElementTest, TheDocumentMakesItOnDemandAndNeitherCopiesNorWritesIt) {
    const KxOpElementClass* record = KxOpRedlineElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpRedlineElement"), record->index);
    EXPECT_EQ(std::u16string(record->userName), u"KxOpRedlineElement");
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);

    KxOpKernel kernel(nullptr);
    // Asking does not create: a fresh document has no element until the edit below requests one.
    EXPECT_EQ(KxOpRedlineElement::Of(&kernel), nullptr);
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), &kernel, 0, nullptr);
        // The edit request is what makes the element, under the registration of a lock held on its
        // class. The braces end the lock before the element is looked up again.
        ASSERT_NE(kernel.GetElementForEdit(record->index, lock.GetRegistration()), nullptr);
    }
    KxOpRedlineElement* element = KxOpRedlineElement::Of(&kernel);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->redlines.GetCount(), 0);
    EXPECT_EQ(element->owner.GetLength(), 0);
    // Both members are filled first, since copying an empty element would look the same whether or
    // not CopyFrom did anything.
    element->redlines.Append(KxOpRedline::Create(KxOpRedline::eLine));
    element->owner.Assign(KxOpRedlineElement::kUnownedName);

    KxOpRedlineElement copy;
    copy.CopyFrom(*element);
    EXPECT_EQ(copy.redlines.GetCount(), 0);
    EXPECT_EQ(copy.owner.GetLength(), 0);

    // The element adds nothing to a stream that holds only its frame.
    KxUStreamBuffer empty;
    KxUStreamBuffer written;
    for (KxUStreamBuffer* buffer : {&empty, &written}) {
        KxUWriteStream writer(buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        // Both buffers get the same Begin and End, so a difference in length can come from the
        // element's Write alone.
        if (buffer == &written) {
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, &kernel, nullptr,
                                            nullptr);
            element->Write(context, 0);
        }
        ASSERT_TRUE(writer.End());
    }
    EXPECT_EQ(written.GetLength(), empty.GetLength());
}

namespace {

KxNvCamera Turned(int32_t projection) {
    KxNvCamera camera;
    camera.projection = projection;
    camera.position = {1.0, 2.0, 3.0};
    // The view direction is oblique to the world axes, so a comparison along a single world
    // coordinate could not pass for one along the view.
    camera.SetOrientation({1.0, -1.0, -0.5}, {0.0, 0.0, 1.0});
    return camera;
}

// The camera moved by the given steps along its own right and view directions.
KxNvCamera Moved(KxNvCamera camera, double right, double along) {
    // The directions are read before the position changes, from the camera passed by value. A step
    // to the right stays in the view plane; a step along the view leaves it.
    const KxLVec3f r = camera.GetRightDir();
    const KxLVec3f v = camera.GetViewDir();
    camera.position = {camera.position.x + right * r.x + along * v.x,
                       camera.position.y + right * r.y + along * v.y,
                       camera.position.z + right * r.z + along * v.z};
    return camera;
}

}  // namespace

TEST(KxOpCameraMatchesTest, ProjectionRotationAndPositionDecideAsTheTableSays) {
    const KxNvCamera persp = Turned(eKxNvPerspective);
    const KxNvCamera ortho = Turned(eKxNvOrthographic);
    KxNvCamera negated = persp;
    // A quaternion and its negative describe the same rotation, so a comparison component by
    // component would wrongly tell these two apart.
    negated.rotation = {-persp.rotation.x, -persp.rotation.y, -persp.rotation.z, -persp.rotation.w};
    KxNvCamera nudged = persp;
    nudged.position.y += 1e-9;
    KxNvCamera taller = ortho;
    taller.height *= 3.0;
    KxNvCamera rolled = persp;
    // A quaternion holds half the angle, so 0.5e-3 here makes a turn of 1e-3 radians about z.
    const double half = 0.5e-3;
    const KxLRotation& q = persp.rotation;
    const KxLRotation roll = {0.0, 0.0, std::sin(half), std::cos(half)};
    // The product q times roll, written out. The dot product of q and the result is cos(0.5e-3),
    // about 1 - 1.25e-7, so a loose tolerance on the dot product would miss the turn.
    rolled.rotation = {q.w * roll.x + q.x * roll.w + q.y * roll.z - q.z * roll.y,
                       q.w * roll.y - q.x * roll.z + q.y * roll.w + q.z * roll.x,
                       q.w * roll.z + q.x * roll.y - q.y * roll.x + q.z * roll.w,
                       q.w * roll.w - q.x * roll.x - q.y * roll.y - q.z * roll.z};
    // Turned gives both projections the same position and rotation, so changing the projection is
    // enough to make the orthographic counterpart.
    KxNvCamera rolledOrtho = rolled;
    rolledOrtho.projection = eKxNvOrthographic;

    struct Case {
        const char* what;
        KxNvCamera a, b;
        bool ignorePosition, ignoreOrtho, expected;
    };
    // Rows come in groups that change one thing and then switch on the flags: a flag may forgive a
    // shift in position but not a different rotation or projection.
    const Case cases[] = {
        {"same perspective", persp, persp, false, false, true},
        {"negated quaternion", persp, negated, false, false, true},
        {"perspective 1e-9 away", persp, nudged, false, false, false},
        {"perspective 1e-9 away, position ignored", persp, nudged, true, false, true},
        {"perspective moved sideways", persp, Moved(persp, 5.0, 0.0), false, false, false},
        {"orthographic pan", ortho, Moved(ortho, 5.0, 0.0), false, false, true},
        {"orthographic view height", ortho, taller, false, false, true},
        {"orthographic along the view", ortho, Moved(ortho, 0.0, 1e-3), false, false, false},
        {"orthographic along the view, ortho position ignored", ortho, Moved(ortho, 0.0, 1e-3), false, true,
         true},
        {"orthographic along the view, position ignored", ortho, Moved(ortho, 0.0, 1e-3), true, false, true},
        {"perspective rotated 1e-3", persp, rolled, false, false, false},
        {"perspective rotated 1e-3, all ignored", persp, rolled, true, true, false},
        {"orthographic rotated 1e-3, all ignored", ortho, rolledOrtho, true, true, false},
        {"perspective against orthographic", persp, ortho, false, false, false},
        {"perspective against orthographic, all ignored", persp, ortho, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KxOpCameraMatches(c.a, c.b, c.ignorePosition, c.ignoreOrtho), c.expected);
    }
}

}  // namespace redline_element_test
