/*
 * Starts and stops the kernel module with googletest and checks what each call leaves behind in
 * the program's global registries: running components, element classes, options, texts and the
 * default partition kind. Every test runs on one fixture that brings up the resource and option
 * systems first, since the module's Init and its texts depend on them. The small helpers turn
 * those registries into plain values, a position, a name or a text, which the tests compare. Init
 * and Term are counted, so each test must pair them. The last test goes further and opens a
 * written document through a kernel and an off-screen viewer.
 */
#include "kernel/kernel_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zoc_cache.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/kernel_viewer.h"
#include "kernel/lights_element.h"
#include "kernel/next_comment_id_element.h"
#include "kernel/view_settings.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "selection/find.h"
#include "selection/find_cache.h"
#include "selection/find_spec_element.h"
#include "selection/selection_element.h"
#include "testing/osmesa_viewer.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "tools/render_setting_element.h"
#include "tools/tone_mapping_element.h"
#include "viewer/navigator.h"
#include "views/saved_items_element.h"
#include "views/texture_space_element.h"

namespace kernel_module_test {

namespace {

// Nothing in the tests defines this option, so its presence shows that the module has started and
// its absence that the last Term has run.
constexpr const char* kTryFastMergeVav = "general.kernel.try_fast_merge_vav";
// The tests define this one themselves before Init, which reads it to choose the default partition
// kind.
constexpr const char* kUseStaticHierarchy = "model.performance.load.use_static_hierarchy";

// A missing text becomes a marker string, because building a std::u16string from a null pointer is
// undefined and a marker reads well in a failed comparison.
std::u16string Text(const char* key) {
    const char16_t* text = KxUResource::LookUp(key, nullptr);
    return text ? std::u16string(text) : u"<absent>";
}

// An unregistered class and a class without a user name both give the same marker, so a test that
// must tell them apart also has to look at FindIndex.
std::u16string UserName(const char* elementClass) {
    const KxOpElementClass* record = KxOpElementClass::Get(KxOpElementClass::FindIndex(elementClass));
    return record && record->userName ? std::u16string(record->userName) : u"<none>";
}

// Where a component stands in the list of running components; -1 when it is not running.
int32_t PositionOf(const char* name) {
    // Counts nodes from the head of the list, so with components A, B and C the result for C is 2.
    // The tests read a smaller position as an earlier start.
    int32_t position = 0;
    for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next, ++position)
        if (KxUComponent::HasName(c, name)) return position;
    return -1;
}

// Members are built before the constructor body and destroyed after the destructor body, so the
// runtime scope surrounds the Init and Term calls made here.
class KxOpKernelModuleTest : public ::testing::Test {
protected:
    KxOpKernelModuleTest() {
        KxUResource::Init();
        KxUOption::Init();
    }
    // Ends the two systems in the reverse of the order in which the constructor started them.
    ~KxOpKernelModuleTest() override {
        KxUOption::Term();
        KxUResource::Term();
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
};

}  // namespace

// Follows the count through 1, 2, 1 and 0: the first Init does the work, the middle calls only
// count, and the Term that reaches 0 takes everything down.
TEST_F(KxOpKernelModuleTest, ASecondInitOnlyCountsAndTheLastTermUndoesEverything) {
    KxOpKernelModule::RegisterDefaultTexts();
    // The default partition kind is global and Init changes it, so it is remembered here and put
    // back at the end for the tests that follow.
    const uint32_t kindBefore = KxOaPartition::GetDefaultKind();
    KxOpKernel::Init();
    EXPECT_EQ(KxOpKernel::IsInitialised(), 1);
    // These counts are only required to be above 0, since a component may be started by more than
    // one other component and then stand higher than 1.
    EXPECT_GT(KxOpPluginRegistry::IsInitialised(), 0);
    EXPECT_GT(KxOpZocCache::IsInitialised(), 0);
    EXPECT_GT(KxOpFindCacheElement::IsInitialised(), 0);
    EXPECT_GT(KxOpSelectionElement::IsInitialised(), 0);
    EXPECT_GT(KxOpSavedItemsElement::IsInitialised(), 0);
    ASSERT_NE(KxOpNextCommentIdElement::GetClass(), nullptr);
    // Positions are taken once, after Init, and compared as a chain. A name that is not running
    // gives -1, which is why the chains also demand that their first member is at least 0.
    const int32_t db = PositionOf("KxOpDB");
    const int32_t cache = PositionOf("KxOpZOCache");
    const int32_t findCache = PositionOf("KxOpFindCache");
    const int32_t find = PositionOf("KxOpFind");
    const int32_t findSpec = PositionOf("KxOpFindSpecElement");
    const int32_t selection = PositionOf("KxOpSelectionElement");
    // The file information starts the saved-items elements it is made of on its way.
    const int32_t fileInfo = PositionOf("KxOpFileInfoElement");
    const int32_t database = PositionOf("KxOpFileDatabaseElement");
    const int32_t comments = PositionOf("KxOpCommentElement");
    const int32_t lights = PositionOf("KxOpLightsElement");
    // "KxOpDB" starts the find cache on its way, so the comment element comes after it.
    EXPECT_TRUE(db >= 0 && db < cache && cache < comments) << db << " " << cache << " " << comments;
    EXPECT_TRUE(db >= 0 && db < findCache && db < comments && comments < fileInfo && findCache < fileInfo &&
                fileInfo < database && database < selection && selection < lights)
        << db << " " << comments << " " << findCache << " " << fileInfo << " " << database << " " << selection
        << " " << lights;
    // The find cache starts the search module it needs; the find-spec element follows the
    // selection elements.
    EXPECT_TRUE(findCache >= 0 && findCache < find && find < fileInfo) << findCache << " " << find;
    EXPECT_TRUE(selection < findSpec && findSpec < lights) << selection << " " << findSpec << " " << lights;
    EXPECT_NE(KxOpElementClass::FindIndex("KxOpFindSpecElement"), -1);

    // The view-setting classes start after the file database and before the selection.
    const int32_t currentView = PositionOf("KxOpCurrentViewElement");
    const int32_t background = PositionOf("KxOpBackgroundElement");
    const int32_t homeView = PositionOf("KxOpHomeViewElement");
    EXPECT_TRUE(database < currentView && currentView < background && background < selection &&
                selection < homeView)
        << database << " " << currentView << " " << background << " " << selection << " " << homeView;

    // The shipped texts expected as class names. Several classes may share one text, as the
    // background, headlight, culling and speed classes do, so a name does not identify a class.
    const struct {
        const char* elementClass;
        const char16_t* name;
    } names[] = {
        {"KxOpNextCommentIdElement", u"注释"},   {"KxOpSelectionElement", u"选择"},
        {"KxOpCurrentViewElement", u"当前视图"}, {"KxOpSectionViewElement", u"缩略"},
        {"KxOpPlanViewElement", u"缩略"},        {"KxOpCurrentAnimationElement", u"动画"},
        {"KxOpSavedViewsElement", u"视点"},      {"KxOpBackgroundElement", u"场景"},
        {"KxOpHeadlightElement", u"场景"},       {"KxOpCullingElement", u"场景"},
        {"KxOpSpeedElement", u"场景"},           {"KxOpSelectionSetsElement", u"选取集"},
        {"KxOpHomeViewElement", u"主视图"},
    };
    for (const auto& entry : names) EXPECT_EQ(UserName(entry.elementClass), entry.name) << entry.elementClass;
    // Init must cope with a class that is not registered: it gets no name, and naming must not
    // create a record for it.
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpNodeOverridesElement"), -1) << "not registered: skipped";
    bool merge = false;
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalBool(kTryFastMergeVav, &merge));
    EXPECT_TRUE(merge);

