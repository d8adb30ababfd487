// The document operations over opened documents: the fixture's models written to native
// documents, opened by the kernel and, where a view is needed, drawn by the OSMesa test viewer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bridge/aggregate_model_definition.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_testing.h"
#include "kernel/kernel_viewer.h"
#include "kernel/state_watcher.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/navigator.h"

namespace kernel_document_ops_test {

namespace {

using zor_plugin_testing::Wide;

// The window's width and height; the pixel positions in the picking tests assume it, with 100 as
// the middle.
constexpr int kSize = 200;

// Starts the runtime and the kernel for each test and shuts them down in reverse. The helpers
// write a model to a file in a temporary directory and open it through the kernel, so the tests
// work on documents that were really loaded.
class DocumentOps : public ::testing::Test {
protected:
    DocumentOps() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        // The kernel is created last, after resources, default texts and the kernel's global state
        // are in place.
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~DocumentOps() override {
        // The viewer goes first because it shows the kernel's root partition, and the kernel goes
        // before the global state it was created on.
        viewer.reset();
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // Returns the path in the wide form that the kernel takes. A failed write is reported without
    // ending the test, so the later opening fails as well.
    std::u16string Write(const char* name, const zor_testing::Model& model) {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        return Wide(path);
    }
    // Results below 64 count as opened. A failed ASSERT leaves this helper only; the calling test
    // goes on.
    void Open(const zor_testing::Model& model) {
        ASSERT_LT(kernel->Open(Write("model.zor", model).c_str(), nullptr), 64u);
    }
    // The coloured boxes drawn once, the red cube filling the window's middle.
    void OpenAndDrawBoxes() {
        zor_testing::Model model;
        model.colouredBoxes = true;
        Open(model);
        viewer = std::make_unique<KxTestOSMesaViewer>(kSize, kSize);
        viewer->AttachGraphics(0, viewer->GetGraphics());
        // The viewer draws the kernel's own partition, so the shapes it picks carry occurrences of
        // the opened document. The frame has to be painted before the tests pick in it.
        viewer->SetScene(kernel->GetRootPartition());
        viewer->LookUnlit({0, 0, 10.5}, 0.1);
        viewer->renderTraversal.frameBudget = 1000;
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    static std::u16string FileOf(const KxOpModel* model) {
        const std::u16string path = model->localPath.GetData() ? model->localPath.GetData() : u"";
        // Without a slash find_last_of gives npos, and adding one wraps to 0, so the whole text is
        // returned.
        return path.substr(path.find_last_of(u'/') + 1);
    }
    // A null node gives an empty text, so a pick that missed fails the comparison instead of
    // crashing the test.
    static std::u16string NameOf(const KxOaNode* node) {
        KxUString name;
        if (node) node->GetUserName(&name);
        return name.GetData() ? std::u16string(name.GetData()) : std::u16string();
    }

    // The order of these members matters: the plugins are built from the directory's path, so the
    // directory has to be constructed before them and destroyed after them.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<KxTestOSMesaViewer> viewer;
};

}  // namespace

TEST_F(DocumentOps, IndexTextsNameChildrenFromTheCurrentScene) {
    zor_testing::Model model;
    Open(model);
    KxOaPartition* scene = kernel->GetScene();
    ASSERT_NE(scene, nullptr);
    // The hierarchy is updated before any link is read, since the checks below compare link
    // pointers.
    kernel->UpdateSceneHierarchy();
    // In a document with one model the current scene is the model, so "a" has to give the scene's
    // first link.
    ASSERT_EQ(kernel->FindLinkByIndexPath(0, u"a"), scene->GetFirstLink());
    auto* group = static_cast<KxOaGroup*>(scene->Children()[0]);
    KxOaInstanceLink* fourth = kernel->FindLinkByIndexPath(0, u"0/3");
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->node, group->Children()[3]);
    EXPECT_EQ(fourth->parent->node, group);
    EXPECT_EQ(kernel->FindLinkByIndexPath(0, u"//0///3/"), fourth) << "empty parts are skipped";
    EXPECT_EQ(kernel->FindLinkByIndexPath(0, u""), scene->GetFirstLink());
    // Each text breaks one rule: an index out of range, a stray character, a sign, a space, a
    // value of exactly 2^32, an index below a node that has no child for it, and a number too long
    // for the type. "0a" shows that the letter counts only when it stands alone.
    for (const char16_t* bad : {u"0/99", u"1x", u"-1", u"+0", u"0/ 3", u"4294967296", u"0/3/0", u"x", u"0a",
                                u"99999999999999999999"}) {
        SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
        EXPECT_EQ(kernel->FindLinkByIndexPath(0, bad), nullptr);
    }
    // The text would be valid here; the model index alone is out of range.
    EXPECT_EQ(kernel->FindLinkByIndexPath(1, u"0"), nullptr);
    EXPECT_EQ(kernel->FindLinkByIndexPath(-1, u"0"), nullptr);
    EXPECT_EQ(kernel->FindLinkByIndexPath(0, nullptr), nullptr);

