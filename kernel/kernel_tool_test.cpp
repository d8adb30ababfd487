/*
 * Checks how a tool document keeps its current tool and gizmo mode in elements, writes them to
 * streams of several versions, and caches records of them. The fixture builds a document over an
 * empty scene whose current view element exists but which holds no tool element yet. Tests change
 * state through the document's setters, or through Store, which edits the element directly under a
 * lock, and then read it back through the getters, the viewpoint and a notice log. Several tests
 * build on the state left by their own earlier steps, so the order of those steps matters.
 */
#include "kernel/kernel_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/element_context.h"
#include "kernel/element_record.h"
#include "kernel/element_stream_testing.h"
#include "kernel/kernel_testing.h"
#include "kernel/kernel_tool_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "viewer/viewpoint.h"

namespace kernel_tool_test {

namespace {

using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;

// A watcher that also records the changes of the element classes it watches.
class ClassWatcher : public RecordingWatcher {
public:
    using RecordingWatcher::RecordingWatcher;
    // Keeps the class before the base handles the notice, so a test can compare the classes in the
    // order they arrived, repeats included.
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override {
        classNotices.push_back(elementClass);
        RecordingWatcher::NotifyElementClass(elementClass, flags, channel);
    }
    std::vector<KxOpElementClass*> classNotices;
};

// Null and empty strings both come out empty. A test that must tell them apart looks at GetData
// itself, as the damaged record test does.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

// GoogleTest builds a new fixture for each test, so every test starts with its own document and no
// tool or gizmo carried over.
class KernelTool : public ::testing::Test {
protected:
    KxOpTestToolKernel* Kernel() { return m_scope.kernel.get(); }
    KxNvViewPoint* Viewpoint() { return Kernel()->GetCurrentViewpoint(); }
    // Null until a tool element has been stored, so a test has to set or store a tool before it
    // reads through the result.
    KxOpToolElement* ToolElement() {
        return static_cast<KxOpToolElement*>(Kernel()->GetElement(KxOpToolElement::GetClass()->index));
    }
    // Stores the element's state through a lock, as a load would.
    template <typename Element, typename Fill>
    void Store(Fill fill) {
        // The lock is a local that outlives the call to fill, because the element for edit is
        // fetched with the lock's registration and must be changed while that still holds.
        KxOpElementClass* record = Element::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, Kernel(), 0, nullptr);
        fill(static_cast<Element*>(Kernel()->GetElementForEdit(record->index, lock.GetRegistration())));
    }

    // Its destructor drops the document before it ends the element classes. A test may drop the
    // document earlier, since resetting the empty pointer again does nothing.
    KxOpToolKernelScope m_scope;
};

}  // namespace

TEST_F(KernelTool, ClassesRegisterWithTheirFlagsAndKind) {
    const KxOpElementClass* tool = KxOpToolElement::GetClass();
    const KxOpElementClass* gizmo = KxOpGizmoElement::GetClass();
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(gizmo, nullptr);
    EXPECT_STREQ(tool->name, "KxOpToolElement");
    EXPECT_EQ(tool->flags, 275);
    EXPECT_EQ(tool->notifyKind, 3);
    EXPECT_EQ(tool->notifyBit, 0u);
    EXPECT_STREQ(gizmo->name, "KxOpGizmoElement");
    EXPECT_EQ(gizmo->flags, 3);
    EXPECT_EQ(gizmo->notifyKind, 3);
    // With neither element stored, the document answers with its defaults: tool 1, gizmo mode -1
    // and no tool name.
    EXPECT_EQ(Kernel()->GetCurrentTool(), 1);
    EXPECT_EQ(Kernel()->GetGizmoMode(), -1);
    EXPECT_EQ(Kernel()->GetToolName(), nullptr);
}

