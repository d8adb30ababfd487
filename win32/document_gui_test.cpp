// The program's engine document with wx up: its idle timer and the bursts of idle work a tick runs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>

#include <memory>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel_testing.h"
#include "testing/gui_pump.h"
#include "win32/application.h"
#include "win32/application_testing.h"
#include "win32/document.h"
#include "win32/event_peek.h"

namespace document_gui_test {

namespace {

// A document whose idle step answers from a list (0 once the list is used up) and counts its calls.
class IdleDocument : public KxOwDocument {
public:
    IdleDocument() : KxOwDocument(nullptr, false) {}
    int32_t Idle() override {
        // The call number picks the answer, so a test that sets calls back to 0 replays its list
        // from the start.
        const int32_t answer = calls < int32_t(answers.size()) ? answers[size_t(calls)] : 0;
        ++calls;
        return answer;
    }
    std::vector<int32_t> answers;
    int32_t calls = 0;
};

class DocumentIdle : public ::testing::Test {
protected:
    // The host comes up before the document is made, because a document made without a wx
    // application gets no idle timer.
    DocumentIdle() {
        KxUString language;
        m_host.Start(&language);
        document = std::make_unique<IdleDocument>();
    }
    ~DocumentIdle() override {
        // The document leaves the application's list when it is destroyed, so it has to go while
        // the application is still up.
        document.reset();
        application_testing::Host::Stop();
    }
    static uint32_t ChangeCount() { return KxOwApplication::Get()->GetChangeCount(); }
    // Nothing may wait when a tick is to run its burst.
    static void Drain() {
        // Each try pumps before it looks. A failed assertion here leaves only Drain, not the test
        // that called it.
        ASSERT_TRUE(KxTestWaitFor("no event waiting", [] {
            KxTestPump();
            return !KxOwIsEventWaiting();
        }));
    }

    application_testing::Host m_host;
    std::unique_ptr<IdleDocument> document;
};

}  // namespace

TEST_F(DocumentIdle, TheTimerRunsIdleWorkOfAListedDocument) {
    ASSERT_TRUE(document->HasIdleWindow());
    ASSERT_EQ(KxOwApplication::Get()->GetDocumentCount(), 1);
    EXPECT_EQ(KxOwApplication::Get()->GetDocument(0), document.get());
    // Nothing calls the tick by hand here: the wait lasts until the real timer has fired. The
    // answer list is empty, so the first step already answers 0 and ends its burst.
    KxTestWaitFor("the idle timer to run the document's idle step", [&] { return document->calls > 0; });
    document.reset();
    EXPECT_EQ(KxOwApplication::Get()->GetDocumentCount(), 0);
}

TEST_F(DocumentIdle, ATickRunsIdleStepsUntilTheKernelIsDoneOrAnEventWaits) {
    // The answers 1 and 1 ask for more and the 0 ends the burst at the third call, so the last 1
    // is not reached.
    document->answers = {1, 1, 0, 1};
    Drain();
    uint32_t count = ChangeCount();
    KxOwDocumentIdleWndProc(document.get());
    EXPECT_EQ(document->calls, 3);
    EXPECT_EQ(ChangeCount(), count + 1);

    // The replayed list would allow three steps again, so a count of 0 can only come from the
    // waiting event. The change count still rises by one, as it does so before the burst.
    document->calls = 0;
    // The queue takes ownership of the event.
    wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_NULL));
    count = ChangeCount();
    KxOwDocumentIdleWndProc(document.get());
    EXPECT_EQ(document->calls, 0) << "a posted event waits";
    EXPECT_EQ(ChangeCount(), count + 1);
    Drain();
}

TEST_F(DocumentIdle, ABusyKernelGetsNoIdleStepAndKeepsTheChangeCount) {
    // The first answer is 1, so a step made by mistake would show in calls.
    document->answers = {1, 0};
    Drain();
    kernel_testing::NoticeLog notices;
    kernel_testing::RecordingWatcher watcher("busy", &notices, document.get(), KxOpChangeFlags::eOptions);
    int32_t depth = 0;
    uint32_t before = 0;
    uint32_t after = 0;
    // The tick runs inside the notice, while the document is busy. The values are kept and checked
    // once the lock is gone.
    watcher.onNotify = [&](uint32_t, int32_t) {
        depth = document->GetBusyDepth();
        before = ChangeCount();
        KxOwDocumentIdleWndProc(document.get());
        after = ChangeCount();
    };
    { KxOpAutoLock lock = KxOpAutoLock::LockMask(document.get(), KxOpChangeFlags::eOptions, nullptr); }
    // Without a notice the callback would not have run, and before and after would be equal only
    // because both are still 0.
    ASSERT_FALSE(notices.empty());
    EXPECT_GT(depth, 0);
    EXPECT_EQ(document->calls, 0);
    EXPECT_EQ(after, before);
}

}  // namespace document_gui_test
