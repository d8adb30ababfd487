// The JSON objects against an opened document: the sample document read by the kernel and shown
// by the OSMesa test viewer; cameras gathered and applied, items named and found.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "bridge/json_camera.h"
#include "bridge/json_clash_result.h"
#include "bridge/json_find_spec.h"
#include "bridge/json_item_reference.h"
#include "bridge/json_object.h"
#include "bridge/json_testing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "selection/find.h"
#include "storage/json_stream.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/navigator.h"

namespace json_document_test {
namespace {

using json_testing::Printed;
using json_testing::Replaced;
using json_testing::Stream;

using zor_plugin_testing::Wide;

// A camera text in millimetres with the given projection and extra keys.
std::string CameraText(const std::string& projection, const std::string& extra) {
    return "{\"Type\":\"QuarloCommonCamera\",\"Version\":1,\"UnitsToMetersScaleFactor\":0.001,"
           "\"WorldUpDirection\":[0,0,1],\"WorldFrontDirection\":[0,-1,0],\"WorldRightDirection\":[1,0,0],"
           "\"Position\":[1000,0,0],\"ViewDirection\":[-1,0,0],\"UpDirection\":[0,0,1],"
           "\"Projection\":\"" +
           projection + "\",\"VerticalExtent\":2000,\"HorizontalExtent\":3000,\"TargetDistance\":1000" +
           extra + "}";
}

class JsonDocument : public ::testing::Test {
protected:
    JsonDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        viewer = std::make_unique<Viewer>(64, 48, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
    }
    ~JsonDocument() override {
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    void SetUp() override {
        const uint32_t opened = kernel->Open(Wide(KX_SAMPLE_DOCUMENT).c_str(), nullptr);
        ASSERT_EQ(opened & KxOpKernel::eResultFailureMask, 0u) << opened;
        ASSERT_NE(kernel->GetScene(), nullptr);
        ASSERT_EQ(kernel->GetScene()->GetLinearUnit(), uint32_t(KxOaUnit::eMetres));
        kernel->UpdateSceneHierarchy();
    }
    // Reads a camera from the text; applies it only when the read succeeded.
    bool ReadAndApply(const std::string& text, KxNvViewPoint* viewpoint) {
        Stream stream;
        if (!stream->Parse(text.c_str())) return false;
        KxOpJsonQuarloCommonCamera camera;
        camera.Read(stream);
        if (stream->HasError()) return false;
        camera.Apply(kernel.get(), viewpoint);
        return true;
    }

    using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(JsonDocument, CamerasInOtherUnitsAreAppliedInTheDocumentsUnits) {
    KxNvViewPoint viewpoint;
    ASSERT_TRUE(ReadAndApply(CameraText("Perspective", ""), &viewpoint));
    EXPECT_NEAR(viewpoint.camera.position.x, 1.0, 1e-12);
    EXPECT_NEAR(viewpoint.focal, 1.0, 1e-12);
    EXPECT_NEAR(viewpoint.GetViewHeight(), 2.0, 1e-9);
    EXPECT_NEAR(viewpoint.camera.aspect, 1.5, 1e-12);
    EXPECT_NEAR(viewpoint.camera.GetViewDir().x, -1.0, 1e-12);
    EXPECT_NEAR(viewpoint.camera.GetUpDir().z, 1.0, 1e-12);
    EXPECT_TRUE(viewpoint.Has(KxNvViewPoint::eCamera | KxNvViewPoint::eFocal));
    EXPECT_FALSE(viewpoint.Has(KxNvViewPoint::eViewer)) << "a viewer part it did not have";

    ASSERT_TRUE(ReadAndApply(CameraText("Orthographic",
                                        ",\"NearDistance\":-1,\"FarDistance\":5000,"
                                        "\"FarDistanceType\":\"Fixed\",\"UpOffset\":100,"
                                        "\"ApertureDiameter\":10,\"ShutterSpeed\":0.5"),
                             &viewpoint));
    EXPECT_EQ(viewpoint.camera.projection, 1);
    EXPECT_NEAR(viewpoint.camera.height, 2.0, 1e-12);
    EXPECT_NEAR(viewpoint.GetNearDistance(), -0.001, 1e-15);
    EXPECT_NEAR(viewpoint.GetFarDistance(), 5.0, 1e-12);
    EXPECT_EQ(viewpoint.GetFarDistanceType(), 0);
    EXPECT_NEAR(viewpoint.GetVerticalShift(), 0.1, 1e-12);
    EXPECT_NEAR(viewpoint.GetApertureDiameter(), 0.01, 1e-15);
    EXPECT_EQ(viewpoint.GetShutterSpeed(), 0.5);

    struct Case {
        const char* name;
        std::string text;
    };
    const Case refused[] = {
        {"near beyond far", CameraText("Perspective", ",\"NearDistance\":5,\"FarDistance\":1")},
        {"negative perspective near", CameraText("Perspective", ",\"NearDistance\":-1")},
        {"projection in lower case", CameraText("perspective", "")},
        {"unknown distance type", CameraText("Perspective", ",\"NearDistanceType\":\"auto\"")},
        {"unknown image fit", CameraText("Perspective", ",\"ImageFit\":\"Stretch\"")},
        {"a vector of two", Replaced(CameraText("Perspective", ""), "[1000,0,0]", "[1000,0]")},
        {"a required key missing",
         Replaced(CameraText("Perspective", ""), "\"TargetDistance\":1000", "\"X\":1")},
        {"a number as text", Replaced(CameraText("Perspective", ""), "0.001", "\"0.001\"")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        KxNvViewPoint before = viewpoint;
        EXPECT_FALSE(ReadAndApply(c.text, &viewpoint));
        EXPECT_TRUE(viewpoint.IsEqual(before, KxNvViewPoint::eAllParts)) << "the viewpoint is untouched";
    }
}

TEST_F(JsonDocument, GatheredCamerasApplyBackToTheSameView) {
    KxNvViewPoint* current = kernel->GetCurrentViewpoint();
    ASSERT_NE(current, nullptr);
    for (bool withFocal : {true, false}) {
        SCOPED_TRACE(withFocal);
        KxNvViewPoint source = *current;
        if (withFocal) {
            source.focal = 7.5;
            source.mask |= KxNvViewPoint::eFocal;
        } else {
            source.mask &= ~uint32_t(KxNvViewPoint::eFocal);
        }
        KxOpJsonQuarloCommonCamera gathered;
        gathered.Gather(kernel.get(), source);
        const KxOpJsonQuarloCommonCameraData& d = *gathered.GetData();
        EXPECT_EQ(d.unitsToMetres, 1.0);
        const KxOaPartition* scene = kernel->GetScene();
        EXPECT_EQ(d.worldUp.z, scene->upDirection.z);
        EXPECT_EQ(d.worldFront.y, scene->frontDirection.y);
        const KxLVec3f right = KxOpScene::GetRightVectorOf(scene);
        EXPECT_EQ(d.worldRight.x, right.x);
        EXPECT_NEAR(d.worldRight.x * d.worldRight.x + d.worldRight.y * d.worldRight.y +
                        d.worldRight.z * d.worldRight.z,
                    1.0, 1e-12)
            << "the document has an up and a front";
        EXPECT_GT(d.targetDistance, 0.0);
        if (withFocal) {
            EXPECT_EQ(d.targetDistance, 7.5);
        }

        Stream stream;
        gathered.Write(stream, 1);
        const std::string text = Printed(stream);
        ASSERT_NE(text, "<error>");
        KxNvViewPoint applied;
        ASSERT_TRUE(ReadAndApply(text, &applied)) << text;
        for (const auto& [a, b] : {std::pair{applied.camera.position, source.camera.position},
                                   std::pair{applied.camera.GetViewDir(), source.camera.GetViewDir()},
                                   std::pair{applied.camera.GetUpDir(), source.camera.GetUpDir()}}) {
            EXPECT_NEAR(a.x, b.x, 1e-9);
            EXPECT_NEAR(a.y, b.y, 1e-9);
            EXPECT_NEAR(a.z, b.z, 1e-9);
        }
        EXPECT_NEAR(applied.focal, d.targetDistance, 1e-9);
        EXPECT_NEAR(applied.GetViewHeight(), source.camera.GetViewHeightAt(d.targetDistance), 1e-9);
        EXPECT_EQ(applied.camera.projection, source.camera.projection);
    }

    struct Bad {
        const char* name;
        void (*spoil)(KxOpJsonQuarloCommonCameraData*);
    };
    const Bad bad[] = {
        {"projection 2", [](KxOpJsonQuarloCommonCameraData* d) { d->projection = 2; }},
        {"distance type 3", [](KxOpJsonQuarloCommonCameraData* d) { d->farDistanceType = 3; }},
        {"image fit 5", [](KxOpJsonQuarloCommonCameraData* d) { d->imageFit = 5; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        KxOpJsonQuarloCommonCamera camera;
        camera.Gather(kernel.get(), *current);
        b.spoil(camera.GetData());
        Stream stream;
        camera.Write(stream, 1);
        EXPECT_EQ(Printed(stream), "<error>");
    }
}

// The value under "v" of the text as an item reference; the error state after.
KxOaInstanceLink* ReadReference(KxOpKernel* kernel, const std::string& value, bool* error) {
    Stream stream;
    EXPECT_TRUE(json_testing::SelectValue(stream, value));
    KxOaInstanceLink* link = KxOpJsonItemReference::Read(stream, kernel);
    stream->LeaveObject();
    *error = stream->HasError();
    return link;
}

TEST_F(JsonDocument, ItemReferencesNameEveryOccurrence) {
    KxOaInstanceLink* root = kernel->GetScene()->GetFirstLink();
    ASSERT_NE(root, nullptr);
    int32_t occurrences = 0;
    for (KxOaLinkIterator it(root); it.current; it.Next(), ++occurrences) {
        const std::string value = json_testing::WrittenValue(
            [&](KxUJsonStream* stream) { KxOpJsonItemReference::Write(stream, kernel.get(), it.current); });
        SCOPED_TRACE(value);
        bool error = true;
        EXPECT_EQ(ReadReference(kernel.get(), value, &error), it.current);
        EXPECT_FALSE(error);
    }
    EXPECT_GT(occurrences, 1);

    struct Case {
        const char* text;
        bool root;
        bool error;
    };
    const Case cases[] = {
        {"[0, \"a\"]", true, false},     {"[1, \"a\"]", false, false}, {"[0, \"0/999\"]", false, false},
        {"[-1, \"a\"]", false, false},   {"[0]", false, true},         {"[0, \"a\", 1]", false, true},
        {"[\"0\", \"a\"]", false, true}, {"[0, 0]", false, true},      {"{}", false, true},
        {"\"a\"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool error = false;
        KxOaInstanceLink* link = ReadReference(kernel.get(), c.text, &error);
        EXPECT_EQ(link, c.root ? root : nullptr);
        EXPECT_EQ(error, c.error);
    }
    Stream stream;
    stream->BeginArray();
    KxOpJsonItemReference::Write(stream, kernel.get(), nullptr);
    stream->EndArray();
    EXPECT_EQ(Printed(stream), "[[-1,\"\"]]");
}

// A search text of one condition on the item category's tag.
std::string TagSearch(const std::string& tag) {
    return "{\"Type\":\"FindSpec\",\"Version\":1,\"Category\":\"Item\",\"Property\":\"Tag\",\"Value\":"
           "{\"Type\":\"Data\",\"Version\":1,\"ValueType\":\"DisplayString\",\"Value\":\"" +
           tag + "\"}}";
}

TEST_F(JsonDocument, FindSpecificationsWriteTheirFirstConditionOnly) {
    Stream stream;
    ASSERT_TRUE(stream->Parse(TagSearch("P-101").c_str()));
    KxOpJsonFindSpec search;
    search.Read(stream);
    ASSERT_TRUE(stream->EndRead());
    KxOpFindSpec spec;
    spec.SetDisjoint(0);
    search.CopyTo(&spec);
    EXPECT_EQ(spec.GetMode(), eFindAll);
    EXPECT_EQ(spec.GetDisjoint(), 1) << "the object's own flag";
    ASSERT_EQ(spec.GetConditionCount(), 1);
    EXPECT_EQ(spec.GetCondition(0)->GetFlags(), 10);
    EXPECT_EQ(spec.GetCondition(0)->GetTest(), 6);
    EXPECT_EQ(std::u16string(spec.GetCondition(0)->GetValue().GetWString()), u"P-101");
    auto* second = new KxOpFindCondition;
    second->Construct(nullptr, nullptr, 0, 6, KxUData());
    spec.AddCondition(second);
    KxOpJsonFindSpec two;
    two.CopyFrom(spec);
    Stream written;
    two.Write(written, 1);
    EXPECT_EQ(Printed(written), TagSearch("P-101"));

    KxOpJsonFindSpec none;
    Stream empty;
    none.Write(empty, 1);
    EXPECT_FALSE(empty->HasError());

    const std::string refused[] = {
        Replaced(TagSearch("P-101"), "\"Category\":\"Item\",", ""),
        Replaced(TagSearch("P-101"), "\"Tag\"", "5"),
        Replaced(TagSearch("P-101"), "\"DisplayString\"", "\"Text\""),
        "{\"Type\":\"FindSpec\",\"Version\":1,\"Category\":\"Item\",\"Property\":\"Tag\"}",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        Stream bad;
        ASSERT_TRUE(bad->Parse(text.c_str()));
        KxOpJsonFindSpec read;
        read.Read(bad);
        EXPECT_FALSE(bad->EndRead());
        EXPECT_EQ(read.GetSpec().GetConditionCount(), 0);
    }
}

TEST_F(JsonDocument, ClashResultsNameTheirItems) {
    KxOaInstanceLink* root = kernel->GetScene()->GetFirstLink();
    const std::string text =
        "{\"Type\":\"ClashResult\",\"Version\":1,\"Item1\":[5,\"a\"],\"Item2\":[0,\"a\"],"
        "\"Center\":[1,2,3],\"Distance\":0.5}";
    Stream stream;
    ASSERT_TRUE(stream->Parse(text.c_str()));
    KxOpJsonClashResult clash;
    clash.SetKernel(kernel.get());
    clash.Read(stream);
    ASSERT_TRUE(stream->EndRead());
    KxOpBridgeClashResult out;
    clash.CopyTo(&out);
    EXPECT_EQ(out.item1, nullptr);
    EXPECT_EQ(out.item2, root);
    EXPECT_EQ(out.centre.z, 3);
    EXPECT_EQ(out.distance, 0.5);
    Stream written;
    clash.Write(written, 1);
    EXPECT_EQ(Printed(written), Replaced(text, "[5,\"a\"]", "[-1,\"\"]"));

    const std::string refused[] = {
        Replaced(text, "[0,\"a\"]", "[0,\"a\",1]"),
        Replaced(text, ",\"Distance\":0.5", ""),
        Replaced(text, "[1,2,3]", "[1,2]"),
        Replaced(text, "0.5", "\"0.5\""),
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad);
        Stream s;
        ASSERT_TRUE(s->Parse(bad.c_str()));
        KxOpJsonClashResult read;
        read.SetKernel(kernel.get());
        read.Read(s);
        EXPECT_FALSE(s->EndRead());
        EXPECT_EQ(read.GetRecord().distance, 0) << "the record is kept";
    }
}

}  // namespace
}  // namespace json_document_test