TEST_F(KernelTool, ToolRecordsTakeTheFormOfTheirVersion) {
    // Each row gives what is written, the number found first in the stream, and what is read back.
    // Tool 602 becomes 0 at version 118 and is read as -1, but survives at 119, while tool 5
    // passes unchanged at 118. Tool 700 becomes 0 and loses its name at 407, and keeps both at
    // 408. The name given with tool 1 does not come back even at 449.
    const struct {
        int32_t tool;
        const char16_t* name;
        int32_t version;
        int32_t stored;
        int32_t readBack;
        const char16_t* nameBack;
    } cases[] = {
        {602, nullptr, 118, 0, -1, nullptr},      {602, nullptr, 119, 602, 602, nullptr},
        {-1, nullptr, 118, 0, -1, nullptr},       {-1, nullptr, 449, -1, -1, nullptr},
        {5, nullptr, 118, 5, 5, nullptr},         {700, u"Probe", 407, 0, 0, nullptr},
        {700, u"Probe", 408, 700, 700, u"Probe"}, {1, u"ignored", 449, 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tool) + " at " + std::to_string(c.version));
        KxOpToolElement element;
        element.tool = c.tool;
        element.name.Assign(c.name);
        KxUStreamBuffer buffer;
        ASSERT_EQ(KxOpTestWriteElement(element, c.version, &buffer), 0);
        {
            // A second write gives the raw look its own buffer, so the one read into an element
            // below is still untouched.
            KxUStreamBuffer copy;
            ASSERT_EQ(KxOpTestWriteElement(element, c.version, &copy), 0);
            KxUReadStream raw(&copy);
            ASSERT_TRUE(raw.Begin(false, false));
            EXPECT_EQ(raw.ReadInt32(), c.stored);
            raw.End(false);
        }
        KxOpToolElement read;
        // The old name shows that reading replaces it even when the record brings none.
        read.name.Assign(u"stale");
        ASSERT_EQ(KxOpTestReadElement(read, c.version, &buffer), 0);
        EXPECT_EQ(read.tool, c.readBack);
        EXPECT_EQ(Text(read.name), c.nameBack ? std::u16string(c.nameBack) : std::u16string());
    }
}

// The tool number comes first in the record, so the longest cut, one byte short of the whole,
// still holds all of 700. The read must fail even then and leave -1 and a null name, so that no
// half-read tool stays behind.
TEST_F(KernelTool, ADamagedToolRecordLeavesNoToolAndNoName) {
    KxOpToolElement element;
    element.tool = 700;
    element.name.Assign(u"a long tool name");
    KxUStreamBuffer whole;
    ASSERT_EQ(KxOpTestWriteElement(element, 449, &whole), 0);
    const std::vector<uint8_t> bytes(whole.GetData(), whole.GetData() + whole.GetLength());
    for (size_t cut : {size_t(0), size_t(2), size_t(6), bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer part;
        part.SetBuffer(bytes.data(), cut, 1);
        KxOpToolElement read;
        EXPECT_NE(KxOpTestReadElement(read, 449, &part), 0);
        EXPECT_EQ(read.tool, -1);
        EXPECT_EQ(read.name.GetData(), nullptr);
    }
}

TEST_F(KernelTool, ALoadedToolElementOfOldFormGivesTheToolOfTheViewpoint) {
    // The viewpoint's 604 differs from the 602 written below, so the answer shows which of the two
    // was used.
    Viewpoint()->mask |= KxNvViewPoint::eTool;
    Viewpoint()->tool = 604;
    Store<KxOpToolElement>([](KxOpToolElement* e) {
        // At version 118 tool 602 is stored as 0 and read as -1, which leaves the choice to the
        // viewpoint.
        KxOpToolElement old;
        old.tool = 602;
        KxUStreamBuffer buffer;
        KxOpTestWriteElement(old, 118, &buffer);
        KxOpTestReadElement(*e, 118, &buffer);
    });
    EXPECT_EQ(ToolElement()->tool, -1);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 604);
    // Now neither the element (-1) nor the viewpoint (0) names a tool, and the default 1 is the
    // answer.
    Viewpoint()->tool = 0;
    Store<KxOpToolElement>([](KxOpToolElement* e) { e->tool = -1; });
    EXPECT_EQ(Kernel()->GetCurrentTool(), 1);
    Store<KxOpToolElement>([](KxOpToolElement* e) {
        e->tool = 700;
        e->name.Assign(u"");
    });
    EXPECT_EQ(Kernel()->GetCurrentTool(), 0) << "a named tool without its name is no tool";
}

