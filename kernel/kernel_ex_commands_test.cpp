// The extended document's commands over a file set of three models written by the document
// writers and opened through the kernel: node flags with their undo steps, the questions about
// whole models and isolation, select-all, saved views, the isolate ghost and the export plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/export_plugin.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/isolate_highlight.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_selection_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/node_overrides_element.h"
#include "math/box.h"
#include "math/vector.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/navigator.h"
#include "viewer/visitor.h"
#include "views/view.h"

namespace kernel_ex_commands_test {

namespace {

using Links = std::vector<KxOaInstanceLink*>;
using zor_plugin_testing::Wide;

// An export plug-in that records the calls it gets.
class RecordingExporter : public KxOpExportPlugin {
public:
    // The name given here is the one ExportWithPlugin and the hook calls look the plug-in up by.
    explicit RecordingExporter(const char* name) : KxOpExportPlugin(0x80, name, 1) {}
    // Notes one entry per call in each of the three lists, so that entry i of modes, documents and
    // texts belongs to the same call. The 0 returned is what the plug-in test expects back from
    // ExportWithPlugin; a name that finds no exporter gives 4 there.
    int32_t DoExport(int32_t mode, KxOpKernel* document, KxOpExportOptions*, KxUWcsHolder* path) override {
        modes.push_back(mode);
        documents.push_back(document);
        texts.push_back(path && path->Get() ? std::u16string(path->Get()) : u"<none>");
        return 0;
    }
    // CallExportPluginHook24 ends up here and CallExportPluginHook25 in the method below. The tags
    // 24 and 25 keep both in one list, so a test can check the order of the calls as well as their
    // arguments.
    void OnKernelValueA(void* value) override { hooks.push_back({24, value}); }
    void OnKernelValueB(void* value) override { hooks.push_back({25, value}); }

