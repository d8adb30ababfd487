// Hyperlink overrides on a document of our writer opened by the extended kernel: node A carries
// two links of its own, node B none. The element's operations, the kernel's commands, the
// property plug-in and the watcher, and the engine's hyperlink tool over the document's viewer.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/global_props.h"
#include "kernel/kernel_events.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/data.h"
#include "runtime/resource.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/url_attribute.h"
#include "selection/property_node.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/hyperlink_tool.h"
#include "tools/hyperlinks_override_element.h"
#include "tools/hyperlinks_property_plugin.h"

namespace hyperlinks_document_test {

namespace {

using Links = KxOpHyperlinksOverrideElement;
using zor_plugin_testing::Wide;
using Viewer = KxTestOSMesaHost<KxOpKernelViewerEx>;

// The entries' names in order.
std::vector<std::u16string> Names(const KxOaURLEntryVector* entries) {
    // A null list and an empty one both give an empty result. Tests that must tell a hiding
    // override from no links at all therefore look at the pointer from GetLinks.
    std::vector<std::u16string> out;
    if (!entries) return out;
    for (int32_t i = 0; i < entries->GetLength(); ++i) {
        const char16_t* name = entries->GetAt(i)->GetName();
        out.emplace_back(name ? name : u"");
    }
    return out;
}

// Builds an entry with a name, an address made from it, no category and one point, and hands it to
// the list. The point is there so that a saved and reopened document can be checked for it.
void AddEntry(KxOaURLEntryVector* entries, const std::u16string& name) {
    auto* entry = new KxOaURLEntry;
    entry->SetName(name.c_str());
    const std::u16string url = u"https://example.com/" + name;
    entry->SetURL(url.c_str());
    entry->SetDefaultCategory(nullptr);
    entry->AddPoint({1, 2, 3});
    entries->PushBack(entry);
}

// Records the property changes the document publishes.
class ChangeRecorder : public KxOpStateWatcher {
public:
    // The base attaches the watch to the kernel, and the property event is then added as the one
    // object of interest.
    explicit ChangeRecorder(KxOpKernel* kernel) : KxOpStateWatcher(kernel, 0), m_kernel(kernel) {
        AddObjectWatch(kernel->GetUserPropertyEvent());
    }
    // General change notices are ignored; the records come from the property event alone.
    void Notify(uint32_t, int32_t) override {}
    void NotifyObject(void* object, int32_t) override {
        if (object != m_kernel->GetUserPropertyEvent()) return;
        const KxOpUserPropertyChange& change = m_kernel->GetUserPropertyEvent()->change;
        // The event holds just its current change, so the values are copied out during the notice,
        // with a null category name stored as an empty string.
        records.push_back({change.object, change.kind,
                           change.categoryName ? std::u16string(change.categoryName) : std::u16string()});
    }

