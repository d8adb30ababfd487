/*
 * Tests the view value and the saved views and elements that hold one. ViewWith builds values
 * whose part mask decides which fields count, and the tests compare them after assigning,
 * swapping, completing and streaming. StreamRoundTrip writes a value at a chosen format version
 * and reads it into a value holding other parts. The last two tests check that copies of views and
 * of plan elements carry the value along.
 */
#include "views/anon_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"
#include "views/view.h"
#include "views/view_value_element.h"

namespace anon_view_test {

// The tool and the camera position are filled in whatever the mask says, so a test can hold a
// field whose part does not count.
KxOpAnonView ViewWith(uint32_t mask, int32_t tool) {
    KxOpAnonView view;
    view.GetViewPoint().mask = mask;
    view.GetViewPoint().tool = tool;
    view.GetViewPoint().camera.position = {1, 2, 3};
    return view;
}

TEST(KxOpAnonView, AssignTakesExactlyThePartsTheOtherHolds) {
    const KxTestRuntimeScope runtime;
    KxOpAnonView target = ViewWith(KxNvViewPoint::eCamera | KxNvViewPoint::eFocal, 0);
    target.GetViewPoint().focal = 5;
    const KxOpAnonView source = ViewWith(KxNvViewPoint::eTool, 603);
    // The target loses its camera and focal parts here: assigning replaces the mask and does not
    // merge the two.
    target.Assign(source);
    EXPECT_EQ(target.GetViewPoint().mask, uint32_t(KxNvViewPoint::eTool));
    EXPECT_EQ(target.GetViewPoint().tool, 603);
    EXPECT_TRUE(target.Equals(source));
    target.Assign(target);
    EXPECT_TRUE(target.Equals(source));
    // Parts held on one side only make them differ; parts neither holds are not compared.
    KxOpAnonView other = ViewWith(KxNvViewPoint::eTool, 603);
    other.GetViewPoint().focal = 99;
    EXPECT_TRUE(other.Equals(source));
    other.GetViewPoint().mask |= KxNvViewPoint::eFocal;
    EXPECT_FALSE(other.Equals(source));
    // Swapping twice restores both.
    other.Swap(target);
    // After this single swap other has the tool part alone, like source, and target has taken over
    // the focal part.
    EXPECT_TRUE(other.Equals(source));
    EXPECT_TRUE(target.GetViewPoint().Has(KxNvViewPoint::eFocal));
    std::unique_ptr<KxOpAnonView> clone(target.Clone());
    EXPECT_TRUE(clone->Equals(target));
}

TEST(KxOpAnonView, CompletingFillsTheMissingPartsButNotTheViewer) {
    const KxTestRuntimeScope runtime;
    KxOpAnonView view = ViewWith(KxNvViewPoint::eViewer | KxNvViewPoint::eTool, 602);
    view.CompleteViewPoint();
    const KxNvViewPoint& viewpoint = view.GetViewPoint();
    // The navigator adds camera, lighting and render, and the viewer bit given at the start is
    // gone. The tool was already held, so its 602 is not replaced by a default.
    EXPECT_EQ(viewpoint.mask, uint32_t(KxNvViewPoint::eCamera | KxNvViewPoint::eTool |
                                       KxNvViewPoint::eLighting | KxNvViewPoint::eRender));
    EXPECT_EQ(viewpoint.tool, 602);
    EXPECT_EQ(viewpoint.lighting, KxNvViewPoint::eHeadlight);
}

// The value written at a format version and read back into a value holding other parts.
void StreamRoundTrip(const KxOpAnonView& value, int32_t version, KxOpAnonView* out, int32_t* error) {
    KxUStreamBuffer buffer;
    {
        // The inner scope ends the writer before a reader opens the same buffer. The version is
        // set by hand on both sides before Begin and has to be the same.
        KxUWriteStream writer(&buffer);
        writer.schemaVersion = version;
        ASSERT_TRUE(writer.Begin(false, false));
        value.Write(writer);
        // A marker behind the record: a Read that takes too little or too much would not find 77
        // next.
        writer.WriteInt32Value(77);
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&buffer);
    reader.schemaVersion = version;
    ASSERT_TRUE(reader.Begin(false, false));
    out->Read(reader);
    EXPECT_EQ(reader.ReadInt32(), 77) << "the record read to its end";
    *error = reader.error;
    reader.End(true);
}

// The viewpoint's parts of the version, then the clip planes.
TEST(KxOpAnonView, StreamRecordCarriesTheViewPointAndTheClipPlanes) {
    const KxTestRuntimeScope runtime;
    KxOpAnonView value =
        ViewWith(KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::ePrimitives, 603);
    value.GetViewPoint().primitives = 0x3;
    value.GetClipPlanes().SetPlane(2, {0, 0, 1}, {0, 0, 4}, eKxOaClipAlignCustom, true);
    value.GetClipPlanes().SetEnabled(true);
    for (int32_t version : {448, 10}) {
        SCOPED_TRACE(version);
        // Starts with focal and linear parts that the written value lacks, so the mask check shows
        // that reading replaces the parts held before.
        KxOpAnonView read = ViewWith(KxNvViewPoint::eFocal | KxNvViewPoint::eLinear, 0);
        // An ASSERT that fails in StreamRoundTrip leaves just that function; the -1 then remains
        // and fails the check after the call.
        int32_t error = -1;
        StreamRoundTrip(value, version, &read, &error);
        EXPECT_EQ(error, 0);
        // Version 10 does not carry the primitives part, so camera and tool are what comes back;
        // at 448 the whole mask does.
        const uint32_t parts =
            version > 10 ? value.GetViewPoint().mask : KxNvViewPoint::eCamera | KxNvViewPoint::eTool;
        EXPECT_EQ(read.GetViewPoint().mask, parts);
        EXPECT_EQ(read.GetViewPoint().tool, 603);
        EXPECT_EQ(read.GetViewPoint().camera.position.y, 2.0);
        // The oldest clip-plane forms keep less of a set; the set's own tests cover them.
        if (version < 448) continue;
        EXPECT_TRUE(read.Equals(value));
    }
}

TEST(KxOpView, AViewTellsItsKindAndLocationFromItsCamera) {
    const KxTestRuntimeScope runtime;
    KxOpAnonView value = ViewWith(KxNvViewPoint::eCamera, 0);
    KxOpView view(value);
    EXPECT_TRUE(view.GetValue().Equals(value));
    EXPECT_EQ(view.GetKind(), 0);
    EXPECT_TRUE(view.ContainsView());
    KxLVec3f location;
    ASSERT_TRUE(view.GetLocation(&location));
    EXPECT_EQ(location.z, 3.0);
    // The kind is read from the camera's projection at each call, so a change made through
    // GetValue shows at once.
    view.GetValue().GetViewPoint().camera.projection = 1;
    EXPECT_EQ(view.GetKind(), 1);
    view.SetName(u"North");
    std::unique_ptr<KxOpSavedItem> clone(view.Clone());
    EXPECT_EQ(clone->GetKind(), 1);
    EXPECT_EQ(std::u16string(clone->GetName()), u"North");
    EXPECT_TRUE(static_cast<KxOpView*>(clone.get())->GetValue().Equals(view.GetValue()));
}

TEST(KxOpPlanViewElement, PlanAndSectionViewsRegisterTheirClassesAndCopyTheirValues) {
    const KxTestRuntimeScope runtime;
    // Init registers each class and Term takes it away again, after which GetClass answers null.
    // The two are ended in the reverse order of their start.
    KxOpPlanViewElement::Init();
    KxOpSectionViewElement::Init();
    ASSERT_NE(KxOpPlanViewElement::GetClass(), nullptr);
    ASSERT_NE(KxOpSectionViewElement::GetClass(), nullptr);
    EXPECT_EQ(KxOpPlanViewElement::GetClass()->notifyBit, 0x200u);
    EXPECT_EQ(KxOpSectionViewElement::GetClass()->notifyBit, 0x400u);
    EXPECT_EQ(KxOpPlanViewElement::GetClass()->flags, 0x3333u);
    KxOpPlanViewElement plan;
    plan.SetView(ViewWith(KxNvViewPoint::eTool, 609));
    // CreateNew yields an element of the same class; the view value arrives with CopyFrom.
    std::unique_ptr<KxOpElement> copy(plan.CreateNew());
    copy->CopyFrom(plan);
    EXPECT_EQ(copy->GetElementClass(), KxOpPlanViewElement::GetClass());
    EXPECT_TRUE(static_cast<KxOpPlanViewElement*>(copy.get())->GetView().Equals(plan.GetView()));
    KxOpSectionViewElement::Term();
    KxOpPlanViewElement::Term();
    EXPECT_EQ(KxOpPlanViewElement::GetClass(), nullptr);
}

}  // namespace anon_view_test
