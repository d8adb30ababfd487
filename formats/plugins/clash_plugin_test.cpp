/*
 * Checks the adaptor rule that registering a clash test adds to the registry: how it forwards
 * calls, keeps the clash test active and chooses a display name. A recording clash test writes
 * down each forwarded call as text, with small numbers standing in for the pointers, so argument
 * order can be compared directly. The last test builds the adaptor by hand on a local clash test
 * and also reaches the base defaults through qualified calls.
 */
#include "formats/plugins/clash_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/plugins/plugin_config.h"
#include "formats/plugins/plugin_kinds_testing.h"
#include "runtime/option_set.h"

namespace clash_plugin_test {

using plugin_kinds_testing::Utf8;

// A clash test that records each call with its arguments, in the order they arrived.
class RecordingClash : public KxOpClashPlugin {
public:
    RecordingClash() : KxOpClashPlugin(0x3, "proximity", 4) {}
    void GetClashText(KxUString* out) override { out->Assign(u"Near misses"); }
    void BeginClash(void* a, void* b, int32_t c) override { Note("begin", a, b, c); }
    // The third argument is a pointer here but a plain number in BeginClash, so it is turned into
    // a number to share one recorder.
    void EndClash(void* a, void* b, void* c) override { Note("end", a, b, Id(c)); }
    int32_t TestClash(void* a, void* b, void* c) override {
        Note("test", a, b, Id(c));
        // The three answers 11, 12 and 13 differ, so a rule call forwarded to the wrong operation
        // shows in its result.
        return 11;
    }
    int32_t TestPair(void* a, void* b) override {
        Note("pair", a, b, -1);
        return 12;
    }
    void NotePair(void* a, void* b) override { Note("note", a, b, -1); }
    int32_t QueryPair(void* a, void* b) override {
        Note("query", a, b, -1);
        return 13;
    }
    void ForgetPair(void* a, void* b) override { Note("forget", a, b, -1); }
    int32_t Activate() override {
        // This counts activations rather than uses, which lets a test tell a second Acquire from a
        // second activation.
        ++activations;
        return KxOpClashPlugin::Activate();
    }

    std::vector<std::string> calls;
    int activations = 0;

private:
    // Undoes P, which made the pointer from a small number.
    static int32_t Id(void* p) { return int32_t(reinterpret_cast<intptr_t>(p)); }
    // A c of -1 marks a call without a third argument and is left out: a pair call reads "pair 2
    // 1", a begin call "begin 1 2 3".
    void Note(const char* what, void* a, void* b, int32_t c) {
        calls.push_back(std::string(what) + " " + std::to_string(Id(a)) + " " + std::to_string(Id(b)) +
                        (c >= 0 ? " " + std::to_string(c) : ""));
    }
};

// The result points at nothing and must not be dereferenced; the adaptor and the recorder only
// pass it along.
void* P(intptr_t id) {
    return reinterpret_cast<void*>(id);
}

using ClashPluginTest = plugin_kinds_testing::PluginKindsTest;

TEST_F(ClashPluginTest, TheAdaptorPassesCallsOnInTheClashTestsOrder) {
    auto* clash = new RecordingClash;
    KxOpPluginRegistry::RegisterPlugin(clash);
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 2);
    // The clash test holds index 0, and the rule made for it follows at index 1.
    auto* adaptor = dynamic_cast<KxOpClashAdaptorPlugin*>(KxOpPluginRegistry::GetPlugin(1));
    ASSERT_NE(adaptor, nullptr);
    EXPECT_STREQ(adaptor->GetName(), "kxop_clash_adapator_for_proximity");
    EXPECT_EQ(adaptor->GetKind(), ePLUGIN_RULE);
    EXPECT_EQ(adaptor->GetCapabilities(), 0x3u);
    EXPECT_EQ(adaptor->GetVersion(), 4);
    EXPECT_EQ(adaptor->GetClashPlugin(), clash);

    // The rule calls below use ascending arguments, so any reordering by the adaptor is visible in
    // the recorded text.
    EXPECT_EQ(adaptor->BeginRule(P(1), P(2), 3), 3);
    EXPECT_EQ(adaptor->ApplyRule(P(1), P(2), P(3)), 11);
    EXPECT_EQ(adaptor->TestRulePair(P(1), P(2)), 12);
    adaptor->NoteRulePair(P(1), P(2));
    EXPECT_EQ(adaptor->QueryRulePair(P(1), P(2)), 13);
    adaptor->ForgetRulePair(P(1), P(2));
    adaptor->EndRule(P(1), P(2), P(3));
    EXPECT_EQ(clash->calls, (std::vector<std::string>{"begin 1 2 3", "test 2 3 1", "pair 2 1", "note 2 1",
                                                      "query 2 1", "forget 2 1", "end 1 2 3"}));