    // Plants a name that differs from the shipped one. If the second Init ran the naming step
    // again, it would overwrite it and the check below would fail.
    KxOpElementClass::SetUserName(KxOpNextCommentIdElement::GetClass()->index, u"renamed");
    KxOpKernel::Init();
    EXPECT_EQ(KxOpKernel::IsInitialised(), 2);
    EXPECT_EQ(UserName("KxOpNextCommentIdElement"), u"renamed") << "the names are set once";
    // Takes the count from 2 to 1, so the option must still be defined afterwards.
    KxOpKernel::Term();
    EXPECT_EQ(KxOpKernel::IsInitialised(), 1);
    EXPECT_TRUE(KxUOptionSet::TryGetGlobalBool(kTryFastMergeVav, &merge));

    // This Term reaches 0. From here on each check looks for something Init created and expects it
    // to be gone.
    KxOpKernel::Term();
    EXPECT_EQ(KxOpKernel::IsInitialised(), 0);
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalBool(kTryFastMergeVav, &merge));
    // Asks for the untyped value too, so that an option left behind under another type would also
    // be noticed.
    KxUData value;
    EXPECT_FALSE(KxUOptionSet::GetGlobalValue(kTryFastMergeVav, &value));
    EXPECT_EQ(KxOpPluginRegistry::IsInitialised(), 0);
    EXPECT_EQ(KxOpZocCache::IsInitialised(), 0);
    EXPECT_FALSE(KxUOptionSet::TryGetGlobalBool("model.bid.caching.read_enable", &merge));
    EXPECT_EQ(KxOpFindCacheElement::IsInitialised(), 0);
    EXPECT_EQ(KxOpFind::IsInitialised(), 0);
    EXPECT_EQ(KxOpFindSpecElement::IsInitialised(), 0);
    EXPECT_EQ(KxOpSelectionElement::IsInitialised(), 0);
    EXPECT_EQ(KxOpSavedItemsElement::IsInitialised(), 0);
    EXPECT_EQ(KxOpNextCommentIdElement::GetClass(), nullptr);
    for (const char* elementClass : {"KxOpLightsElement", "KxOpCommentElement", "KxOpCurrentViewElement",
                                     "KxOpBackgroundElement", "KxOpSavedViewsElement", "KxOpHomeViewElement"})
        EXPECT_EQ(KxOpElementClass::FindIndex(elementClass), -1) << elementClass;
    EXPECT_EQ(KxOpCurrentViewElement::GetDefaultView(), nullptr);
    // Restores the global kind saved before Init.
    KxOaPartition::SetDefaultKind(kindBefore);
}

