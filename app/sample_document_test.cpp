// The sample document the build writes, opened by the program's engine as the program opens it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "formats/scenes/scene.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/kernel_tool.h"
#include "kernel/view_settings.h"
#include "math/box.h"
#include "runtime/string.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/material_attribute.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "viewer/camera.h"
#include "views/group_item.h"
#include "views/view.h"

namespace sample_document_test {

namespace {

// The document's tool kernel as the program makes it, less the viewer and the host's cursor.
class Document : public KxOpKernelTool {
public:
    Document() : KxOpKernelTool(nullptr) {}
    void SetCursor(int32_t) override {}
};

struct Census {
    int32_t shapes = 0;
    int32_t groups = 0;         // named groups
    int32_t propertyItems = 0;  // groups with a property group
    int32_t pieces = 0;         // geometry pieces with their geometry
    std::set<std::tuple<int, int, int>> colours;
    std::set<std::u16string> names;
};

void Count(KxOaNode* node, Census* census) {
    const char16_t* name = node->UserName().GetData();
    if (name && *name) census->names.insert(name);
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (attribute->GetType() == KxOaExMaterial::GetClassType()) {
            const double* diffuse = static_cast<KxOaExMaterial*>(attribute)->Values().diffuse;
            census->colours.insert({int(diffuse[0] * 255), int(diffuse[1] * 255), int(diffuse[2] * 255)});
        }
        if (attribute->GetType() == KxOaExPropertyAttribute::GetClassType()) ++census->propertyItems;
        if (attribute->GetType() == KxOaExGeometryAttribute::GetClassType()) {
            const KxOaGeometryPiece* piece = static_cast<KxOaExGeometryAttribute*>(attribute)->GetItem();
            if (piece && piece->geometryRef && piece->geometryRef->GetGeometry(0)) ++census->pieces;
        }
    }
    if (node->GetType() == KxOaExGeometry::GetClassType()) ++census->shapes;
    if (auto* group = dynamic_cast<KxOaGroup*>(node)) {
        if (name && *name) ++census->groups;
        for (int32_t i = 0; i < group->GetChildCount(); ++i) Count(group->GetChild(i), census);
    }
}

// Every corner of the box in front of the perspective camera and inside its view at that aspect.
bool HoldsBox(const KxNvCamera& camera, const KxLBox3f& box, double aspect) {
    const KxLVec3f view = KxLVec3fUnitOf(camera.GetViewDir());
    const KxLVec3f up = KxLVec3fUnitOf(camera.GetUpDir());
    const KxLVec3f right = KxLVec3fCrossOf(view, up);
    const double tangent = std::tan(camera.height / 2);
    for (int corner = 0; corner < 8; ++corner) {
        const KxLVec3f offset = {(corner & 1 ? box.max.x : box.min.x) - camera.position.x,
                                 (corner & 2 ? box.max.y : box.min.y) - camera.position.y,
                                 (corner & 4 ? box.max.z : box.min.z) - camera.position.z};
        const double depth = KxLVec3fDot(&offset, &view);
        if (depth <= camera.near || depth >= camera.far) return false;
        if (std::fabs(KxLVec3fDot(&offset, &up)) > depth * tangent) return false;
        if (std::fabs(KxLVec3fDot(&offset, &right)) > depth * tangent * aspect) return false;
    }
    return true;
}

void OpenAndCheck(const char* sample) {
    const app_testing::Environment environment;  // the log goes to its working folder
    KxTestRuntimeScope runtime;
    ApplicationImpl::InitialiseApi();
    // The view-setting classes the scene module starts, which the program does not start yet.
    KxOpSceneProps::Init();
    {
        Document document;
        KxUString path;
        KxUString::FromUtf8(sample, -1, &path);
        ASSERT_LT(document.Open(path.GetData(), nullptr), 64u);
        KxOaPartition* root = document.GetRootPartition();
        ASSERT_NE(root, nullptr);
        Census census;
        Count(root, &census);
        EXPECT_GE(census.shapes, 200);
        EXPECT_LE(census.shapes, 1000);
        EXPECT_GE(census.pieces, census.shapes) << "every shape drawable";
        EXPECT_GE(census.colours.size(), 4u);
        EXPECT_GE(census.propertyItems, 20);
        for (const char16_t* name : {u"Area 1", u"Tank T-101", u"Pump P-101", u"Column C-101", u"Structure"})
            EXPECT_EQ(census.names.count(name), 1u) << census.names.size();
        EXPECT_EQ(document.GetCurrentTool(), 611);

        const auto* current = static_cast<const KxOpCurrentViewElement*>(
            document.GetElement(KxOpCurrentViewElement::GetClass()->index));
        ASSERT_NE(current, nullptr);
        const KxNvViewPoint& view = current->GetView().GetViewPoint();
        ASSERT_TRUE(view.Has(KxNvViewPoint::eCamera));
        EXPECT_EQ(view.tool, 611);
        EXPECT_EQ(view.render, KxNvViewPoint::eShaded);
        EXPECT_EQ(view.lighting, KxNvViewPoint::eHeadlight);
        // The plant stands on z, and its document says so.
        const KxOaPartition* model = document.GetScene();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->upDirection.x, 0);
        EXPECT_EQ(model->upDirection.y, 0);
        EXPECT_EQ(model->upDirection.z, 1);
        KxLBox3f box;
        root->ComputeBoundingBox(false, &box);
        ASSERT_FALSE(KxLBox3fIsEmpty(&box));
        for (double aspect : {1.0, 1.25, 2.0}) EXPECT_TRUE(HoldsBox(view.camera, box, aspect)) << aspect;

        // The saved views: the framing view, and the pump row seen from straight above.
        const KxOpFolderItem* saved = document.GetSavedViewsRoot();
        ASSERT_NE(saved, nullptr);
        ASSERT_EQ(saved->GetChildCount(), 2);
        const auto* overview = dynamic_cast<const KxOpView*>(saved->GetChild(0));
        const auto* pumps = dynamic_cast<const KxOpView*>(saved->GetChild(1));
        ASSERT_NE(overview, nullptr);
        ASSERT_NE(pumps, nullptr);
        EXPECT_EQ(std::u16string(overview->GetName()), u"Overview");
        EXPECT_EQ(std::u16string(pumps->GetName()), u"Pumps");
        EXPECT_TRUE(overview->GetValue().GetViewPoint().camera == view.camera);
        const KxNvCamera& top = pumps->GetValue().GetViewPoint().camera;
        EXPECT_FALSE(top.IsPerspective());
        const KxLVec3f down = KxLVec3fUnitOf(top.GetViewDir());
        EXPECT_NEAR(down.z, -1, 1e-9);
        // Every pump's centre lies inside the view, in front of the camera.
        for (int pump = 0; pump < 4; ++pump) {
            const KxLVec3f centre = {8.0 * pump, -5, 0.6};
            const KxLVec3f offset = {centre.x - top.position.x, centre.y - top.position.y,
                                     centre.z - top.position.z};
            const KxLVec3f up = KxLVec3fUnitOf(top.GetUpDir());
            const KxLVec3f right = KxLVec3fCrossOf(down, up);
            EXPECT_LT(std::fabs(KxLVec3fDot(&offset, &right)), top.height / 2) << pump;
            EXPECT_LT(std::fabs(KxLVec3fDot(&offset, &up)), top.height / 2) << pump;
            EXPECT_GT(KxLVec3fDot(&offset, &down), top.near) << pump;
        }
    }
    KxOpSceneProps::Term();
    ApplicationImpl::TerminateApi();
}

}  // namespace

// In a child: the program's engine start leaves its string table registered for the process.
// The program's own document type holds the same native document, which the document plug-in opens.
TEST(SampleDocument, OpensAsAPlantOfNamedColouredItemsFramedByItsViewWithTheRotateTool) {
    const KxTestChildResult child = KxTestRunInChild([] {
        for (const char* sample : {KX_SAMPLE_DOCUMENT, KX_SAMPLE_PROGRAM_DOCUMENT}) {
            SCOPED_TRACE(sample);
            OpenAndCheck(sample);
        }
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_TRUE(child.exited && child.exitCode == 0) << child.output;
}

}  // namespace sample_document_test