    std::vector<int32_t> modes;
    std::vector<KxOpKernel*> documents;
    std::vector<std::u16string> texts;
    std::vector<std::pair<int, void*>> hooks;
};

class KxOpKernelExCommands : public KxOpKernelExComponentsTest {
protected:
    // m_dir is declared before m_plugins, so the directory exists when its path is taken here and
    // is removed after the plug-ins are gone.
    KxOpKernelExCommands() : m_plugins(m_dir.Path()) {}
    // An ASSERT that fails in here ends SetUp early; gtest then skips the test body but still runs
    // TearDown.
    void SetUp() override {
        KxOpKernelExComponentsTest::SetUp();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        viewer = std::make_unique<KxTestOSMesaHost<KxOpKernelViewerEx>>(64, 64, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        std::vector<std::string> files;
        // Four boxes in one, two and four columns: each model's box is another.
        for (int32_t columns : {1, 2, 4}) {
            zor_testing::Model model;
            model.nodes = 4;
            model.boxColumns = columns;
            files.push_back(m_dir.File("m" + std::to_string(columns) + ".zor"));
            ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(files.back(), model, {}));
        }
        const std::string set = m_dir.File("three.vav");
        // One result per file, in the order of files; a set with a file that was not taken would
        // shift the model indices that the tests use.
        ASSERT_EQ(vav_testing::WriteSetOfFiles(set, files), (std::vector<int32_t>{0, 0, 0}));
        // The tests take a result of Open below 64 as a document that opened.
        ASSERT_LT(kernel->Open(Wide(set).c_str(), nullptr), 64u);
        ASSERT_EQ(kernel->GetModelCount(), 3);
        // roots[i] is the root link of model i, in the kernel's own model order. The links belong
        // to the scene, so they are of no use once the kernel is gone.
        for (int32_t i = 0; i < 3; ++i) roots.push_back(kernel->GetModelRootLink(i));
    }
    // Takes SetUp down in reverse: the kernel lets go of its primary viewer, the viewer dies while
    // the document it was built on still exists, then the document goes, and the base fixture
    // comes last. The check covers a SetUp that stopped before the kernel was made.
    void TearDown() override {
        if (kernel) kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpKernelExComponentsTest::TearDown();
    }
    // Turns the tests' vector into the list type the kernel takes. A braced list converts to Links
    // at the call, which is why List({a, b}) works.
    static KxUPtrVector<KxOaInstanceLink> List(const Links& links) {
        return KxUPtrVector<KxOaInstanceLink>(links.data(), links.data() + links.size());
    }
    // A geometry occurrence of the model: the first node below its group.
    KxOaInstanceLink* Object(int32_t model) const {
        KxOaInstanceLink* group = roots[size_t(model)]->firstChild;
        // Null when the root has no child or the group below it is empty.
        return group ? group->firstChild : nullptr;
    }
    // Keeps the order of the document's selection, so comparing the result with roots checks the
    // order too. Without a selection the result is empty.
    Links Selected() const {
        Links links;
        if (const KxOpSelection* selection = kernel->GetSelection())
            for (int32_t i = 0; i < selection->GetCount(); ++i) links.push_back(selection->GetPath(i));
        return links;
    }
    // Sorts a copy by address. With both sides of a comparison sorted, the order drops out while a
    // duplicate or an extra path still shows.
    static Links Sorted(Links links) {
        std::sort(links.begin(), links.end());
        return links;
    }
    // The application's isolate: everything else hidden, or shown again when it already is.
    void Isolate(const Links& selected) {
        KxUPtrVector<KxOaInstanceLink> rest = List(selected);
        // Complement rewrites the list in place, from the chosen paths to what lies outside them.
        kernel->Complement(&rest);
        // The new state is the opposite of AllHidden: a rest that is visible or hidden in part
        // becomes hidden, and one hidden throughout is shown again. An empty rest changes no flag.
        if (!rest.IsEmpty()) kernel->SetHidden(rest, !kernel->AllHidden(rest));
    }
    std::vector<KxOaCoreShape*> Shapes() {
        struct Collect : KxOcVisitor {
            void VisitShape(KxOcShape* shape) override {
                // The cast gives null for a shape of another class, which is then passed over.
                if (auto* core = dynamic_cast<KxOaCoreShape*>(shape)) shapes.push_back(core);
            }
            std::vector<KxOaCoreShape*> shapes;
        } collect;
        KxOaPartition* scene = kernel->GetScene();
        // The hierarchy is brought up to date before the walk, or shapes added since the last
        // build would not be met. A scene without a hierarchy gives an empty list.
        if (scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
        if (scene->GetHierarchy()) scene->GetHierarchy()->Accept(&collect, 0, nullptr);
        return collect.shapes;
    }

    KxTestTempDir m_dir;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<KxTestOSMesaHost<KxOpKernelViewerEx>> viewer;
    Links roots;
};

}  // namespace

// CoversAllModels walks the scene and looks up each model's root in the list, so the order of the
// list is free but one absent root is enough for false.
TEST_F(KxOpKernelExCommands, WholeModelsAreCoveredOnlyByEveryModelsRoot) {
    EXPECT_TRUE(kernel->CoversAllModels(List(roots)));
    EXPECT_TRUE(kernel->CoversAllModels(List({roots[2], roots[0], roots[1]})));
    EXPECT_FALSE(kernel->CoversAllModels(List({roots[0], roots[1]})));
    // Two whole models and an object inside the third fail as well: the walk asks for the third
    // root link itself, not for something below it.
    EXPECT_FALSE(kernel->CoversAllModels(List({roots[0], roots[1], Object(2)}))) << "below a model";
    // An empty list is answered before the scene is walked.
    EXPECT_FALSE(kernel->CoversAllModels({}));
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(kernel->IsModelRoot(roots[size_t(i)]));
    EXPECT_FALSE(kernel->IsModelRoot(Object(0)));
    EXPECT_FALSE(kernel->IsModelRoot(kernel->GetScene()->GetFirstLink())) << "the document above the models";
    EXPECT_FALSE(kernel->IsModelRoot(nullptr));
}

TEST_F(KxOpKernelExCommands, IsolationIsHiddenEverythingOutsideTheSelection) {
    // With all three roots selected the complement is empty. AllHidden is false for an empty list,
    // so such a selection does not count as isolated.
    KxOpSelection all;
    for (KxOaInstanceLink* root : roots) all.AddPath(root);
    EXPECT_FALSE(kernel->IsIsolated(&all)) << "nothing lies outside";
    KxOpSelection one;
    one.AddPath(roots[0]);
    // Two models lie outside now, but they are still visible.
    EXPECT_FALSE(kernel->IsIsolated(&one));
    Isolate({roots[0]});
    EXPECT_TRUE(kernel->IsIsolated(&one));
    EXPECT_FALSE(kernel->IsHidden(roots[0]));
    EXPECT_TRUE(kernel->IsHidden(roots[1]));
    // The same call a second time finds the rest hidden throughout and shows it, which ends the
    // isolation.
    Isolate({roots[0]});
    EXPECT_FALSE(kernel->IsIsolated(&one));
    EXPECT_FALSE(kernel->IsHidden(roots[1]));
    KxOpSelection none;
    EXPECT_FALSE(kernel->IsIsolated(&none));
    EXPECT_FALSE(kernel->IsIsolated(nullptr));
}

TEST_F(KxOpKernelExCommands, SelectAllTakesTheModelRootsInOrderAsOneUndoStep) {
    kernel_testing::SelectLinks(kernel.get(), {Object(1)});
    // Dropping the history after the first selection leaves SelectAll as the one step Undo can
    // take back.
    kernel->ClearUndoHistory();
    kernel->SelectAll();
    EXPECT_EQ(Selected(), roots);
    ASSERT_TRUE(kernel->Undo());
    // The undo restores the selection of a single object; the second undo then finds nothing, so
    // replacing the selection cost one step in all.
    EXPECT_EQ(Selected(), (Links{Object(1)}));
    EXPECT_FALSE(kernel->Undo()) << "one step";
    // SelectAllModels also fills a selection that is not the document's own, in the same model
    // order.
    KxOpSelection models;
    kernel->SelectAllModels(&models);
    EXPECT_EQ(Links(models.GetPaths().Begin(), models.GetPaths().End()), roots);
}

TEST_F(KxOpKernelExCommands, FlagTwoOnOnePathIsOneStepAndItsClearLeavesNoOverride) {
    kernel->ClearUndoHistory();
    // No edit is open here, so the call makes an undo step of its own.
    kernel->SetFlag2(List({Object(0)}), true);
    EXPECT_TRUE(kernel->HasFlag2(Object(0)));
    EXPECT_EQ(kernel->GetNodeFlags(Object(0)) & 0x2, 0x2u);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_FALSE(kernel->HasFlag2(Object(0)));
    EXPECT_FALSE(kernel->Undo()) << "one step";

    // Objects and a whole model's root are mixed, so the clear below has to deal with overrides at
    // both levels.
    kernel->SetFlag2(List({Object(0), Object(1), roots[2]}), true);
    EXPECT_TRUE(kernel->AllHaveFlag2(List({Object(0), Object(1), roots[2]})));
    // A second flag on one of the same paths: ClearFlag2 then meets a path that carries another
    // flag besides its own.
    kernel->SetFlag10(List({Object(1)}), true);
    EXPECT_TRUE(kernel->HasFlag10(Object(1)));
    kernel->ClearFlag2();
    const KxOpNodeOverridesElement* element = KxOpNodeOverridesElement::Find(kernel.get());
    ASSERT_NE(element, nullptr);
    for (KxOaInstanceLink* link : {Object(0), Object(1), roots[2]}) {
        EXPECT_FALSE(kernel->HasFlag2(link));
        // The mask covers 0x2 and the same bit eight places up, 0x2 << 8 = 0x200. Both must be
        // gone from the override; its other bits are not looked at.
        EXPECT_EQ(element->GetOverride(link) & 0x202, 0u) << "no 0x2 override remains";
    }
    kernel->ClearFlag10();
    EXPECT_FALSE(kernel->HasFlag10(Object(1)));

    // A path's flag inside the caller's edit: the edit is the one step.
    kernel->ClearUndoHistory();
    kernel->BeginEdit(nullptr);
    kernel->SetPathFlag4(Object(2), true);
    // Flag 0x1 is the hidden flag: IsHidden answers true after this call and false once the edit
    // is undone.
    kernel->SetPathFlag1(Object(2), true);
    kernel->SetPathFlag2(Object(2), true);
    kernel->SetPathFlag10(Object(2), true);
    kernel->SetPathFlag10(roots[0], true);
    kernel->EndEdit();
    EXPECT_TRUE(kernel->HasFlag4(Object(2)));
    EXPECT_TRUE(kernel->IsHidden(Object(2)));
    EXPECT_TRUE(kernel->HasFlag2(Object(2)));
    // 0x1 + 0x2 + 0x4 + 0x10 = 0x17, the four flags set above read in one go. The digits in the
    // method names are hexadecimal, so Flag10 is bit 0x10 and not ten.
    EXPECT_EQ(kernel->GetNodeFlags(Object(2)) & 0x17, 0x17u);
    EXPECT_TRUE(kernel->AllHaveFlag10(List({Object(2), roots[0]})));
    EXPECT_FALSE(kernel->AllHaveFlag10(List({Object(2), roots[1]})));
    // One undo takes back five calls on two paths.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_FALSE(kernel->HasFlag4(Object(2)));
    EXPECT_FALSE(kernel->IsHidden(Object(2)));
    EXPECT_FALSE(kernel->HasFlag2(Object(2)));
    EXPECT_FALSE(kernel->HasFlag10(roots[0]));
}

TEST_F(KxOpKernelExCommands, AListIsHiddenOnlyWhenEveryPathIs) {
    kernel->SetHidden(List({Object(0), roots[1]}), true);
    EXPECT_TRUE(kernel->AllHidden(List({Object(0), roots[1]})));
    EXPECT_FALSE(kernel->AllHidden(List({Object(0), roots[1], roots[2]})));
    // An empty list counts as not hidden. IsIsolated depends on this when nothing lies outside the
    // selection.
    EXPECT_FALSE(kernel->AllHidden({}));
}

TEST_F(KxOpKernelExCommands, AViewCapturedAfterHidingSelectsWhatItHides) {
    kernel->SetHidden(List({Object(0), roots[2]}), true);
    KxOpView view;
    kernel->CaptureViewOverrides(&view, true, false, 1, nullptr);
    // With everything visible again, the answer below can come from the captured view alone and
    // not from the document's present flags.
    kernel->ShowAll();
    KxOpSelection hidden;
    // A path put in beforehand that the view does not hide: it must be gone afterwards, so the
    // call replaces the contents and does not add to them.
    hidden.AddPath(roots[1]);
    KxOpKernelEx::SelectHiddenInView(&view, &hidden);
    EXPECT_EQ(Sorted(Links(hidden.GetPaths().Begin(), hidden.GetPaths().End())),
              Sorted({Object(0), roots[2]}));
    // A view with nothing captured in it hides nothing, so the two paths found before are cleared
    // out.
    KxOpView bare;
    KxOpKernelEx::SelectHiddenInView(&bare, &hidden);
    EXPECT_EQ(hidden.GetCount(), 0);
}

TEST_F(KxOpKernelExCommands, AViewsCameraFitsTheSelectionAndTheCurrentCameraStays) {
    viewer->ViewAll();
    // A copy, not a reference, so that it still holds the old position when it is compared after
    // the fit.
    const KxNvCamera current = viewer->navigator->viewPoint.camera;
    KxOpView view;
    // The view starts from the current view point, so a difference found later comes from the fit.
    view.GetValue().GetViewPoint() = viewer->navigator->viewPoint;
    KxOpSelection selection;
    selection.AddPath(roots[1]);
    KxLBox3f box;
    selection.ComputeBoundingBox(&box, 0);
    ASSERT_FALSE(KxLBox3fIsEmpty(&box));
    kernel->ZoomViewToSelection(&selection, &view);

    const KxNvCamera& fitted = view.GetValue().GetViewPoint().camera;
    const KxLVec3f centre = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                             (box.min.z + box.max.z) / 2};
    const KxLVec3f toCentre = {centre.x - fitted.position.x, centre.y - fitted.position.y,
                               centre.z - fitted.position.z};
    const KxLVec3f along = KxLVec3fUnitOf(fitted.GetViewDir());
    // Crossed with a unit direction, the vector from the eye to the centre gives the centre's
    // distance from the view axis as its length. With (0, 0, -1) as direction, (0, 0, -5) gives 0
    // and (3, 0, -5) gives 3.
    const KxLVec3f side = KxLVec3fCrossOf(toCentre, along);
    EXPECT_NEAR(std::sqrt(KxLVec3fDot(&side, &side)), 0.0, 1e-6) << "the box's centre on the view axis";
    double nearest = 0, farthest = 0;
    fitted.GetCornerDepths(box, &nearest, &farthest);
    EXPECT_GT(nearest, 0.0) << "the box in front of the eye";
    EXPECT_NE(fitted.position.x, current.position.x);
    const KxNvCamera& now = viewer->navigator->viewPoint.camera;
    EXPECT_EQ(now.position.x, current.position.x) << "the current camera is left alone";
    EXPECT_EQ(now.position.y, current.position.y);
    EXPECT_EQ(now.position.z, current.position.z);