// Where the step stands in the module's list; -1 when it is not there.
int32_t PlaceOf(const KxOpKernelModuleStep* steps, int32_t count, KxOpKernelModuleStep step) {
    // Compares function addresses, so a step is found only if the list holds that very static
    // function. The first match counts.
    for (int32_t i = 0; i < count; ++i)
        if (steps[i] == step) return i;
    return -1;
}

// Checks the order twice: in the module's declared step lists, without starting anything, and then
// in the list of components that are really running.
TEST_F(KxOpKernelModuleTest, TheRenderingElementsStartAfterTheLightsAndStopBeforeThem) {
    int32_t count = 0;
    const KxOpKernelModuleStep* start = KxOpKernelModule::GetStartOrder(&count);
    const int32_t lights = PlaceOf(start, count, KxOpLightsElement::Init);
    const int32_t tone = PlaceOf(start, count, KxOpToneMappingElement::Register);
    const int32_t texture = PlaceOf(start, count, KxOpTextureSpaceElement::Init);
    const int32_t render = PlaceOf(start, count, KxOpRenderSettingElement::Register);
    // Demands direct neighbours: with the lights at place 20, the others must be at 21, 22 and 23.
    // A step put between them breaks this test.
    EXPECT_TRUE(lights >= 0 && tone == lights + 1 && texture == tone + 1 && render == texture + 1)
        << lights << " " << tone << " " << texture << " " << render;
    const KxOpKernelModuleStep* stop = KxOpKernelModule::GetStopOrder(&count);
    const int32_t renderStop = PlaceOf(stop, count, KxOpRenderSettingElement::Unregister);
    const int32_t textureStop = PlaceOf(stop, count, KxOpTextureSpaceElement::Term);
    const int32_t toneStop = PlaceOf(stop, count, KxOpToneMappingElement::Unregister);
    const int32_t lightsStop = PlaceOf(stop, count, KxOpLightsElement::Term);
    // The stop list must hold the same four in exactly the opposite order, again without a gap.
    EXPECT_TRUE(renderStop >= 0 && textureStop == renderStop + 1 && toneStop == textureStop + 1 &&
                lightsStop == toneStop + 1)
        << renderStop << " " << textureStop << " " << toneStop << " " << lightsStop;

    KxOpKernel::Init();
    const int32_t lightsRunning = PositionOf("KxOpLightsElement");
    const int32_t toneRunning = PositionOf("KxOpToneMappingElement");
    const int32_t textureRunning = PositionOf("KxOpTextureSpaceElement");
    const int32_t renderRunning = PositionOf("KxOpRenderSettingElement");
    // Only the order is checked here, not adjacency, because an Init may start further components
    // on its way and these would stand in between.
    EXPECT_TRUE(lightsRunning >= 0 && lightsRunning < toneRunning && toneRunning < textureRunning &&
                textureRunning < renderRunning)
        << lightsRunning << " " << toneRunning << " " << textureRunning << " " << renderRunning;
    for (const char* elementClass :
         {"KxOpToneMappingElement", "KxOpTextureSpaceElement", "KxOpRenderSettingElement"})
        EXPECT_NE(KxOpElementClass::FindIndex(elementClass), -1) << elementClass;
    KxOpKernel::Term();
    for (const char* name :
         {"KxOpToneMappingElement", "KxOpTextureSpaceElement", "KxOpRenderSettingElement"}) {
        EXPECT_EQ(PositionOf(name), -1) << name;
        EXPECT_EQ(KxOpElementClass::FindIndex(name), -1) << name;
    }
    EXPECT_EQ(KxOpTextureSpaceProtocol::Get(), nullptr);
}