    // Each field starts with a value that differs from the expected one, so a field left unwritten
    // is caught.
    KxOpClashRuleRecord record{9, 9, &record, 9};
    adaptor->GetRuleRecord(&record);
    EXPECT_EQ(record.first, 0);
    EXPECT_EQ(record.second, 2);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.third, 0);
    KxUString text;
    EXPECT_EQ(adaptor->GetRuleText(&text), 0);
    EXPECT_EQ(Utf8(text), "Near misses");
    KxUString8 name;
    adaptor->GetName(&name);
    EXPECT_STREQ(name.GetData(), "proximity");
    auto* set = reinterpret_cast<KxUOptionSet*>(&record);  // any value: it must be overwritten
    adaptor->GetOptionSet(&set);
    EXPECT_EQ(set, nullptr);
}

TEST_F(ClashPluginTest, TheAdaptorKeepsTheClashTestActiveWhileItIs) {
    auto* clash = new RecordingClash;
    KxOpPluginRegistry::RegisterPlugin(clash);
    KxOpPlugin* adaptor = KxOpPluginRegistry::GetPlugin(1);
    adaptor->Acquire();
    // The second use finds the adaptor already active, so it does not reach the clash test, which
    // stays at one activation and one use.
    adaptor->Acquire();
    EXPECT_EQ(clash->activations, 1);
    EXPECT_EQ(clash->GetRefCount(), 1);
    // One use of the adaptor remains, so the clash test must stay in use until the next Release.
    adaptor->Release();
    EXPECT_EQ(clash->GetRefCount(), 1);
    adaptor->Release();
    EXPECT_EQ(clash->GetRefCount(), 0);
    EXPECT_EQ(adaptor->GetRefCount(), 0);
}

TEST_F(ClashPluginTest, TheAdaptorsDisplayNameFallsBackToTheClashText) {
    auto* clash = new RecordingClash;
    KxOpPluginRegistry::RegisterPlugin(clash);
    KxOpPlugin* adaptor = KxOpPluginRegistry::GetPlugin(1);
    KxUString display;
    adaptor->GetDisplayName(&display);
    EXPECT_EQ(Utf8(display), "Near misses") << "without a description";
    KxOpPluginConfig config;
    config.name = KxUWcsDup(u"proximity");
    // This configured name equals the internal name "proximity", so the adaptor treats it as no
    // description and still gives the clash text.
    clash->ApplyConfig(config);
    adaptor->GetDisplayName(&display);
    EXPECT_EQ(Utf8(display), "Near misses") << "a description naming it by its internal name";
    KxOpPluginConfig described;
    described.name = KxUWcsDup(u"Proximity test");
    clash->ApplyConfig(described);
    adaptor->GetDisplayName(&display);
    EXPECT_EQ(Utf8(display), "Proximity test");
}

TEST_F(ClashPluginTest, TheBaseKindsAnswerAsTheirBaseBehaviour) {
    // This clash test is local and never registered, so no adaptor is made for it. The rule below
    // is declared later and is therefore destroyed first, while the clash test it points to still
    // exists.
    RecordingClash clash;
    clash.SetIdentity(0x5, "renamed", 9);
    EXPECT_EQ(clash.GetKind(), ePLUGIN_CLASH);
    EXPECT_STREQ(clash.GetName(), "renamed");
    // Qualified calls pass over the recorder's overrides, which would answer 11 and 13.
    EXPECT_EQ(clash.KxOpClashPlugin::TestClash(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(clash.KxOpClashPlugin::QueryPair(nullptr, nullptr), 0);

    KxOpClashAdaptorPlugin rule(&clash);
    EXPECT_EQ(rule.GetRuleData(), 0u);
    KxOpClashRuleValue from, to;
    from.id = 3;
    from.value.SetInt32(42);
    rule.CopyRuleValue(nullptr, &from, &to);
    EXPECT_EQ(to.id, 3);
    EXPECT_EQ(to.value.GetInt32(), 42);
    // The target already holds 42, so a new value is needed to show that the second copy took
    // place.
    from.value.SetInt32(7);
    rule.CopyRuleDefault(nullptr, &from, &to);
    EXPECT_EQ(to.value.GetInt32(), 7);
    KxUVoidPtrVector values;
    // Both entries are local objects, so clearing the vector must not try to free them.
    values.PushBack(&from);
    values.PushBack(&to);
    rule.ClearRuleValues(nullptr, nullptr, nullptr, nullptr, &values);
    EXPECT_EQ(values.GetLength(), 0);
    // The adaptor's own BeginRule would answer 5 here; the rule base answers 0.
    EXPECT_EQ(rule.KxOpClashRulePlugin::BeginRule(nullptr, nullptr, 5), 0);
    EXPECT_EQ(rule.KxOpClashRulePlugin::ApplyRule(nullptr, nullptr, nullptr), 0);
}

}  // namespace clash_plugin_test