    // A million separators take linear time.
    std::u16string many(1000000, u'/');
    many += u"0";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kernel->FindLinkByIndexPath(0, many.c_str()), kernel->FindLinkByIndexPath(0, u"0"));
    // Half a million levels are asked of a shallow tree, so the walk has to give up at the first
    // missing child.
    std::u16string deep;
    for (int i = 0; i < 500000; ++i) deep += u"0/";
    EXPECT_EQ(kernel->FindLinkByIndexPath(0, deep.c_str()), nullptr);
    // The limit is generous for one pass over the texts. Rescanning the rest of the text at every
    // separator would take about 5 * 10^11 steps for the first one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Index paths name every occurrence and lead back to it: with one model from the scene's own
// children, with several starting with the model index; what belongs to no model has none.
TEST_F(DocumentOps, IndexPathsOfOccurrencesLeadBackToThem) {
    zor_testing::Model model;
    model.nodes = 6;
    // A shared node stands in several places, so the paths have to tell occurrences apart, not
    // just nodes.
    model.sharedNode = true;
    Open(model);
    kernel->UpdateSceneHierarchy();
    KxUString text;
    int32_t occurrences = 0;
    // The round trip is made for each occurrence: link to text, and text back to the identical
    // link.
    for (KxOaLinkIterator it(kernel->GetScene()->GetFirstLink()); it.current; it.Next(), ++occurrences) {
        const int32_t index = kernel->GetItemIndexPath(it.current, &text);
        SCOPED_TRACE(std::string(text.GetData(), text.GetData() + text.GetLength()));
        EXPECT_EQ(index, 0);
        EXPECT_EQ(kernel->FindLinkByIndexPath(index, text.GetData()), it.current);
    }
    // Keeps the loop above from passing because it visited nothing.
    EXPECT_GT(occurrences, 6);
    EXPECT_EQ(kernel->GetItemIndexPath(kernel->GetScene()->GetFirstLink(), &text), 0);
    EXPECT_EQ(std::u16string(text.GetData()), u"a");
    EXPECT_EQ(kernel->GetItemIndexPath(nullptr, &text), -1);
    // The text still held "a" from the call before, so this shows that a failure empties it.
    EXPECT_EQ(text.GetLength(), 0);
    // This link is an ancestor of the current scene, so the climb runs out of parents without
    // meeting it.
    EXPECT_EQ(kernel->GetItemIndexPath(kernel->GetRootPartition()->GetFirstLink(), &text), -1)
        << "above the current scene";
    EXPECT_EQ(text.GetLength(), 0);

    // The second half repeats the round trip with two models, where the scene becomes a container
    // and the first index names the model.
    KxOpAggregateModelDefinition definition;
    for (const char* name : {"first.zor", "second.zor"}) {
        auto* instance = new KxOpModelInstance;
        instance->SetMedia(Write(name, model).c_str());
        definition.AddModelInstance(instance);
    }
    ASSERT_LT(kernel->OpenAggregate(&definition, u"Aggregate", nullptr), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    kernel->UpdateSceneHierarchy();
    for (int32_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        KxOaInstanceLink* root = kernel->GetModelRootLink(m);
        ASSERT_NE(root, nullptr);
        // Both roots are written as "a", so the returned index is what tells them apart; it is
        // passed back to the lookup below.
        EXPECT_EQ(kernel->GetItemIndexPath(root, &text), m);
        EXPECT_EQ(std::u16string(text.GetData()), u"a");
        for (KxOaLinkIterator it(root); it.current; it.Next()) {
            ASSERT_EQ(kernel->GetItemIndexPath(it.current, &text), m);
            if (it.current != root) {
                EXPECT_EQ(text.GetData()[0], char16_t(u'0' + m)) << "the model index first";
            }
            EXPECT_EQ(kernel->FindLinkByIndexPath(m, text.GetData()), it.current);
        }
    }
    // The container has no model index in front of it and belongs to neither model.
    EXPECT_EQ(kernel->GetItemIndexPath(kernel->GetScene()->GetFirstLink(), &text), -1) << "the container";
}

// An aggregate's definition taken from the opened aggregate opens into the same placements: a
// model in metres, by the definition's units or by its file's own, under a world in millimetres
// holds its placement a thousand times in the document, and once in the definition.
TEST_F(DocumentOps, AnAggregatesDefinitionOpensIntoTheSamePlacements) {
    KxOpAggregateModelDefinition definition;
    definition.SetWorldUnits(KxOaUnit::eMillimetres);
    // A quarter turn about the third axis with a stretch of 2 along it, the other entries being
    // zero. The entries differ from one another, so a transposed or partly scaled matrix would
    // show.
    KxLAffine3f turned{};
    turned.linear.m[1] = 1.0;
    turned.linear.m[3] = -1.0;
    turned.linear.m[8] = 2.0;
    turned.translation = {5.0, 6.0, 7.0};
    const zor_testing::Model model;
    for (const char* name : {"metres.zor", "world.zor"}) {
        auto* instance = new KxOpModelInstance;
        instance->SetMedia(Write(name, model).c_str());
        // The count is still 0 for the first file alone, so one instance states its units and the
        // other leaves them to its file.
        if (definition.GetModelInstanceCount() == 0) instance->SetUnits(KxOaUnit::eMetres);
        instance->SetTransform(turned, 0);
        definition.AddModelInstance(instance);
    }
    ASSERT_LT(kernel->OpenAggregate(&definition, u"Aggregate", nullptr), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    // A turn entry of 1 becomes 1000 because the world is in millimetres and the model in metres;
    // both ways of giving the units must lead there.
    EXPECT_EQ(kernel->GetSceneSet()->models[0]->transform.m[1], 1000.0);
    EXPECT_EQ(kernel->GetSceneSet()->models[1]->transform.m[1], 1000.0);
    EXPECT_EQ(kernel->GetSceneSet()->models[1]->units, int32_t(KxOaUnit::eMetres));

    KxOpAggregateModelDefinition taken;
    // The answer is 1 and not 2, as neither model has been sorted.
    ASSERT_EQ(kernel->GetAggregateDefinition(&taken), 1);
    EXPECT_EQ(taken.GetWorldUnits(), int32_t(KxOaUnit::eMillimetres));
    ASSERT_EQ(taken.GetModelInstanceCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        KxLAffine3f placement;
        int32_t reverses = -1;
        taken.GetModelInstance(i)->GetTransform(&placement, &reverses);
        // The scale has to be taken out again, so the entries are compared with the matrix put in
        // and not with the thousandfold one in the document.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(placement.linear.m[k], turned.linear.m[k]);
        EXPECT_EQ(placement.translation.x, 5.0);
        EXPECT_EQ(placement.translation.z, 7.0);
    }
    // The overriding units have to survive as well, or the next opening would lack the factor for
    // this instance.
    EXPECT_EQ(taken.GetModelInstance(0)->GetUnits(), int32_t(KxOaUnit::eMetres));

    ASSERT_LT(kernel->OpenAggregate(&taken, u"Aggregate", nullptr), 64u);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    // A definition that still carried the scale would open at 1000 * 1000 = 1000000 here.
    EXPECT_EQ(kernel->GetSceneSet()->models[0]->transform.m[1], 1000.0);
    EXPECT_EQ(kernel->GetSceneSet()->models[0]->transform.m[8], 2000.0);
    EXPECT_EQ(kernel->GetSceneSet()->models[1]->transform.m[8], 2000.0);
}

// A JSON definition of two documents, one in millimetres, in a world in metres: the millimetre
// one is scaled down; the definition the document then writes opens the same placements in a new
// kernel; texts that do not read, or name a missing file, close the document.
TEST_F(DocumentOps, AggregatesComeFromJsonAndGoBackToIt) {
    zor_testing::Model metres;
    zor_testing::Model millimetres;
    millimetres.units = KxOaUnit::eMillimetres;
    const std::u16string first = Write("metres.zor", metres);
    const std::u16string second = Write("millimetres.zor", millimetres);
    // Builds the JSON of one instance; extra holds further members and starts with its own comma.
    // The path is narrowed character by character, which is enough for plain ASCII paths.
    auto instance = [](const std::u16string& media, const std::string& extra) {
        std::string narrow(media.begin(), media.end());
        return "{\"Type\":\"ModelInstance\",\"Version\":1,\"Media\":\"" + narrow + "\"" + extra + "}";
    };
    const std::string text =
        "{\"Type\":\"AggregateModelDefinition\",\"Version\":1,\"Models\":[" + instance(first, "") + "," +
        instance(second,
                 ",\"Transform\":{\"Type\":\"Transform3D\",\"Version\":1,\"Translation\":[4,5,6],"
                 "\"Rotation\":[0,0,90]}") +
        "],\"WorldUnits\":\"Meter\"}";
    EXPECT_EQ(kernel->ApplyAggregateJson(Wide(text).c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    const KxOpModel* scaled = kernel->GetSceneSet()->models[1];
    // A turn by 90 degrees moves the unit entries off the diagonal, and a millimetre is 0.001 of a
    // metre. The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(std::fabs(scaled->transform.m[1]), 0.001, 1e-12) << "the turn, scaled to metres";
    EXPECT_NEAR(scaled->transform.m[8], 0.001, 1e-12);
    // The file in metres needs no scaling in a world in metres.
    EXPECT_NEAR(kernel->GetSceneSet()->models[0]->transform.m[0], 1.0, 1e-12);

    KxUString written;
    ASSERT_TRUE(kernel->WriteAggregateJson(&written));
    // A second kernel starts without a document, so its placements can come from the written text
    // alone.
    auto other = std::make_unique<KxOpKernel>(nullptr);
    EXPECT_EQ(other->ApplyAggregateJson(written.GetData(), nullptr, nullptr), 1);
    ASSERT_EQ(other->GetModelCount(), 2);
    for (int32_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const KxOpModel* a = kernel->GetSceneSet()->models[m];
        const KxOpModel* b = other->GetSceneSet()->models[m];
        // Compared with a tolerance, because the placement has been through decimal text on the
        // way.
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(a->transform.m[k], b->transform.m[k], 1e-9) << k;
        EXPECT_NEAR(a->translation.x, b->translation.x, 1e-9);
        EXPECT_NEAR(a->translation.y, b->translation.y, 1e-9);
        EXPECT_NEAR(a->translation.z, b->translation.z, 1e-9);
    }
    other.reset();

    const std::string missing = "{\"Type\":\"AggregateModelDefinition\",\"Version\":1,\"Models\":[" +
                                instance(Wide(m_dir.File("missing.zor")), "") + "]}";
    for (const std::string& bad : {std::string(), std::string("{"), missing}) {
        SCOPED_TRACE(bad);
        // The document is closed and opened again in each turn, so every bad text meets an open
        // document that it has to close.
        ASSERT_EQ(kernel->ApplyAggregateJson(u"", nullptr, nullptr), 0);
        ASSERT_EQ(kernel->ApplyAggregateJson(Wide(text).c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(kernel->ApplyAggregateJson(Wide(bad).c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(kernel->GetModelCount(), 0);
        EXPECT_EQ(kernel->GetScene(), nullptr);
        // With no model left there is nothing to write; the text from the earlier call has to be
        // emptied too.
        EXPECT_FALSE(kernel->WriteAggregateJson(&written));
        EXPECT_EQ(written.GetLength(), 0);
    }
    EXPECT_EQ(kernel->ApplyAggregateJson(nullptr, nullptr, nullptr), 0);
}

TEST_F(DocumentOps, SortingOrdersTheModelsAndLeavesNoHistory) {
    zor_testing::Model model;
    // Both early exits are covered: no definition to fill, and a definition but no model.
    EXPECT_EQ(kernel->GetAggregateDefinition(nullptr), 0);
    KxOpAggregateModelDefinition definition;
    EXPECT_EQ(kernel->GetAggregateDefinition(&definition), 0) << "no model";
    const std::u16string b = Write("b.zor", model);
    const std::u16string a = Write("a.zor", model);
    // The files are opened in the reverse of their sorted order, so a sort that did nothing would
    // be noticed.
    ASSERT_LT(kernel->Open(b.c_str(), nullptr), 64u);
    ASSERT_EQ(kernel->AppendFile(a.c_str(), nullptr), 1);
    KxOpSceneRecord* record = kernel->GetSceneSet();
    ASSERT_EQ(record->models.GetLength(), 2);
    EXPECT_EQ(FileOf(record->models[0]), u"b.zor");
    // The same definition is filled before and after the sort; the result changes from 1 to 2 once
    // the models carry the sort flag.
    EXPECT_EQ(kernel->GetAggregateDefinition(&definition), 1);
    ASSERT_EQ(definition.GetModelInstanceCount(), 2);
    EXPECT_EQ(std::u16string(definition.GetModelInstance(0)->GetMedia()), b);

    kernel->SortModels();
    EXPECT_EQ(FileOf(record->models[0]), u"a.zor");
    EXPECT_EQ(FileOf(record->models[1]), u"b.zor");
    // Sorting discards both histories and adds no step of its own, so there is nothing to undo or
    // redo.
    EXPECT_EQ(kernel->GetUndoHistory()->GetSize(), 0u);
    EXPECT_EQ(kernel->GetRedoHistory()->GetSize(), 0u);
    // The sort has to show in the save state although it restores the plain modified flag to its
    // earlier value.
    EXPECT_TRUE(kernel->NeedsSave());
    EXPECT_TRUE(kernel->IsContentModified());
    EXPECT_TRUE(kernel->DocumentNeedsSaving());
    EXPECT_EQ(kernel->GetAggregateDefinition(&definition), 2);
    EXPECT_EQ(std::u16string(definition.GetModelInstance(0)->GetMedia()), a);
    // Both model partitions are below the container, in the sorted order.
    EXPECT_TRUE(kernel->IsStructuralNode(kernel->GetScene()));
    EXPECT_FALSE(kernel->IsStructuralNode(record->models[0]->GetPartition()));
}

TEST_F(DocumentOps, ResettingAClassTakesTheModelsElementAgainUnmodified) {
    zor_testing::Model model;
    Open(model);
    KxOpScene* source = kernel->GetModelSource(0);
    ASSERT_NE(source, nullptr);
    // Looks for the first class the model really supplies, so the test does not depend on a fixed
    // class index.
    int32_t index = -1;
    for (int32_t i = 0; i < source->GetElements()->GetLength() && index < 0; ++i)
        if ((*source->GetElements())[i]) index = i;
    ASSERT_GE(index, 0) << "the model brings an element";
    KxOpElement* before = kernel->GetElement(index);
    ASSERT_NE(before, nullptr);
    // The mark is set by hand so that the check below can tell a rebuilt element from one left as
    // it was.
    before->modified = true;
    EXPECT_TRUE(kernel->ResetElementClass(index));
    KxOpElement* after = kernel->GetElement(index);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->modified);
    EXPECT_FALSE(kernel->ResetElementClass(-1));
    // Only an edit lock of that class may rebuild it.
    kernel->ResetElementFromModels(index, nullptr);
    // The call without a registration has to return before the deletion, so the same element is
    // still in the table.
    EXPECT_EQ(kernel->GetElement(index), after);
}

TEST_F(DocumentOps, PicksNameTheNodesUnderTheWindowPixels) {
    OpenAndDrawBoxes();
    // The middle pixel lies on the red cube, 5, 5 on the background, and 175, 100 on the blue cube
    // to the right.
    KxOaNode* red = kernel->PickNodeAtPixel(viewer.get(), 100, 100, 1.0, 0, 0);
    EXPECT_EQ(NameOf(red), u"Red");
    EXPECT_EQ(kernel->PickNodeAtPixel(viewer.get(), 5, 5, 1.0, 0, 0), nullptr);
    EXPECT_EQ(NameOf(kernel->PickNodeAtPixel(viewer.get(), 175, 100, 1.0, 0, 0)), u"Blue");
    // The rectangle round the middle has to give the very node that the single pixel gave.
    EXPECT_EQ(kernel->PickNodeInRect(viewer.get(), 90, 90, 20, 20, 0, 0), red);
    EXPECT_EQ(kernel->PickNodeAtPixel(nullptr, 100, 100, 1.0, 0, 0), nullptr);
    KxLVec3f window;
    // The point lies straight ahead of the camera and therefore projects to the window's middle,
    // within half a pixel.
    ASSERT_TRUE(kernel->ProjectPoint(viewer.get(), {0, 0, 0.5}, &window, true, false));
    EXPECT_NEAR(window.x, 100.0, 0.5);
    EXPECT_NEAR(window.y, 100.0, 0.5);
}

TEST_F(DocumentOps, ARectangleAddsOccurrencesWholeOrInPart) {
    OpenAndDrawBoxes();
    // Both cubes' shapes made the red occurrence's: the rectangle round the red cube picks one of them.
    auto* redShape = dynamic_cast<KxOaCoreShape*>(viewer->PickAtPixel(100, 100, 1.0, false, nullptr, 0, 0));
    auto* blueShape = dynamic_cast<KxOaCoreShape*>(viewer->PickAtPixel(175, 100, 1.0, false, nullptr, 0, 0));
    ASSERT_NE(redShape, nullptr);
    ASSERT_NE(blueShape, nullptr);
    KxOaInstanceLink* red = redShape->link;
    KxOaInstanceLink* blue = blueShape->link;
    // The red occurrence now has two shapes in different places, so a small rectangle can hit it
    // in part.
    blueShape->SetLink(red);
    ASSERT_EQ(KxOaLinkAsGeometry(red)->shapes.GetLength(), 2);

    KxOpSelection some;
    // One shape hit is enough without the demand for whole occurrences.
    kernel->SelectInRect(viewer.get(), 80, 80, 40, 40, false, 0, &some);
    // The occurrence, or the group it alone fills, is added.
    ASSERT_EQ(some.GetCount(), 1);
    EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(some.GetPath(0), red));
    // The red occurrence alone fills its group, so the collapse puts the group in its place.
    EXPECT_EQ(some.GetPath(0)->node, red->parent->node);
    KxOpSelection whole;
    // The same rectangle adds nothing now, since it reaches one of the two shapes.
    kernel->SelectInRect(viewer.get(), 80, 80, 40, 40, true, 0, &whole);
    EXPECT_TRUE(whole.IsEmpty());
    // The extra pixel is added by the kernel, so 199 gives (0 + 199 + 1) / 200 = 1.0, exactly the
    // window's edge, and both shapes are hit.
    kernel->SelectInRect(viewer.get(), 0, 0, kSize - 1, kSize - 1, true, 0, &whole);
    ASSERT_EQ(whole.GetCount(), 1);
    EXPECT_EQ(whole.GetPath(0), some.GetPath(0));
    // Appending keeps what the selection held and adds nothing twice.
    kernel->SelectInRect(viewer.get(), 0, 0, kSize - 1, kSize - 1, false, 0, &whole);
    // The pick finds the same group once more, and the selection recognises the path it already
    // holds.
    EXPECT_EQ(whole.GetCount(), 1);
    // The shape is returned to its own occurrence before the viewer and the document are torn
    // down.
    blueShape->SetLink(blue);
}

TEST_F(DocumentOps, APropertyChangePublishedDuringItsOwnEventFiresAgain) {
    // Records the kind seen at each firing and publishes once more from inside the first one.
    // Doing so at every notice would keep the kernel's loop going for ever.
    struct Listener : KxOpStateWatcher {
        Listener(KxOpKernel* k) : KxOpStateWatcher(k, 0), kernel(k) {
            AddObjectWatch(k->GetUserPropertyEvent());
        }
        void Notify(uint32_t, int32_t) override {}
        void NotifyObject(void*, int32_t) override {
            kinds.push_back(kernel->GetUserPropertyEvent()->change.kind);
            if (kinds.size() == 1) {
                KxOpUserPropertyChange again;
                again.kind = 7;
                kernel->PublishProfileState(again);
            }
        }
        KxOpKernel* kernel;
        std::vector<int32_t> kinds;
    };
    Listener listener(kernel.get());
    KxOpUserPropertyChange change;
    change.categoryName = u"KxOaNode";
    change.kind = 5;
    kernel->PublishProfileState(change);
    // The second record has to arrive as a round of its own after the first, in this order and
    // exactly once.
    EXPECT_EQ(listener.kinds, (std::vector<int32_t>{5, 7}));
    // After publishing, the event's record is back at its defaults, with no pointer left to the
    // publisher's data.
    const KxOpUserPropertyChange& after = kernel->GetUserPropertyEvent()->change;
    EXPECT_EQ(after.kind, KxOpUserPropertyChange::eKindDocumentWide);
    EXPECT_EQ(after.object, nullptr);
    EXPECT_EQ(after.categoryName, nullptr);
    EXPECT_EQ(after.propertyUserName, nullptr);
}

// The document's viewers: a change of units scales an idle viewer's camera and leaves one in the
// middle of a navigation alone; the broadcasts reach every viewer or all but the primary; idle
// calls apply changed global options once and ask nothing of a finished frame.
TEST_F(DocumentOps, UnitsBroadcastsAndIdleReachTheViewers) {
    zor_testing::Model model;
    model.colouredBoxes = true;
    Open(model);
    using KernelViewer = KxTestOSMesaHost<KxOpKernelViewer>;
    auto primary = std::make_unique<KernelViewer>(kSize, kSize, kernel.get());
    primary->AttachGraphics(0, primary->GetGraphics());
    kernel->SetPrimaryViewer(primary.get());
    KxNvViewPoint start = primary->navigator->viewPoint;
    start.camera.position = {1.0, 2.0, 3.0};
    // The camera bit has to be set, because a change of units scales a camera only where the
    // viewpoint says it has one.
    start.mask |= KxNvViewPoint::eCamera;
    primary->navigator->SetViewPoint(start);

    // From metres to millimetres the factor is 1000, so 1 becomes 1000 and 3 becomes 3000.
    kernel->SetModelUnits(KxOaUnit::eMetres, KxOaUnit::eMillimetres);
    EXPECT_DOUBLE_EQ(primary->navigator->viewPoint.camera.position.x, 1000.0);
    EXPECT_DOUBLE_EQ(primary->navigator->viewPoint.camera.position.z, 3000.0);
    // The change back would give 1 again; an open edit has to keep the camera at 1000.
    primary->navigator->BeginEdit();
    kernel->SetModelUnits(KxOaUnit::eMillimetres, KxOaUnit::eMetres);
    EXPECT_DOUBLE_EQ(primary->navigator->viewPoint.camera.position.x, 1000.0) << "mid-navigation";
    primary->navigator->EndEdit(0);

    // Requests left by the steps before would spoil the counts, so the list is emptied first.
    primary->redrawRequests.clear();
    // The primary is the sole viewer, so leaving it out must leave no request at all.
    kernel->RedrawViewers(true, 2);
    EXPECT_TRUE(primary->redrawRequests.empty());
    kernel->RedrawViewers(false, 2);
    EXPECT_EQ(primary->redrawRequests, (std::vector<uint32_t>{2}));
    kernel->SetViewersAnimating(true);
    EXPECT_EQ(primary->redrawOnChange, 1);
    kernel->SetViewersAnimating(false);
    EXPECT_EQ(primary->redrawOnChange, 0);

    kernel_testing::NoticeLog notices;
    kernel_testing::RecordingWatcher watcher("options", &notices, kernel.get(), KxOpChangeFlags::eOptions);
    // This first call takes up option changes counted earlier; the log is then emptied, so that
    // just the change made below is measured.
    kernel->Idle();
    notices.clear();
    {
        // The lock is confined to this block, because Idle takes the global option lock itself
        // when it reads the counter.
        KxUOptionGlobalLock lock;
        KxUOptionSet::GetGlobalSet()->CountChange();
    }
    kernel->Idle();
    kernel->Idle();
    EXPECT_EQ(notices.size(), 1u) << "one change, one application";
    // With the watch off, a further counted change must add no notice.
    kernel->SetOptionWatch(false);
    {
        KxUOptionGlobalLock lock;
        KxUOptionSet::GetGlobalSet()->CountChange();
    }
    kernel->Idle();
    EXPECT_EQ(notices.size(), 1u);

    // A frame is drawn to its end first, so the idle call has no pending pass to report.
    primary->renderTraversal.frameBudget = 1000;
    primary->RequestRedraw(2);
    primary->Paint(0);
    primary->redrawRequests.clear();
    EXPECT_EQ(kernel->Idle(), 0);
    EXPECT_TRUE(primary->redrawRequests.empty()) << "a finished frame is not drawn again";
    // The viewer is a local and dies before the fixture's kernel, so the kernel has to let go of
    // it here.
    kernel->SetPrimaryViewer(nullptr);
}

}  // namespace kernel_document_ops_test