TEST_F(KernelTool, SettingAToolStoresItAndRecordsTheViewToolOnceAnnounced) {
    NoticeLog log;
    RecordingWatcher views("views", &log, Kernel(), KxOpChangeFlags::eCurrentView);
    // Tool 700 needs a name. With an empty or a null one the call is dropped before an element is
    // made or a watcher hears of it.
    Kernel()->SetCurrentTool(700, u"", nullptr);
    Kernel()->SetCurrentTool(700, nullptr, nullptr);
    EXPECT_EQ(Kernel()->GetElement(KxOpToolElement::GetClass()->index), nullptr) << "nothing happened";
    EXPECT_TRUE(log.empty());

    Kernel()->SetCurrentTool(650, nullptr, nullptr);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 650);
    EXPECT_EQ(ToolElement()->tool, 650);
    EXPECT_TRUE(Viewpoint()->Has(KxNvViewPoint::eTool));
    // 650 is a tool the viewpoint cannot hold, so it marks its tool field as set and records 0,
    // while the element keeps the real number.
    EXPECT_EQ(Viewpoint()->tool, 0);
    EXPECT_EQ(log.size(), 1u) << kernel_testing::Describe(log);
    log.clear();

    RecordingWatcher tools("tools", &log, Kernel(), 0);
    Kernel()->SetCurrentTool(605, nullptr, &tools);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 605);
    EXPECT_EQ(Viewpoint()->tool, 605);
    EXPECT_EQ(log.size(), 1u) << kernel_testing::Describe(log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].who, "views");
    log.clear();
    // The same tool again is no change; a tool the viewpoint already records is not announced.
    Kernel()->SetCurrentTool(605, nullptr, nullptr);
    EXPECT_TRUE(log.empty());
    // Tool 300 would also be recorded as 0. Writing 0 here first means the viewpoint has nothing
    // to change, so the view watcher stays silent although the current tool becomes 300.
    Viewpoint()->tool = 0;
    Kernel()->SetCurrentTool(300, nullptr, nullptr);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 300);
    EXPECT_TRUE(log.empty()) << kernel_testing::Describe(log);

    Kernel()->SetCurrentTool(700, u"Probe", nullptr);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 700);
    EXPECT_EQ(std::u16string(Kernel()->GetToolName()), u"Probe");
    // The number stays 700, but another name is still a change and must be stored.
    Kernel()->SetCurrentTool(700, u"Other", nullptr);
    EXPECT_EQ(std::u16string(Kernel()->GetToolName()), u"Other");
}

// Each call is an undo step of its own, so one Undo goes from 605 back to 603 and not to the state
// before both.
TEST_F(KernelTool, UndoBringsThePreviousToolBack) {
    Kernel()->SetCurrentTool(603, nullptr, nullptr);
    Kernel()->SetCurrentTool(605, nullptr, nullptr);
    ASSERT_EQ(Kernel()->GetCurrentTool(), 605);
    ASSERT_TRUE(Kernel()->Undo());
    EXPECT_EQ(Kernel()->GetCurrentTool(), 603);
    ASSERT_TRUE(Kernel()->Redo());
    EXPECT_EQ(Kernel()->GetCurrentTool(), 605);
}

TEST_F(KernelTool, TheGizmoModeFollowsItsElement) {
    Kernel()->SetGizmoMode(4, nullptr);
    EXPECT_EQ(Kernel()->GetGizmoMode(), 4);
    NoticeLog log;
    RecordingWatcher watcher("w", &log, Kernel(), 0);
    Kernel()->SetGizmoMode(7, &watcher);
    EXPECT_EQ(Kernel()->GetGizmoMode(), 7);
    ASSERT_TRUE(Kernel()->Undo());
    EXPECT_EQ(Kernel()->GetGizmoMode(), 4);
    {
        // Deleting the element needs a lock on its class, as editing does. Without the element the
        // mode falls back to -1.
        KxOpElementClass* record = KxOpGizmoElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, Kernel(), 0, nullptr);
        Kernel()->DeleteElement(record->index, lock.GetRegistration());
    }
    EXPECT_EQ(Kernel()->GetGizmoMode(), -1);
}