// Covers the three states of the option that Init can meet: on, off and undefined. On gives kind
// 1, the other two give kind 2.
TEST_F(KxOpKernelModuleTest, TheStaticHierarchyOptionFixesTheKindOfNewPartitions) {
    const uint32_t kindBefore = KxOaPartition::GetDefaultKind();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Ending the module ends the kernel option groups, which take this option with them.
        KxUOptionSet::DefineGlobalBool(kUseStaticHierarchy, false, 8, 1, nullptr, nullptr);
        // The call runs for both values, but its result only decides when the option is turned on.
        // For false, which is already the default, the assertion holds whatever is returned.
        ASSERT_TRUE(KxUOptionSet::SetGlobalBool(kUseStaticHierarchy, on) || !on);
        KxOpKernel::Init();
        EXPECT_EQ(KxOaPartition::GetDefaultKind(), on ? 1u : 2u);
        KxOpKernel::Term();
    }
    // Makes sure that the next Init finds no such option at all, rather than one that is off.
    KxUOptionSet::RemoveGlobalOption(kUseStaticHierarchy);
    KxOpKernel::Init();
    EXPECT_EQ(KxOaPartition::GetDefaultKind(), 2u) << "an undefined option reads as off";
    KxOpKernel::Term();
    KxOaPartition::SetDefaultKind(kindBefore);
}

// The table is read before the defaults are registered. That order matters, because registering
// leaves alone a key that already has a text.
TEST_F(KxOpKernelModuleTest, TheShippedTextsGiveWayToATranslatedTable) {
    const std::string path = m_dir.File("kernel.name");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the table is read.
    std::ofstream(path, std::ios::binary) << "kxopkernel_res_3=Cannot open %ls.\n"
                                             "kxopkernel_res_48=Comments\n";
    // Widens the path unit by unit, which is right as long as the temporary path is plain ASCII.
    std::u16string widePath(path.begin(), path.end());
    ASSERT_TRUE(KxUResource::ReadNameTable(widePath.c_str(), nullptr, nullptr));
    KxOpKernelModule::RegisterDefaultTexts();

    int32_t count = 0;
    const KxUResourceDefaultText* texts = KxOpKernelModule::GetDefaultTexts(&count);
    ASSERT_GT(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = texts[i].number;
        SCOPED_TRACE(n);
        EXPECT_GE(n, 2);
        EXPECT_LE(n, 57);
        const std::string key = "kxopkernel_res_" + std::to_string(n);
        // Leaves out the two numbers the table translates and the one with a placeholder, all of
        // which are checked separately below.
        if (n == 3 || n == 48 || n == 22) continue;
        EXPECT_EQ(Text(key.c_str()), std::u16string(texts[i].text));
    }
    EXPECT_EQ(Text("kxopkernel_res_3"), u"Cannot open %ls.");
    EXPECT_EQ(Text("kxopkernel_res_4"),
              u"{无法打开 %ls，因为内容已损坏或其当前不可用。建议重新打开模型以避免数据丢失。}");
    EXPECT_EQ(Text("kxopkernel_res_47"), u"错误代码: %d");
    // The numbers from 2 to 57 have gaps: a number without a shipped text has no entry, not an
    // empty one.
    EXPECT_EQ(Text("kxopkernel_res_10"), u"<absent>");
    EXPECT_EQ(Text("kxopkernel_untitled"), u"无标题");
    // The same texts can be reached by component name and number, as a plug-in asks for them.
    EXPECT_EQ(std::u16string(KxOpPluginGetResourceText("kxopkernel", 9)),
              u"更新操作已被取消。将只显示部分结果。");

    // The placeholder stays visible while its key has no text. It is filled in at look-up, so
    // setting the key afterwards changes the result without registering anything again.
    EXPECT_EQ(Text("kxopkernel_res_22"), u"转换为 ${nativefile} 原生的格式");
    KxUResource::SetText("nativefile", u"ZOR");
    EXPECT_EQ(Text("kxopkernel_res_22"), u"转换为 ZOR 原生的格式");

    KxOpKernel::Init();
    EXPECT_EQ(UserName("KxOpNextCommentIdElement"), u"Comments") << "the translation names the class";
    KxOpKernel::Term();
}

