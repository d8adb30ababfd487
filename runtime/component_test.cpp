/*
 * Checks the counted component list and the entries that start a component by name. Simple cases
 * run in the test process between KxUSysError::Init and Term and leave the list as they found it.
 * Cases that abort, leave a module registered or depend on the log's contents run in a child
 * process, which prints its findings for the parent to compare. The records are static because
 * registration relies on a zeroed record.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "runtime/error.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"

namespace component_test {

namespace {

TEST(KxUComponent, CountsInitAndTerm) {
    static KxUComponent record;
    KxUSysError::Init();
    EXPECT_TRUE(KxUComponent::Init(&record, "CountedModule"));
    EXPECT_FALSE(KxUComponent::Init(&record, "CountedModule"));
    EXPECT_FALSE(KxUComponent::Term(&record));
    // Two Inits and one Term leave a count of 1, so the record must still be found in the list and
    // be its last element.
    EXPECT_EQ(record.initCount, 1);
    EXPECT_EQ(KxUComponent::Find("CountedModule"), &record);
    EXPECT_EQ(KxUComponent::GetLast(), &record);
    EXPECT_TRUE(KxUComponent::Term(&record));
    EXPECT_EQ(record.initCount, 0);
    EXPECT_EQ(KxUComponent::Find("CountedModule"), nullptr);
    EXPECT_EQ(record.next, nullptr);
    EXPECT_EQ(record.previous, nullptr);
    EXPECT_FALSE(KxUComponent::Term(&record)) << "a Term without Init changes nothing";
    EXPECT_EQ(record.initCount, 0);
    KxUSysError::Term();
}

TEST(KxUComponent, ListKeepsOrderOfFirstInitialisation) {
    static KxUComponent a, b, c;
    KxUSysError::Init();
    KxUComponent::Init(&a, "OrderA");
    KxUComponent::Init(&b, "OrderB");
    KxUComponent::Init(&c, "OrderC");
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &c);
    // Takes out the middle record, which must join a and c in both directions; removing c next
    // checks that the tail moves back to a.
    KxUComponent::Term(&b);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.previous, &a);
    KxUComponent::Term(&c);
    EXPECT_EQ(KxUComponent::GetLast(), &a);
    EXPECT_TRUE(KxUComponent::HasName(&a, "OrderA"));
    EXPECT_FALSE(KxUComponent::HasName(&a, "ordera")) << "names compare case-sensitively";
    KxUComponent::Term(&a);
    KxUSysError::Term();
}

TEST(KxUComponent, ShutdownReportsModulesLeftInitialised) {
    KxTestChildResult r = KxTestRunInChild([] {
        static KxUComponent record;
        KxUSysError::Init();
        // Initialised twice so that the first Term below only lowers the count; the empty first
        // bracket in the output shows that the report waits for the last Term.
        KxUSysError::Init();
        KxUComponent::Init(&record, "Leaky");
        KxUComponent::Init(&record, "Leaky");
        // Two Inits against one Term leave "Leaky" at count 1, which is what the shutdown report
        // has to notice.
        KxUComponent::Term(&record);
        KxUSysError::ClearLog();
        KxUSysError::Term();
        std::string afterFirst = KxTestLogText();
        KxUSysError::Term();
        std::printf("[%s][%s][%d][%d]", afterFirst.c_str(), KxTestLogText().c_str(), record.initCount,
                    KxUComponent::GetFirst() == nullptr);
        // A later Term of the reported record must not disturb a new list.
        static KxUComponent fresh;
        KxUSysError::Init();
        KxUComponent::Init(&fresh, "Fresh");
        // Brings the leftover count from 1 to 0, so the record really goes through unlinking while
        // the list holds only "Fresh".
        KxUComponent::Term(&record);
        std::printf("[%d]", KxUComponent::Find("Fresh") == &fresh);
    });
    EXPECT_EQ(r.exitCode, 0);
    // In order: no text after the first Term, the report after the second, the count still 1, the
    // list empty, and "Fresh" still found.
    EXPECT_EQ(r.output, "[][*** Component Leakystill initialised\n][1][1][1]");
}

int32_t AnswerAll(int32_t, KxUComponent*, int32_t, void*, const char16_t*) {
    return 1;
}

TEST(KxUComponent, DuplicateNameRaisesUnlessAnswered) {
    KxTestChildResult unanswered = KxTestRunInChild([] {
        static KxUComponent first, second;
        KxUSysError::Init();
        KxUComponent::Init(&first, "Twice");
        KxUComponent::Init(&second, "Twice");
    });
    // With no handler to answer the duplicate-name error, the process aborts, hence the child.
    EXPECT_EQ(unanswered.signal, SIGABRT);

    KxTestChildResult answered = KxTestRunInChild([] {
        static KxUComponent first, second;
        KxUSysError::Init();
        KxUSysError::SetHandler(AnswerAll, -1, nullptr, -1);
        KxUComponent::Init(&first, "Twice");
        KxUComponent::Init(&second, "Twice");
        // Once answered, the second record is linked behind the first, and a search by name still
        // returns the first.
        std::printf("%d %d", first.next == &second, KxUComponent::Find("Twice") == &first);
    });
    EXPECT_EQ(answered.output, "1 1");
}

TEST(KxUComponent, TraceShowsInitialisationOrder) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysError::ClearLog();  // the process's log holds whatever earlier tests wrote
        KxUSysError::SetTraceComponents(1);
        KxUError::Init();
        std::string log = KxTestLogText();
        KxUError::Term();
        // The log keeps growing, so cutting off the length saved after Init leaves just the text
        // written by Term.
        std::printf("%s|%s", log.c_str(), KxTestLogText().substr(log.size()).c_str());
    });
    // The trace adds no separator, so each name runs into the next "Init: " or "Term: ".
    // KxUSysError starts second but ends last, after the modules that started later.
    EXPECT_EQ(r.output,
              "Init: KxUErrorInit: KxUSysErrorInit: KxUStringInit: KxUMemoryInit: KxUSysMemory|"
              "Term: KxUErrorTerm: KxUStringTerm: KxUMemoryTerm: KxUSysMemoryTerm: KxUSysError");
}

// Init adds 1 and Term adds 10, so 11 means that each ran once; two Inits would give 2 and two
// Terms 20.
int g_entrySteps = 0;

void EntryInit() {
    g_entrySteps += 1;
}

void EntryTerm() {
    g_entrySteps += 10;
}

TEST(KxUComponentEntry, StartsAndEndsAComponentByItsNameAndReportsUnknownNames) {
    g_entrySteps = 0;
    {
        KxUComponentEntry entry("KxUTestNamedComponent", EntryInit, EntryTerm);
        EXPECT_EQ(KxUComponentEntry::Find("KxUTestNamedComponent"), &entry);
        EXPECT_EQ(KxUComponentEntry::InitNamed("KxUTestNamedComponent"), 1);
        EXPECT_EQ(KxUComponentEntry::TermNamed("KxUTestNamedComponent"), 1);
        EXPECT_EQ(g_entrySteps, 11);
        // One letter short of the registered name: a mere prefix must not match.
        EXPECT_EQ(KxUComponentEntry::InitNamed("KxUTestNamedComponen"), KxUComponentEntry::eUnknownName);
        EXPECT_EQ(KxUComponentEntry::TermNamed(nullptr), KxUComponentEntry::eUnknownName);
    }
    // The entry left the list in its destructor when the block ended, so the name is unknown again
    // and the total stays at 11.
    EXPECT_EQ(KxUComponentEntry::Find("KxUTestNamedComponent"), nullptr);
    EXPECT_EQ(KxUComponentEntry::InitNamed("KxUTestNamedComponent"), KxUComponentEntry::eUnknownName);
    EXPECT_EQ(g_entrySteps, 11);
}

}  // namespace

}  // namespace component_test