// Follows the number of cached records: two after both are fetched, one after a tool change, two
// after a new fetch, none after the document change, and one once the kept record is applied.
TEST_F(KernelTool, RecordsAreCachedUntilTheirClassOrTheDocumentChanges) {
    Kernel()->SetCurrentTool(603, nullptr, nullptr);
    Kernel()->SetGizmoMode(2, nullptr);
    const int32_t toolIndex = KxOpToolElement::GetClass()->index;
    const int32_t gizmoIndex = KxOpGizmoElement::GetClass()->index;
    KxOpElementRecord* tool = Kernel()->GetElementRecord(toolIndex);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(Kernel()->GetElementRecord(toolIndex), tool);
    EXPECT_EQ(Kernel()->GetElementRecord(-1), nullptr);
    // Fetched to put a second record in the cache, which shows below that a tool change leaves it
    // there.
    KxOpElementRecord* gizmo = Kernel()->GetElementRecord(gizmoIndex);
    EXPECT_EQ(Kernel()->GetCachedRecordCount(), 2);

    // Applying the cached record changes nothing and tells nobody.
    NoticeLog log;
    ClassWatcher all("all", &log, Kernel(), 0xffffffff);
    all.AddElementClassWatch(KxOpToolElement::GetClass());
    EXPECT_GT(Kernel()->ApplyElementRecord(tool, nullptr, 0), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(all.classNotices.empty());

    // A change of the tool class drops the tool's record alone.
    Kernel()->SetCurrentTool(605, nullptr, nullptr);
    EXPECT_EQ(Kernel()->GetCachedRecordCount(), 1);
    KxOpElementRecord* fresh = Kernel()->GetElementRecord(toolIndex);
    // The test's own reference keeps the record usable after the document change empties the
    // cache. The Release at the end of the test pairs with it.
    fresh->AddRef();
    EXPECT_EQ(Kernel()->GetCachedRecordCount(), 2);
    KxOpStateRegistration* reset = Kernel()->LockDocument(KxOpChangeFlags::eContent3, true);
    ASSERT_NE(reset, nullptr);
    Kernel()->FireChange(reset, KxOpChangeFlags::eContent3);
    Kernel()->Release(reset);
    EXPECT_EQ(Kernel()->GetCachedRecordCount(), 0);
    (void)gizmo;

    // A record no longer cached is applied under a lock, which its class's watchers hear, and
    // cached again.
    all.classNotices.clear();
    // The result alone does not tell the two ways of applying apart, as it is positive for a
    // cached record too. The single class notice checked below does.
    EXPECT_GT(Kernel()->ApplyElementRecord(fresh, nullptr, 0), 0);
    EXPECT_EQ(Kernel()->GetCachedRecordCount(), 1);
    EXPECT_EQ(Kernel()->GetElementRecord(toolIndex), fresh);
    EXPECT_EQ(all.classNotices, (std::vector<KxOpElementClass*>{KxOpToolElement::GetClass()}));
    fresh->Release();
}

TEST_F(KernelTool, NoRecordWithoutACurrentScene) {
    Kernel()->SetCurrentPartition(nullptr);
    // The index belongs to a registered class, so the null is not the answer to a bad index that
    // -1 gets in the cache test.
    EXPECT_EQ(Kernel()->GetElementRecord(KxOpToolElement::GetClass()->index), nullptr);
}

TEST_F(KernelTool, OwnedWatchersAndPageOutsGoWithTheDocument) {
    // Whether it was still registered is noted as it goes.
    struct Counted : KxUPageOut {
        explicit Counted(int* gone) : gone(gone) {}
        // One deletion after unregistering adds 1, a deletion while still registered adds 100, and
        // a second deletion would add again. A total of exactly 1 therefore proves both the count
        // and the order.
        ~Counted() override { *gone += KxUPageOut::IsRegistered(this) ? 100 : 1; }
        int32_t PageOut(int32_t, int32_t, int32_t, int32_t, KxUPageOutProgress*) override { return 1; }
        int* gone;
    };
    int gone = 0;
    // Allocated with a bare new because the document takes ownership below, so the test must not
    // delete it.
    auto* pageOut = new Counted(&gone);
    KxUPageOut::Register(pageOut);
    Kernel()->AddOwnedPageOut(pageOut);
    NoticeLog log;
    Kernel()->AddOwnedWatcher(new RecordingWatcher("owned", &log, Kernel(), 0x100));
    // Dropped here and not left to the fixture, because the owned objects hold pointers to gone
    // and log, which end with the test body.
    m_scope.kernel.reset();
    EXPECT_EQ(gone, 1) << "deleted once, unregistered first";
}

}  // namespace kernel_tool_test
