/*
 * Checks the kernel's event objects by firing them and comparing what recording watchers wrote to
 * a shared log. A test attaches a watcher to an event object, fires that event directly or through
 * a kernel method, then compares the log or the event's fields. The events belong to the fixture's
 * kernel, and the test framework builds a new fixture for each test, so paths and viewers set in
 * one do not reach the next. The last test uses a second holder to make a firing fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel_testing.h"

namespace kernel_events_test {

using kernel_testing::KernelFixture;
using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;

namespace {

class KxOpKernelEvents : public ::testing::Test, public KernelFixture {};

TEST_F(KxOpKernelEvents, EveryEventCarriesItsNameAndIsADistinctObject) {
    KxOpKernel& k = *kernel;
    // Both viewer events carry the same name, so the name check cannot tell them apart; the firing
    // check in the loop below does.
    const std::vector<std::pair<KxOpStateEvent*, const char*>> events = {
        {k.GetCurrentFilenameChangedEvent(), "KxOpCurrentFilenameChangedEvent"},
        {k.GetLoadFileEvent(), "KxOpKernelLoadFile"},
        {k.GetUnLoadingFileEvent(), "KxOpUnLoadingFileEvent"},
        {k.GetAppendFileEvent(), "KxOpKernelAppendFile"},
        {k.GetSceneLoadedEvent(), "KxOpSceneLoadedEvent"},
        {k.GetPublishEvent(), "KxOpKernelPublish"},
        {k.GetSaveCommonEvent(), "KxOpSaveCommonEvent"},
        {k.GetPreDeleteContentsEvent(), "KxOpPreDeleteContentsEvent"},
        {k.GetUserPropertyEvent(), "KxOpUserPropertyEvent"},
        {k.GetIdleEvent(), "KxOpIdleEvent"},
        {k.GetUpdateFilesEvent(), "KxOpUpdateFilesEvent"},
        {k.GetModelUnitsChangedEvent(), "KxOpModelUnitsChangedEvent"},
        {k.GetActiveSheetEvent(), "KxOpActiveSheetEvent"},
        {k.GetDynamicSelectEvent(), "KxOpDynamicSelectEvent"},
        {k.GetBeginEditEvent(), "KxOpBeginEditEvent"},
        {k.GetEndEditEvent(), "KxOpEndEditEvent"},
        {k.GetApplicationCloseEvent(), "KxOpApplicationCloseEvent"},
        {k.GetViewerAttachedEvent(), "KxOpViewerEvent"},
        {k.GetViewerDetachedEvent(), "KxOpViewerEvent"},
        {k.GetFileDatabaseUnloadingEvent(), "KxOpFileDatabaseElementUnloading"},
        {k.GetFileDatabaseLoadedEvent(), "KxOpFileDatabaseElementLoaded"},
    };
    // With 21 events in the table, a round fires the 20 others and expects an empty log, then
    // fires the watched one and expects exactly one entry.
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_STREQ(events[i].first->GetName(), events[i].second) << i;
        // The log and watcher live for one round, so nothing recorded for the previous event can
        // count for this one.
        NoticeLog log;
        RecordingWatcher watcher("w", &log, kernel.get(), 0);
        watcher.AddObjectWatch(events[i].first);
        for (size_t j = 0; j < events.size(); ++j) {
            if (j != i) {
                EXPECT_TRUE(events[j].first->Fire(kernel.get()));
            }
        }
        EXPECT_TRUE(log.empty()) << "only its own firing reaches a watcher of " << events[i].second;
        EXPECT_TRUE(events[i].first->Fire(kernel.get()));
        EXPECT_EQ(log, (NoticeLog{{"w", KxOpChangeFlags::eObject, 0}})) << events[i].second;
    }
    EXPECT_EQ(k.GetSaveCommonEvent()->savedVersion, -1);
    EXPECT_EQ(k.GetUserPropertyEvent()->change.kind, KxOpUserPropertyChange::eKindDocumentWide);
}

TEST_F(KxOpKernelEvents, DynamicSelectHoldsItsValueOnlyWhileFiring) {
    NoticeLog log;
    RecordingWatcher watcher("w", &log, kernel.get(), 0);
    watcher.AddObjectWatch(kernel->GetDynamicSelectEvent());
    int marker = 0;
    void* seen = nullptr;
    // The value is read inside the notification, since by the time the firing call returns it is
    // null again.
    watcher.onNotify = [&](uint32_t, int32_t) { seen = kernel->GetDynamicSelectEvent()->value; };
    kernel->FireDynamicSelect(&marker);
    EXPECT_EQ(seen, &marker);
    EXPECT_EQ(kernel->GetDynamicSelectEvent()->value, nullptr);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(KxOpKernelEvents, ViewerEventsAreTwoInstancesThatKeepTheirViewer) {
    NoticeLog log;
    RecordingWatcher attached("attached", &log, kernel.get(), 0);
    RecordingWatcher detached("detached", &log, kernel.get(), 0);
    attached.AddObjectWatch(kernel->GetViewerAttachedEvent());
    detached.AddObjectWatch(kernel->GetViewerDetachedEvent());
    // The two bytes serve only as distinct addresses to compare; the test never reads through the
    // viewer pointers.
    static char viewers[2];
    auto* first = reinterpret_cast<KxOpKernelViewer*>(&viewers[0]);
    auto* second = reinterpret_cast<KxOpKernelViewer*>(&viewers[1]);
    kernel->FireViewerAttached(first);
    kernel->FireViewerDetached(second);
    EXPECT_EQ(log, (NoticeLog{{"attached", KxOpChangeFlags::eObject, 0},
                              {"detached", KxOpChangeFlags::eObject, 0}}));
    // Unlike the dynamic select value, the viewer stays set after the firing, and the second
    // firing leaves the first event's viewer as it was.
    EXPECT_EQ(kernel->GetViewerAttachedEvent()->viewer, first);
    EXPECT_EQ(kernel->GetViewerDetachedEvent()->viewer, second);
}

TEST_F(KxOpKernelEvents, FileEventsOwnTheirPath) {
    std::u16string path = u"/models/plant.zor";
    kernel->GetLoadFileEvent()->SetPath(path.c_str());
    kernel->GetSaveCommonEvent()->SetPath(u"/out/plant.vav");
    // Overwrites the source text at its old length, so an event that had kept the caller's pointer
    // would now read a run of x.
    path.assign(path.size(), u'x');
    EXPECT_EQ(std::u16string(kernel->GetLoadFileEvent()->GetPath()), u"/models/plant.zor");
    EXPECT_EQ(std::u16string(kernel->GetSaveCommonEvent()->GetPath()), u"/out/plant.vav");
    // An event whose path was never set gives null, not an empty text, so it must not be turned
    // into a string here.
    EXPECT_EQ(kernel->GetAppendFileEvent()->GetPath(), nullptr);
    // Setting through the base type and reading through the derived one shows that both reach the
    // same stored path.
    KxOpKernelFileEvent* asFileEvent = kernel->GetPublishEvent();
    asFileEvent->SetPath(u"/pub/plant.vav");
    EXPECT_EQ(std::u16string(kernel->GetPublishEvent()->GetPath()), u"/pub/plant.vav");
}

TEST_F(KxOpKernelEvents, AFiringRefusedByAnotherHolderReportsFalse) {
    kernel_testing::RecordingNotify holder("holder", nullptr);
    // The holder's registration on the edit channel is what makes the firing below return false.
    KxOpStateRegistration* lock = kernel->WatchObject(kernel->GetIdleEvent(), eChannelEdit, &holder);
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(kernel->GetIdleEvent()->Fire(kernel.get()));
    // Once the registration is released, the same event can fire again, so the refusal leaves no
    // lasting state behind.
    EXPECT_EQ(kernel->Release(lock), 0);
    EXPECT_TRUE(kernel->GetIdleEvent()->Fire(kernel.get()));
}

}  // namespace
}  // namespace kernel_events_test