    // fitted refers into the view and would follow a change, so the position is copied before the
    // call that must leave it alone.
    const KxNvCamera before = fitted;
    KxOpSelection none;
    kernel->ZoomViewToSelection(&none, &view);
    EXPECT_EQ(fitted.position.x, before.position.x) << "nothing to frame";
}

TEST_F(KxOpKernelExCommands, ThePivotGoesToTheCentreOfTheVisibleSelection) {
    viewer->ViewAll();
    kernel->SetHidden(List({roots[2]}), true);
    // Both models are selected although one is hidden, so the pivot has to be worked out from the
    // visible one.
    kernel_testing::SelectLinks(kernel.get(), {roots[1], roots[2]});
    KxLBox3f box;
    KxOaLinkComputeBoundingBox(roots[1], &box, 1);
    viewer->SetPivotToSelection();
    const KxNvViewPoint& view = viewer->navigator->viewPoint;
    const KxLVec3f d = KxLVec3fUnitOf(view.camera.GetViewDir());
    // The pivot is the point at the focal distance along the view direction: an eye at z = 10 that
    // looks along -z with a focal distance of 10 turns about z = 0.
    const KxLVec3f focus = {view.camera.position.x + d.x * view.focal,
                            view.camera.position.y + d.y * view.focal,
                            view.camera.position.z + d.z * view.focal};
    EXPECT_NEAR(focus.x, (box.min.x + box.max.x) / 2, 1e-6) << "the hidden model is left out";
    EXPECT_NEAR(focus.y, (box.min.y + box.max.y) / 2, 1e-6);
    EXPECT_NEAR(focus.z, (box.min.z + box.max.z) / 2, 1e-6);
}

TEST_F(KxOpKernelExCommands, TheGhostSlotGhostsEveryFragmentAndZeroGivesThemBack) {
    KxOpSetGhostTransparency(0.7);  // the look a process starts with
    // The constructor fills the slot with the look of that moment, 0.7, and moves the wanted
    // transparency on to 0.9. The slot is then behind the setting, which is why a refresh is
    // pending.
    KxOpIsolateHighlight highlight(kernel.get());
    const int32_t slot = highlight.GetGhostSlot();
    ASSERT_GT(slot, 0);
    ASSERT_NE(viewer->GetAppearanceSlot(slot), nullptr);
    EXPECT_FLOAT_EQ(viewer->GetAppearanceSlot(slot)->material->transparency, 0.7f);
    EXPECT_EQ(KxOpGetGhostTransparency(), 0.9);
    EXPECT_TRUE(KxOpIsGhostRefreshPending());

    // ApplyToAll carries out the pending refresh before it hands the slot to the shapes, so they
    // do not show the old 0.7.
    highlight.ApplyToAll(uint32_t(slot));
    EXPECT_FALSE(KxOpIsGhostRefreshPending());
    EXPECT_FLOAT_EQ(viewer->GetAppearanceSlot(slot)->material->transparency, 0.9f) << "refreshed first";
    const std::vector<KxOaCoreShape*> shapes = Shapes();
    // Three models of four boxes each: 3 * 4 = 12 shapes.
    ASSERT_EQ(shapes.size(), 12u);
    for (KxOaCoreShape* shape : shapes) EXPECT_EQ(shape->GetOverrideIndex(), uint32_t(slot));
    // Index 0 means no override, so the shapes fall back to their own look.
    highlight.ApplyToAll(0);
    for (KxOaCoreShape* shape : shapes) EXPECT_EQ(shape->GetOverrideIndex(), 0u);
}

TEST_F(KxOpKernelExCommands, TheNamedExportPluginGetsTheDocumentTheTextAndBothHooks) {
    // The pointer is kept to read the records later; the test itself does not delete the plug-in.
    auto* exporter = new RecordingExporter("test.export");
    KxOpPluginRegistry::RegisterPlugin(exporter);
    // A plug-in that is registered but is no exporter. Asking for it by name must give the same 4
    // as a name nobody registered.
    KxOpPluginRegistry::RegisterPlugin(new KxOpPlugin(ePLUGIN_POLICY, 0, "test.policy", 1));
    EXPECT_EQ(KxOpKernelEx::ExportWithPlugin(kernel.get(), "test.export", u"C:\\out \"x\".obj"), 0);
    EXPECT_EQ(exporter->modes, (std::vector<int32_t>{2}));
    EXPECT_EQ(exporter->documents, (std::vector<KxOpKernel*>{kernel.get()}));
    // Backslashes, the space and the quotes arrive unchanged, so nothing on the way may trim or
    // parse the text.
    EXPECT_EQ(exporter->texts, (std::vector<std::u16string>{u"C:\\out \"x\".obj"}));
    EXPECT_EQ(std::u16string(exporter->GetExportPath()), u"C:\\out \"x\".obj");
    for (const char* name : {"missing", "test.policy"})
        EXPECT_EQ(KxOpKernelEx::ExportWithPlugin(kernel.get(), name, u"x"), 4) << name;
    EXPECT_EQ(KxOpKernelEx::ExportWithPlugin(kernel.get(), nullptr, u"x"), 4);

    int a = 0, b = 0;
    KxOpKernelEx::CallExportPluginHook24("test.export", &a);
    KxOpKernelEx::CallExportPluginHook25("test.export", &b);
    for (const char* name : {"missing", "test.policy"}) {
        KxOpKernelEx::CallExportPluginHook24(name, &a);
        KxOpKernelEx::CallExportPluginHook25(name, &b);
    }
    KxOpKernelEx::CallExportPluginHook24(nullptr, &a);
    // The four calls with names of no exporter and the one with a null name left no entry; the two
    // that matched stand in call order with their own pointers.
    EXPECT_EQ(exporter->hooks, (std::vector<std::pair<int, void*>>{{24, &a}, {25, &b}}));
    EXPECT_EQ(kernel->GetGridObject(), nullptr) << "a document without grids";
}

}  // namespace kernel_ex_commands_test