    // The object is the path a change belongs to, or null when it concerns the whole document, as
    // a reset does.
    struct Record {
        void* object;
        int32_t kind;
        std::u16string category;
    };
    std::vector<Record> records;

private:
    KxOpKernel* m_kernel;
};

// Writes a three-node document, opens it and keeps the links of its first two nodes in a and b.
// Helpers then read overrides, build entry lists and reopen the saved document, after which a and
// b are looked up again.
class HyperlinksDocument : public ::testing::Test {
protected:
    HyperlinksDocument() : m_plugins(m_dir.Path()) {
        // The components come up before the kernel object that uses them, and the destructor takes
        // them down in the opposite order.
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    }
    ~HyperlinksDocument() override {
        // The kernel lets go of the viewer before the viewer is destroyed, and the viewer goes
        // before the kernel it was built on.
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    void SetUp() override {
        zor_testing::Model model;
        model.nodes = 3;
        // Runs on the scene before it is written: the first child of the first group, which
        // becomes Node 0, gets the two links, and the other nodes get none.
        const auto giveLinks = [](KxOpSceneZav& scene) {
            auto* group = static_cast<KxOaGroup*>(scene.GetPartition()->Children()[0]);
            auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
            links->AddEntry(u"Manual", u"https://example.com/manual", nullptr);
            links->AddEntry(u"Sheet", u"https://example.com/sheet", nullptr);
            group->Children()[0]->AddAttribute(links);
        };
        m_path = m_dir.File("links.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(m_path, model, {}, nullptr, 0, giveLinks));
        Open(m_path);
    }

    void Open(const std::string& path) {
        // Results below 64 are taken as an opened document.
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        // Opening replaces the scene, so link pointers from the document before must not be used
        // any longer; both are found again by name.
        a = LinkNamed(u"Node 0");
        b = LinkNamed(u"Node 1");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }
    // The same kernel opens the file it has just saved, so what tests read afterwards comes from
    // the file and not from the edits in memory.
    void SaveAndReopen() {
        const std::string saved = m_dir.File("saved.zor");
        ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
        Open(saved);
    }
    // Goes along the links under the scene root and returns the first whose node has this user
    // name, or null. Links without a node and nodes without a name are passed over.
    KxOaInstanceLink* LinkNamed(const std::u16string& name) {
        for (KxOaLinkIterator it(kernel->GetCurrentSceneRoot()->GetFirstLink()); it.current; it.Next()) {
            KxUString text;
            if (it.current->node) it.current->node->GetUserName(&text);
            if (text.GetData() && name == text.GetData()) return it.current;
        }
        return nullptr;
    }
    // Null as long as the document has no override element, which tests use to see that an
    // operation created nothing.
    Links* Element() { return Links::Find(kernel.get()); }
    // With fallBack a node without an override gives its own links from the file; without it the
    // override alone counts.
    std::vector<std::u16string> LinksOf(KxOaInstanceLink* link, bool fallBack = true) {
        return Names(Links::GetLinks(kernel.get(), link, fallBack));
    }
    KxUPtrVector<KxOaInstanceLink> Both() {
        KxUPtrVector<KxOaInstanceLink> paths;
        paths.PushBack(a);
        paths.PushBack(b);
        return paths;
    }
    static std::unique_ptr<KxOaURLEntryVector> Entries(std::initializer_list<const char16_t*> names) {
        auto entries = std::make_unique<KxOaURLEntryVector>();
        for (const char16_t* name : names) AddEntry(entries.get(), name);
        return entries;
    }

    // The order of these members matters: the plug-ins are constructed with the path of the
    // directory, so the directory has to exist first.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::string m_path;
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<Viewer> viewer;
    KxOaInstanceLink* a = nullptr;
    KxOaInstanceLink* b = nullptr;
};

// What SetUp gives node A, seen whenever no override hides or replaces it.
const std::vector<std::u16string> kStored = {u"Manual", u"Sheet"};

TEST_F(HyperlinksDocument, OverridesHideReplaceUndoAndTravelWithTheDocument) {
    EXPECT_EQ(LinksOf(a), kStored);
    // Null rather than an empty list: B has neither an override nor links of its own.
    EXPECT_EQ(Links::GetLinks(kernel.get(), b, true), nullptr);
    Links::ClearLinks(kernel.get(), b);
    EXPECT_EQ(Element(), nullptr) << "a node without links of its own needs no override";
    // A null path is ignored by both operations and does not create the element either.
    Links::SetLinks(kernel.get(), nullptr, *Entries({u"Nowhere"}));
    Links::ClearLinks(kernel.get(), nullptr);
    EXPECT_EQ(Element(), nullptr);

    // A has links in the file, so clearing them has to leave an empty override behind; just
    // removing an entry would bring the file's links back.
    Links::ClearLinks(kernel.get(), a);
    const KxOaURLEntryVector* hidden = Links::GetLinks(kernel.get(), a, true);
    ASSERT_NE(hidden, nullptr) << "an empty override, not the node's own list";
    EXPECT_EQ(hidden->GetLength(), 0);

    Links::SetLinks(kernel.get(), b, *Entries({u"Valve"}));
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Valve"});
    // Undo takes back the latest step, the links of B, and Redo puts them in again.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(LinksOf(b).empty());
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Valve"});

    SaveAndReopen();
    ASSERT_NE(Element(), nullptr);
    // The pointer is fetched anew, as the one from before belonged to the closed document. The
    // empty override has to survive saving, or A's own links would show again.
    hidden = Links::GetLinks(kernel.get(), a, true);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->GetLength(), 0);
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Valve"});
    // Without the fallback the stored links of A must not appear.
    EXPECT_EQ(LinksOf(a, false), std::vector<std::u16string>{});
    const KxOaURLEntryVector* valve = Links::GetLinks(kernel.get(), b, false);
    ASSERT_NE(valve, nullptr);
    ASSERT_NE(valve->GetAt(0)->GetPoints(), nullptr);
    EXPECT_EQ(valve->GetAt(0)->GetPoints()->size(), 1u);

    // Reverting before any change does nothing; after one, the file's list is back.
    Links::RevertLinks(kernel.get(), b);
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Valve"});
    // Both nodes are changed but B alone is reverted, so A has to keep its new list. B goes back
    // to Valve, the override in the file, and not to having no links.
    Links::SetLinks(kernel.get(), b, *Entries({u"Pump", u"Motor"}));
    Links::SetLinks(kernel.get(), a, *Entries({u"Door"}));
    ASSERT_TRUE(Element()->modified);
    Links::RevertLinks(kernel.get(), b);
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Valve"});
    EXPECT_EQ(LinksOf(a), std::vector<std::u16string>{u"Door"});
}

TEST_F(HyperlinksDocument, ResetEmptiesTheElementAndALongStoredListReadsWhole) {
    // This document was written without overrides, so the element exists in memory alone and Reset
    // has nothing to read back.
    Links::SetLinks(kernel.get(), b, *Entries({u"Valve"}));
    ASSERT_NE(Element(), nullptr);
    EXPECT_EQ(Links::Reset(kernel.get()), 1);
    // Two outcomes are accepted: no element at all, or one that is empty and unmodified.
    EXPECT_TRUE(Element() == nullptr || Element()->GetDict().GetLinkValues().Count() == 0);
    EXPECT_TRUE(Element() == nullptr || !Element()->modified);
    EXPECT_TRUE(LinksOf(b).empty());
    EXPECT_EQ(LinksOf(a), kStored);

    KxOaURLEntryVector many;
    // The names repeat from L0 to L9, since the length of the list is what is checked; 250 entries
    // show that a long list is not cut off on reading.
    for (int32_t i = 0; i < 250; ++i) AddEntry(&many, u"L" + std::u16string(1, char16_t(u'0' + i % 10)));
    Links::SetLinks(kernel.get(), a, many);
    SaveAndReopen();
    const KxOaURLEntryVector* read = Links::GetLinks(kernel.get(), a, false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetLength(), 250);
    // Now the element is in the file, so Reset reads it back with its 250 entries instead of
    // leaving the document without overrides, and the fresh element counts as unmodified.
    EXPECT_EQ(Links::Reset(kernel.get()), 1);
    ASSERT_NE(Element(), nullptr) << "the file's element is made again";
    EXPECT_FALSE(Element()->modified);
    ASSERT_NE(Links::GetLinks(kernel.get(), a, false), nullptr);
    EXPECT_EQ(Links::GetLinks(kernel.get(), a, false)->GetLength(), 250);
}

TEST_F(HyperlinksDocument, KernelCommandsOnASelectionAreOneStepEachAndResetToTheFile) {
    // One command covers a selection of two paths and gives both the same list.
    kernel->SetHyperlinks(Both(), *Entries({u"Pipe"}));
    EXPECT_EQ(LinksOf(a), std::vector<std::u16string>{u"Pipe"});
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Pipe"});
    kernel->SetHyperlinks(Both(), *Entries({u"Flange"}));
    // A single Undo has to bring both nodes back from Flange to Pipe; with one step for each path,
    // one of them would still show Flange.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(LinksOf(a), std::vector<std::u16string>{u"Pipe"}) << "both paths undo as one step";
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Pipe"});

    kernel->ClearHyperlinks(Both());
    ASSERT_NE(Element(), nullptr);
    // The two nodes differ after the same command: A needs an empty list to hide its own links,
    // while B has none to hide and so loses its entry altogether.
    EXPECT_NE(Element()->FindList(a), nullptr);
    EXPECT_EQ(Element()->FindList(a)->entries.GetLength(), 0);
    EXPECT_EQ(Element()->FindList(b), nullptr);
    // The output starts with an entry in it, so the length of 0 below proves that the call empties
    // the list rather than adding to it.
    std::unique_ptr<KxOaURLEntryVector> stale = Entries({u"Stale"});
    KxOaURLEntryVector& out = *stale;
    // True with an empty list means that an override hides the links; false, as for B, means there
    // is nothing to show.
    EXPECT_TRUE(kernel->GetHyperlinks(a, &out));
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_FALSE(kernel->GetHyperlinks(b, &out));

    kernel->SetHyperlinks(Both(), *Entries({u"Stored"}));
    SaveAndReopen();
    kernel->SetHyperlinks(Both(), *Entries({u"Changed"}));
    // Reset goes back to the override stored in the file, Stored, and not past it to the links
    // Manual and Sheet of node A.
    kernel->ResetHyperlinks(Both());
    EXPECT_EQ(LinksOf(a), std::vector<std::u16string>{u"Stored"});
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Stored"});
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(LinksOf(a), std::vector<std::u16string>{u"Changed"}) << "the reset of both is one step";
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Changed"});

    kernel->ClearHyperlinks(Both());
    // An empty selection stands for the whole document: both nodes return to the file's state
    // though neither is named.
    kernel->ResetHyperlinks(KxUPtrVector<KxOaInstanceLink>());
    EXPECT_EQ(LinksOf(a), std::vector<std::u16string>{u"Stored"});
    EXPECT_EQ(LinksOf(b), std::vector<std::u16string>{u"Stored"});
    EXPECT_TRUE(kernel->GetHyperlinks(b, &out));
    EXPECT_EQ(Names(&out), std::vector<std::u16string>{u"Stored"});
}

TEST_F(HyperlinksDocument, ThePluginShowsTheOverrideAndTheWatcherPublishesEachChange) {
    // Attached before the plug-in exists, so the silence of the first two changes is really
    // observed.
    ChangeRecorder recorder(kernel.get());
    Links::SetLinks(kernel.get(), a, *Entries({u"First"}));
    Links::SetLinks(kernel.get(), b, *Entries({u"Second"}));
    EXPECT_TRUE(recorder.records.empty()) << "nothing while the plug-in does not exist";

    // From here on changes to the overrides are published, and the plug-in can be reached through
    // Get.
    KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
    ASSERT_NE(KxOpHyperlinksPropertyPlugin::Get(), nullptr);
    KxOpHyperlinksPropertyPlugin* plugin = KxOpHyperlinksPropertyPlugin::Get();
    EXPECT_EQ(plugin->GetKind(), 11);
    EXPECT_EQ(plugin->GetCapabilities(), 0x100001Au);
    EXPECT_TRUE(KxOpHyperlinksPropertyPlugin::HasOverride(a, kernel.get()));
    // Node 2 has neither links in the file nor an override, which makes it the negative case.
    KxOaInstanceLink* c = LinkNamed(u"Node 2");
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(KxOpHyperlinksPropertyPlugin::HasOverride(c, kernel.get()));

    // A: the attribute's category shows the override's entries; C has no category of links.
    KxOpPropertyNode node(kernel.get(), a, 0);
    node.SetItem(a, 0);
    // An index of at least 1 is a category that was found; a smaller one means there is none.
    const int32_t category = node.FindCategoryByInternalName("KxOaExURLAttribute", false);
    ASSERT_GE(category, 1);
    KxOaPropertyVector scratch;
    const KxOaPropertyVector* list = node.GetCategoryPropertyList(category, &scratch);
    ASSERT_NE(list, nullptr);
    // An entry gives a name, an address and a category, in that order, so one entry needs at least
    // three properties.
    ASSERT_GE(list->GetLength(), 3);
    EXPECT_STREQ(list->GetAt(0)->GetInternalName(), "KxOaURLAttributeName");
    EXPECT_EQ(std::u16string(list->GetAt(0)->Value().GetWString()), u"First");
    EXPECT_STREQ(list->GetAt(1)->GetInternalName(), "KxOaURLAttributeURL");
    EXPECT_STREQ(list->GetAt(2)->GetInternalName(), "KxOaURLAttributeCategory");
    node.SetItem(c, 0);
    EXPECT_LT(node.FindCategoryByInternalName("KxOaExURLAttribute", false), 1);
    // The first value of the links' category of a node, the plug-in's own one when `orPlugin`.
    const auto firstName = [&](KxOaInstanceLink* link, bool orPlugin) -> std::u16string {
        node.SetItem(link, 0);
        const int32_t index = orPlugin ? node.FindCategoryOrPluginByInternalName("KxOaExURLAttribute", false)
                                       : node.FindCategoryByInternalName("KxOaExURLAttribute", false);
        const KxOaPropertyVector* values =
            index >= 1 ? node.GetCategoryPropertyList(index, &scratch) : nullptr;
        if (!values || values->GetLength() < 1) return u"(no category)";
        const char16_t* name = values->GetAt(0)->Value().GetWString();
        return name ? name : u"";
    };
    // B has no attribute: the plug-in's own category carries the override.
    EXPECT_EQ(firstName(b, true), u"Second");
    // Without an override A's category shows its own links.
    Links::Reset(kernel.get());
    recorder.records.clear();
    EXPECT_EQ(firstName(a, false), u"Manual");

    // The element exists from here on: each change is one record of its kind.
    Links::SetLinks(kernel.get(), c, *Entries({u"Make"}));
    recorder.records.clear();
    Links::SetLinks(kernel.get(), a, *Entries({u"New"}));
    Links::SetLinks(kernel.get(), a, *Entries({u"Replaced"}));
    Links::ClearLinks(kernel.get(), c);
    ASSERT_EQ(Links::Reset(kernel.get()), 1);
    // Collects the kinds actually seen, so a wrong number of records can be understood from the
    // failure message.
    std::ostringstream seen;
    for (const ChangeRecorder::Record& record : recorder.records)
        seen << " (" << record.kind << (record.object ? ", path" : "") << ")";
    // This has to stop the test, because the loop below reads four records by index.
    ASSERT_EQ(recorder.records.size(), 4u) << seen.str();
    // A first override for A gives 2, replacing it 1, clearing the one of C 0, and the reset 3.
    // The reset concerns no single path, so its object is null.
    const int32_t kinds[4] = {2, 1, 0, 3};
    void* objects[4] = {a, a, c, nullptr};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.records[i].kind, kinds[i]);
        EXPECT_EQ(recorder.records[i].object, objects[i]);
        EXPECT_EQ(recorder.records[i].category, u"KxOaExURLAttribute");
    }
}

// The engine's hyperlink tool, attached as the window layer attaches it.
class HyperlinkTool : public HyperlinksDocument {
protected:
    void SetUp() override {
        // The document is opened before the tool exists, so the tool has not seen that load.
        HyperlinksDocument::SetUp();
        viewer = std::make_unique<Viewer>(32, 32, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        tool = std::make_unique<KxOpHyperlinkTool>(kernel.get());
        // The tool's constructor leaves its watch detached, so without this step no notice would
        // reach it.
        tool->Attach(kernel.get(), 0);
        // Both edit events are needed: the tool counts begins up and ends down, and with one of
        // them missing the nesting would not come back to 0.
        tool->AddObjectWatch(kernel->GetBeginEditEvent());
        tool->AddObjectWatch(kernel->GetEndEditEvent());
        tool->AddObjectWatch(kernel->GetLoadFileEvent());
        tool->AddElementClassWatch(Links::GetClass());
        KxOpGlobalProps::SetHyperlinksEnabled(true);
    }
    // The tool's destructor removes it from the kernel's lists, so it has to run while the kernel
    // is still alive.
    void TearDown() override { tool.reset(); }
    // Tests the bit rather than the whole value, so requests that carry further flags are counted
    // too.
    int32_t RedrawsOfKind2() {
        int32_t count = 0;
        for (uint32_t flags : viewer->redrawRequests) count += (flags & 2) ? 1 : 0;
        return count;
    }
    // Preparing a test leaves requests and perhaps a dirty mark behind; clearing them makes the
    // counts that follow belong to the step under test.
    void Forget() {
        viewer->redrawRequests.clear();
        viewer->pendingRedraw = 0;
        tool->ClearDirty();
    }

    std::unique_ptr<KxOpHyperlinkTool> tool;
};

TEST_F(HyperlinkTool, NestedEditsRedrawOnceAtTheOutermostEnd) {
    Forget();
    kernel->BeginEdit(u"Outer");
    kernel->BeginEdit(u"Inner");
    // The change comes two levels deep, where the tool must neither mark itself nor redraw.
    Links::SetLinks(kernel.get(), b, *Entries({u"Valve"}));
    kernel->EndEdit();
    // The inner end lowers the count from 2 to 1, which is still inside the outer edit.
    EXPECT_EQ(RedrawsOfKind2(), 0);
    EXPECT_EQ(tool->GetEditCount(), 1);
    kernel->EndEdit();
    EXPECT_EQ(tool->GetEditCount(), 0);
    // Exactly one request although a list changed and several events were sent: the outer end
    // brings the count to 0 and triggers the redraw.
    EXPECT_EQ(RedrawsOfKind2(), 1);
    EXPECT_NE(viewer->pendingRedraw & 2, 0u);
    EXPECT_TRUE(tool->IsDirty());
}

TEST_F(HyperlinkTool, InvalidateRedrawsWhenEnabledOrForcedAndSetEnabledRedraws) {
    KxOpGlobalProps::SetHyperlinksEnabled(false);
    Forget();
    // Switched off and not forced, the call sets the mark but asks for no redraw.
    tool->Invalidate(false);
    EXPECT_TRUE(tool->IsDirty());
    EXPECT_EQ(RedrawsOfKind2(), 0);
    // Forcing skips the check of the option, so a redraw follows although hyperlinks are still
    // off.
    tool->Invalidate(true);
    EXPECT_EQ(RedrawsOfKind2(), 1);
    Forget();
    // Given a tool, the setter also marks it and redraws the views itself, so no separate
    // Invalidate is needed.
    KxOpHyperlinkTool::SetEnabled(tool.get(), true);
    EXPECT_TRUE(KxOpGlobalProps::GetHyperlinksEnabled());
    EXPECT_TRUE(tool->IsDirty());
    EXPECT_EQ(RedrawsOfKind2(), 1);
    Forget();
    // The same unforced call as at the start now redraws, since the option is on.
    tool->Invalidate(false);
    EXPECT_EQ(RedrawsOfKind2(), 1);
}

TEST_F(HyperlinkTool, ALoadedFileLetsTheCategoriesBeCollectedAgain) {
    kernel->BindDocumentOptionSets();
    // Collects the categories of the first document, which uses up the one collection allowed
    // until a reset.
    KxOpGlobalProps::RefreshCategories(kernel.get());
    zor_testing::Model model;
    model.nodes = 1;
    const auto lateLinks = [](KxOpSceneZav& scene) {
        auto* group = static_cast<KxOaGroup*>(scene.GetPartition()->Children()[0]);
        auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
        // The reference is held across AddEntry and given back right after it, so the name stays
        // valid while the entry takes it.
        KxUName* late = KxUName::Create(nullptr, "LateCategory", nullptr);
        late->AddRef();
        links->AddEntry(u"Late", u"https://example.com/late", late);
        KxUName::Release(late);
        group->Children()[0]->AddAttribute(links);
    };
    const std::string second = m_dir.File("late.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(second, model, {}, nullptr, 0, lateLinks));
    // The kernel is called directly because the fixture's Open also demands a Node 1, and this
    // document has a single node.
    ASSERT_LT(kernel->Open(Wide(second).c_str(), nullptr), 64u);
    KxUName* late = KxUName::Create(nullptr, "LateCategory", nullptr);
    late->AddRef();
    // Loading alone does not collect the new category; it merely allows the next refresh to do so.
    EXPECT_FALSE(KxOpGlobalProps::HasCategory(late));
    // Collected once per loaded document: the load reached the tool, which allowed it again.
    KxOpGlobalProps::RefreshCategories(kernel.get());
    EXPECT_TRUE(KxOpGlobalProps::HasCategory(late));
    KxUName::Release(late);
}

}  // namespace

}  // namespace hyperlinks_document_test