// The module's start-up is all a program needs for a document to open at the view it was saved
// with, whether the view's viewer came before the document or after it.
TEST_F(KxOpKernelModuleTest, ADocumentOpensAtTheViewItWasSavedWith) {
    using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    // Open picks a plug-in for the file, so the built-in ones have to exist before the first
    // document is opened.
    KxOpPluginRegistry::CreateBuiltInPlugins();
    // The model keeps a pointer to this viewpoint, so it must live until the file is written. It
    // is also the value that the loaded views are compared with.
    const KxNvViewPoint stored = zor_testing::ColouredBoxesViewpoint();
    zor_testing::Model model;
    model.colouredBoxes = true;
    model.viewpoint = &stored;
    const std::string path = m_dir.File("boxes.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
    // Compares exactly, without a tolerance: the camera has to come through writing and loading
    // unchanged.
    const auto samePlace = [&](const KxNvCamera& camera) {
        const KxNvCamera& want = stored.camera;
        return camera.position.x == want.position.x && camera.position.y == want.position.y &&
               camera.position.z == want.position.z && camera.rotation.x == want.rotation.x &&
               camera.rotation.y == want.rotation.y && camera.rotation.z == want.rotation.z &&
               camera.rotation.w == want.rotation.w && camera.height == want.height;
    };
    for (const bool viewerFirst : {true, false}) {
        SCOPED_TRACE(viewerFirst);
        // Declared before the viewer, which is given the kernel's address, so that the viewer is
        // destroyed first.
        KxOpKernel kernel(nullptr);
        std::unique_ptr<Viewer> viewer;
        const auto attach = [&] {
            viewer = std::make_unique<Viewer>(64, 64, &kernel);
            kernel.SetPrimaryViewer(viewer.get());
        };
        if (viewerFirst) attach();
        // A result below 64 has none of the higher bits set, for example not the missing-sheet
        // code 64 that LoadDocument adds.
        EXPECT_LT(kernel.Open(zor_plugin_testing::Wide(path).c_str(), nullptr), 64u);
        if (!viewerFirst) attach();
        const KxOpElementClass* currentClass = KxOpCurrentViewElement::GetClass();
        ASSERT_NE(currentClass, nullptr);
        const auto* current =
            static_cast<const KxOpCurrentViewElement*>(kernel.GetElement(currentClass->index));
        ASSERT_NE(current, nullptr);
        // The saved view must arrive in two places: the document's current-view element and the
        // navigator of the attached viewer.
        EXPECT_TRUE(samePlace(current->GetView().GetViewPoint().camera));
        EXPECT_TRUE(samePlace(viewer->navigator->viewPoint.camera));
        EXPECT_EQ(viewer->navigator->viewPoint.lighting, stored.lighting);
        // Detaches the viewer before it is destroyed, so that the kernel does not keep a pointer
        // to it.
        kernel.SetPrimaryViewer(nullptr);
        viewer.reset();
    }
    KxOpKernel::Term();
}

}  // namespace kernel_module_test
