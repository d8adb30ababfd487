/*
 * Checks where the default notice forms end up, using a holder that implements just the pure
 * virtuals and logs what reaches Notify. A table pairs each call with the exact log it must leave,
 * an empty log meaning that no notice may arrive. The loop clears the shared log before each call,
 * so a row is judged on its own entries alone.
 */
#include "kernel/notify.h"

#include <gtest/gtest.h>

#include "kernel/kernel_testing.h"

namespace notify_test {

using kernel_testing::NoticeLog;

namespace {

// Only Notify is implemented: every other form shows where the base sends it.
class PlainNotify : public KxOpNotify {
public:
    // The log is borrowed and must outlive the holder.
    explicit PlainNotify(NoticeLog* log) : m_log(log) {}
    void Notify(uint32_t flags, int32_t channel) override { m_log->push_back({"notify", flags, channel}); }
    bool CanBreak(KxOpStateRegistration*) override { return true; }
    void OnRegistrationLost(KxOpStateRegistration*) override {}

private:
    NoticeLog* m_log;
};

// Filled by position, so the values must follow the field order of KxOpElementClass; flags, bit
// and kind are what the base forms look at.
KxOpElementClass MakeClass(int32_t flags, uint32_t bit, int32_t kind) {
    return KxOpElementClass{nullptr, nullptr, flags, 0, nullptr, bit, kind, 0, 449};
}

TEST(KxOpNotify, TheBaseFormsLandInNotify) {
    NoticeLog log;
    PlainNotify notify(&log);
    KxOpElementClass withBit = MakeClass(0, 0x2, 0);
    // Kind 3 has no effect here: without the 0x4000 flag the kind is not consulted, and the zero
    // bit alone silences the class.
    KxOpElementClass noBit = MakeClass(0, 0, 3);
    KxOpElementClass alwaysKind0 = MakeClass(0x4000, 0x4, 0);
    KxOpElementClass alwaysKind3 = MakeClass(0x4000, 0x4, 3);
    struct Case {
        const char* name;
        std::function<void()> call;
        NoticeLog expected;
    };
    // The lambdas capture by reference and run while the locals above are alive. Expected flags
    // are the caller's bits with the class bit added, such as 0x2000 and 0x4 giving 0x2004.
    const Case cases[] = {
        {"node", [&] { notify.NotifyNode(nullptr, 0x100000, 0); }, {{"notify", 0x100000, 0}}},
        {"node override", [&] { notify.NotifyNodeOverride(nullptr, 0x8, 3); }, {{"notify", 0x8, 3}}},
        {"class with a bit",
         [&] { notify.NotifyElementClass(&withBit, 0x1000, 0); },
         {{"notify", 0x1002, 0}}},
        {"class without a bit", [&] { notify.NotifyElementClass(&noBit, 0x1000, 0); }, {}},
        {"object", [&] { notify.NotifyObject(&log, 4); }, {{"notify", 0x80000000, 4}}},
        {"delta of an always-present kind 0 class",
         [&] { notify.NotifyElement(&alwaysKind0, nullptr, 0x2000, 0); },
         {{"notify", 0x2004, 0}}},
        {"delta of an always-present kind 3 class",
         [&] { notify.NotifyElement(&alwaysKind3, nullptr, 0, 0); },
         {}},
        {"delta of another class",
         [&] { notify.NotifyElement(&withBit, nullptr, 0, 3); },
         {{"notify", 0x2, 3}}},
        {"delta of a class without a bit", [&] { notify.NotifyElement(&noBit, nullptr, 0, 0); }, {}},
    };
    // A failing row does not stop the later ones, and the trace names the row that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.call();
        EXPECT_EQ(log, c.expected) << kernel_testing::Describe(log);
    }
    EXPECT_EQ(notify.GetOwner(), &notify);
}

}  // namespace

}  // namespace notify_test
