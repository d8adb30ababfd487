/*
 * Exercises the plug-in base class inside a fixture that starts the runtime components it needs
 * and shuts them down after each test. Reference counting and activation are observed through a
 * subclass that can refuse, and through the usage events that one log receives from both
 * reporters. Other tests push a description through ApplyConfig and read it back by index, as a
 * property vector and as an option set, three views of the same values. The help and host
 * callbacks are static state of the class, so the tests that install them clear them again at
 * their end.
 */
#include "formats/plugins/plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/plugins/plugin_config.h"
#include "runtime/cip.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/property.h"
#include "testing/ignoring_data_reporter.h"
#include "testing/runtime_scope.h"

namespace plugin_test {

// Stops at the terminator, and a null pointer gives an empty string. Code units of 0x80 and above
// become '?', so a surrogate pair shows up as two question marks.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

std::string Narrow(const KxUString& text) {
    return Narrow(text.GetData());
}

// The usage events that reach both reporters, one line each; every other report is dropped.
class EventLog : public KxUCIPEventReporter, public KxTestIgnoringDataReporter {
public:
    bool Query(const char16_t*, int32_t) override { return false; }
    void Post(const char16_t* text) override { lines.push_back("Post " + Narrow(text)); }
    void BeginEvent(const char16_t* text, int32_t) override { lines.push_back("Begin " + Narrow(text)); }
    void EndEvent(const char16_t* text) override { lines.push_back("End " + Narrow(text)); }

    // Kept in order of arrival, each line prefixed with the call that delivered it, so a test can
    // compare the whole sequence at once.
    std::vector<std::string> lines;
};

// Components the plug-in base needs, and both usage reporters installed for the test's length.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUCIP::Init();
        KxOaProperty::Initialise();
        KxOpPlugin::Init();
        // Installed after the three Init calls, so nothing they might report lands in the log.
        KxUCIP::SetEventReporter(&events);
        KxUCIP::SetDataReporter(&events);
    }
    void TearDown() override {
        // Both reporters point into this fixture and would dangle once it is destroyed, so they
        // are taken out before the components end, which happens in the reverse order of their
        // start.
        KxUCIP::SetEventReporter(nullptr);
        KxUCIP::SetDataReporter(nullptr);
        KxOpPlugin::Term();
        KxOaProperty::Terminate();
        KxUCIP::Term();
    }

    // A description with an Int32 "count" (3) and a Float "scale" (1.5).
    static void AddTwoParameters(KxOpPluginConfig* config) {
        // The first argument is the user text, the second the internal name. Tests rely on count
        // being index 0 and scale index 1.
        KxUName* count = KxUName::Create(u"Count", "count", nullptr);
        KxUName* scale = KxUName::Create(u"Scale", "scale", nullptr);
        config->parameters.AddInt32(count, 3);
        config->parameters.AddFloat(scale, 1.5);
    }

    // Declared before the log, so it is constructed first and destroyed last.
    KxTestRuntimeScope runtime;
    EventLog events;
};

// Activation that can be refused, counting the calls of both hooks.
class Gated : public KxOpPlugin {
public:
    Gated() : KxOpPlugin(ePLUGIN_GUI, 0, "gated", 1) {}
    int32_t Activate() override {
        // Counted before the decision, so a refused attempt shows in the counter too. Returning 0
        // without calling the base is the refusal.
        ++activations;
        return allow ? KxOpPlugin::Activate() : 0;
    }
    int32_t Deactivate() override {
        ++deactivations;
        return KxOpPlugin::Deactivate();
    }
    bool allow = true;
    int activations = 0;
    int deactivations = 0;
};

TEST_F(PluginTest, ANewPluginHasItsIdentityAndEmptyFields) {
    KxOpPlugin plugin(ePLUGIN_EXPORT, eCAP_EXPORT_TO_FILE, "writer", 4);
    EXPECT_EQ(plugin.GetKind(), ePLUGIN_EXPORT);
    // The numeric value of eCAP_EXPORT_TO_FILE; a change of the enumerator fails here.
    EXPECT_EQ(plugin.GetCapabilities(), 0x80u);
    EXPECT_STREQ(plugin.GetName(), "writer");
    EXPECT_EQ(plugin.GetVersion(), 4);
    EXPECT_EQ(plugin.GetRefCount(), 0);
    EXPECT_EQ(plugin.GetHelpContext(), -1);
    EXPECT_EQ(plugin.GetParameterCount(), 0);
    EXPECT_EQ(plugin.IsAvailable(), 0);
    EXPECT_EQ(plugin.CanLoad(), 0);
    KxUString text;
    // No description has been applied yet, so the display name falls back to the internal name.
    plugin.GetDisplayName(&text);
    EXPECT_EQ(Narrow(text), "writer");
    // Succeeds without a path having been set, and replaces the "writer" left in the text with
    // nothing.
    EXPECT_TRUE(plugin.GetModulePath(&text));
    EXPECT_EQ(Narrow(text), "");
    plugin.SetModulePath(u"/opt/plugins/writer.so");
    plugin.GetModulePath(&text);
    EXPECT_EQ(Narrow(text), "/opt/plugins/writer.so");
    KxUString8 name;
    plugin.GetName(&name);
    EXPECT_STREQ(name.GetData(), "writer");

    plugin.SetIdentity(ePLUGIN_RULE, 0x4, "rule", 2);
    EXPECT_EQ(plugin.GetKind(), ePLUGIN_RULE);
    EXPECT_STREQ(plugin.GetName(), "rule");
}

TEST_F(PluginTest, AcquireAndReleaseActivateOnlyOnTheOuterPair) {
    Gated plugin;
    plugin.Acquire();
    plugin.Acquire();
    plugin.Release();
    // The count has gone 1, 2, 1, so one reference is left and the plug-in has to be active still.
    EXPECT_TRUE(plugin.IsActive());
    EXPECT_EQ(plugin.activations, 1);
    EXPECT_EQ(plugin.deactivations, 0);
    plugin.Release();
    EXPECT_FALSE(plugin.IsActive());
    EXPECT_EQ(plugin.deactivations, 1);
    // The text is "P." plus the name. The inner Acquire and Release add no lines of their own.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"Post P.gated", "Begin P.gated", "End P.gated"}));
}

// A refused Acquire leaves the count at 0 and logs no event. Because the count is still 0, the
// next Acquire calls Activate again, which gives two attempts for one reference.
TEST_F(PluginTest, ARefusedActivationCountsNothingAndIsTriedAgain) {
    Gated plugin;
    plugin.allow = false;
    plugin.Acquire();
    EXPECT_EQ(plugin.GetRefCount(), 0);
    EXPECT_TRUE(events.lines.empty());
    plugin.allow = true;
    plugin.Acquire();
    EXPECT_EQ(plugin.activations, 2);
    EXPECT_EQ(plugin.GetRefCount(), 1);
    // Balances the one successful Acquire; the refused one took no reference to give back.
    plugin.Release();
}

TEST_F(PluginTest, TheActivationCallbackSeesBothTransitions) {
    KxOpPlugin plugin(ePLUGIN_GUI, 0, "cb", 1);
    std::vector<int> seen;
    // A lambda without captures converts to a plain function pointer, so the vector has to travel
    // through the data argument.
    plugin.SetActivationCallback(
        [](int32_t active, void* data) { static_cast<std::vector<int>*>(data)->push_back(active); }, &seen);
    plugin.Acquire();
    plugin.Release();
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
}

TEST_F(PluginTest, ParametersComeFromTheDescriptionAndKeepTheirKind) {
    KxOpPluginConfig config;
    config.name = KxUWcsDup(u"Writer of things");
    config.helpFile = KxUWcsDup(u"/opt/help.chm");
    config.helpContext = 7;
    AddTwoParameters(&config);
    KxOpPlugin plugin(ePLUGIN_EXPORT, 0, "writer", 1);
    plugin.ApplyConfig(config);
    plugin.ApplyConfig(config);  // replaces, never appends
    ASSERT_EQ(plugin.GetParameterCount(), 2);
    KxUString text;
    plugin.GetDisplayName(&text);
    EXPECT_EQ(Narrow(text), "Writer of things");
    EXPECT_EQ(plugin.GetHelpContext(), 7);

    KxUData value;
    EXPECT_EQ(Narrow(plugin.GetParameter(0, &value)), "Count");
    EXPECT_EQ(value.GetInt32(), 3);
    // A marker for the next call: index 2 is one past the end, so GetParameter returns null and
    // must leave the 99 untouched.
    value.SetInt32(99);
    EXPECT_EQ(plugin.GetParameter(2, &value), nullptr);
    EXPECT_EQ(value.GetInt32(), 99);

    KxUData real;
    real.SetDouble(2.5, KxUData::eReal);
    // An Int32 parameter refuses a real instead of converting it, and index -1 is refused as well,
    // so count still reads 3 below. The same real is accepted by scale, which was added as a
    // float.
    EXPECT_EQ(plugin.SetParameterValue(0, real), 0);
    EXPECT_EQ(KxOpPluginSetParameterValue(&plugin, -1, &value), 0);
    plugin.GetParameter(0, &value);
    EXPECT_EQ(value.GetType(), KxUData::eInt32);
    EXPECT_EQ(value.GetInt32(), 3);
    EXPECT_EQ(plugin.SetParameterValue(1, real), 1);
    plugin.GetParameter(1, &value);
    EXPECT_EQ(value.GetDouble(), 2.5);

    KxUString8 name;
    // One index below and one above the valid range of 0 to 1; both give an empty name.
    for (int32_t index : {-1, 2}) {
        plugin.GetParameterName(index, &name);
        EXPECT_STREQ(name.GetData(), "") << index;
    }
    KxOpPluginGetParameterName(&plugin, 1, &name);
    EXPECT_STREQ(name.GetData(), "scale");
}

TEST_F(PluginTest, PropertiesRoundTripByInternalName) {
    KxOpPluginConfig config;
    AddTwoParameters(&config);
    KxOpPlugin plugin(ePLUGIN_EXPORT, 0, "writer", 1);
    plugin.ApplyConfig(config);

    KxOaPropertyVector properties;
    ASSERT_EQ(plugin.GetParameters(&properties, nullptr), 2);
    // A property carries both names: the internal one, by which SetParameters finds the parameter,
    // and the user text.
    EXPECT_STREQ(properties.GetAt(1)->GetInternalName(), "scale");
    EXPECT_EQ(Narrow(properties.GetAt(1)->GetUserName()), "Scale");
    properties.GetAt(0)->Value().SetInt32(8);
    properties.GetAt(1)->Value().SetDouble(0.25, KxUData::eReal);
    EXPECT_EQ(plugin.SetParameters(properties), 1);
    KxUData value;
    plugin.GetParameter(0, &value);
    EXPECT_EQ(value.GetInt32(), 8);

    KxUName* other = KxUName::Create(u"Other", "other", nullptr);
    properties.AddInt32(other, 1);
    // Changed from 8 to 9, so the check below can tell that this call wrote the value and not the
    // earlier one.
    properties.GetAt(0)->Value().SetInt32(9);
    EXPECT_EQ(plugin.SetParameters(properties), 0);  // the unknown one fails, the others still apply
    plugin.GetParameter(0, &value);
    EXPECT_EQ(value.GetInt32(), 9);
}

TEST_F(PluginTest, TheOptionSetMirrorsTheParameters) {
    KxOpPlugin bare(ePLUGIN_GUI, 0, "bare", 1);
    // Starts as a non-null pointer that is never dereferenced, so the check proves that
    // GetOptionSet itself writes null when there are neither parameters nor custom options.
    KxUOptionSet* set = reinterpret_cast<KxUOptionSet*>(&bare);
    bare.GetOptionSet(&set);
    EXPECT_EQ(set, nullptr);

    // The custom option capability alone is enough for a set to exist, even an empty one. Its
    // flags read 5 where the set with plain parameters further down reads 1, so the capability
    // accounts for the 4.
    KxOpPlugin custom(ePLUGIN_GUI, eCAP_CUSTOM_OPTION, "custom", 1);
    custom.GetOptionSet(&set);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetFlags(), 5u);
    EXPECT_EQ(set->GetCount(), 0);
    // The one reference belongs to the caller, who gives it back with Release.
    EXPECT_EQ(set->GetRefCount(), 1);
    set->Release();

    KxOpPluginConfig config;
    AddTwoParameters(&config);
    KxOpPlugin plugin(ePLUGIN_EXPORT, 0, "writer", 1);
    plugin.ApplyConfig(config);
    plugin.GetOptionSet(&set);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetFlags(), 1u);
    ASSERT_EQ(set->GetCount(), 2);
    EXPECT_STREQ(set->GetOptionName(1), "scale");
    EXPECT_EQ(Narrow(set->GetOptionUserName(0)), "Count");
    EXPECT_EQ(set->GetOptionTag(1), 0u);
    set->SetOptionTag(1, 6);
    EXPECT_EQ(set->GetOptionTag(1), 6u);
    EXPECT_FALSE(set->IsOptionDisabled(0, nullptr));
    KxUData value;
    // A null result marks a plain value, delivered through the argument, as opposed to a nested
    // set.
    EXPECT_EQ(set->GetValue(0, &value), nullptr);
    EXPECT_EQ(value.GetInt32(), 3);
    // The set writes through to the plug-in: the 12 stored here is what GetParameter returns
    // below. The bool in between is refused, since count is an Int32, and leaves the 12 in place.
    value.SetInt32(12);
    EXPECT_TRUE(set->SetValue(0, value, nullptr));
    value.SetBool(1);
    EXPECT_FALSE(set->SetValue(0, value, nullptr));
    plugin.GetParameter(0, &value);
    EXPECT_EQ(value.GetInt32(), 12);
    EXPECT_EQ(set->GetExtension(3), nullptr);  // no help context
    set->Release();
}

// Help and custom options reached through the option set, recording what reaches the plug-in.
class Helpful : public KxOpPlugin {
public:
    Helpful() : KxOpPlugin(ePLUGIN_GUI, eCAP_CUSTOM_OPTION, "helpful", 1) {}
    void EditCustomOptions() override { ++edits; }
    int edits = 0;
};

// The arguments of the latest call to RecordHelp and the number of calls so far.
struct HelpCall {
    std::string file;
    int32_t helpContext = 0;
    void* data = nullptr;
    int32_t context = 0;
    int calls = 0;
};

// The data argument carries the record to fill. Each call replaces it whole; the new count is
// computed from the old record before the assignment overwrites it. The returned 1 is what
// CallHelp hands back.
int32_t RecordHelp(const char16_t* file, int32_t helpContext, void* data, int32_t context) {
    auto* call = static_cast<HelpCall*>(data);
    *call = HelpCall{Narrow(file), helpContext, data, context, call->calls + 1};
    return 1;
}

TEST_F(PluginTest, HelpGoesToTheHostCallbackOnlyWithAHelpContext) {
    HelpCall call;
    KxOpPlugin::SetHelpCallback(RecordHelp, &call);
    Helpful plugin;
    // Without a description the help context is still -1, so ShowHelp returns 0 and the callback
    // is not reached.
    EXPECT_EQ(plugin.ShowHelp(nullptr, nullptr, 5), 0);
    EXPECT_EQ(call.calls, 0);

    KxOpPluginConfig config;
    config.helpFile = KxUWcsDup(u"/opt/help/writer.html");
    config.helpContext = 42;
    plugin.ApplyConfig(config);
    KxUOptionSet* set = nullptr;
    plugin.GetOptionSet(&set);
    ASSERT_NE(set, nullptr);
    // Asking the set for extension 5 brings up the help: the 5 arrives as the context, while the
    // file and the help context 42 come from the description. The set answers with itself.
    EXPECT_EQ(set->GetExtension(5), set);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.file, "/opt/help/writer.html");
    EXPECT_EQ(call.helpContext, 42);
    EXPECT_EQ(call.context, 5);
    // Apply ends in the plug-in's EditCustomOptions.
    set->Apply();
    EXPECT_EQ(plugin.edits, 1);
    set->Release();

    KxOpPlugin::HelpCallback fn = nullptr;
    void* data = nullptr;
    KxOpPlugin::GetHelpCallback(&fn, &data);
    EXPECT_EQ(fn, &RecordHelp);
    // Needs no plug-in object, and passes the callback's own result on.
    EXPECT_EQ(KxOpPlugin::CallHelp(u"x", 1, 2), 1);
    EXPECT_EQ(call.calls, 2);
    // With the callback gone, both calls below return 0, although the plug-in still has its help
    // context of 42.
    KxOpPlugin::SetHelpCallback(nullptr, nullptr);
    EXPECT_EQ(KxOpPlugin::CallHelp(u"x", 1, 2), 0);
    EXPECT_EQ(plugin.ShowHelp(nullptr, nullptr, 5), 0);
}

TEST_F(PluginTest, TheHostCallbackAnswersForItself) {
    // With no callback installed the answer is 0, distinct from the 17 and 4 the callback gives.
    EXPECT_EQ(KxOpPlugin::CallHost(nullptr, nullptr, nullptr), 0);
    int hits = 0;
    KxOpPlugin::SetHostCallback(
        [](void* a, void*, void* data, void*) -> int32_t {
            ++*static_cast<int*>(data);
            return a ? 17 : 4;
        },
        &hits);
    // A non-null first pointer gives 17 and a null one 4, so the argument gets through and the
    // result comes back.
    EXPECT_EQ(KxOpPlugin::CallHost(&hits, nullptr, nullptr), 17);
    EXPECT_EQ(KxOpPlugin::CallHost(nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(hits, 2);
    // Left installed, the callback would keep a pointer to hits, a local that ends with this test.
    KxOpPlugin::SetHostCallback(nullptr, nullptr);
}

TEST_F(PluginTest, SortingByDisplayNameFoldsCaseAndPutsNullFirst) {
    KxOpPlugin b(ePLUGIN_GUI, 0, "beta", 1), a(ePLUGIN_GUI, 0, "Alpha", 1), c(ePLUGIN_GUI, 0, "gamma", 1);
    KxOpPluginConfig named;
    named.name = KxUWcsDup(u"ALPHA2");
    c.ApplyConfig(named);  // sorts as "ALPHA2", after "Alpha"
    KxUPtrVector<KxOpPlugin> plugins;
    // The cast is needed because the elements of a braced list must share one type, and a bare
    // nullptr would not.
    for (KxOpPlugin* p : {&b, static_cast<KxOpPlugin*>(nullptr), &c, &a}) plugins.PushBack(p);
    KxOpPlugin::SortByDisplayName(&plugins);
    // With case folded the order is null, "alpha", "alpha2", "beta". By its internal name,
    // "gamma", c would have come last.
    EXPECT_EQ(plugins.GetAt(0), nullptr);
    EXPECT_EQ(plugins.GetAt(1), &a);
    EXPECT_EQ(plugins.GetAt(2), &c);
    EXPECT_EQ(plugins.GetAt(3), &b);
}

TEST_F(PluginTest, KindsChooseTheOptionCategory) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "file_readers"}, {1, "file_readers"}, {2, "export"},  {13, "export"},
        {14, "export"},      {16, "export"},      {17, "export"}, {18, "interface"},
        {3, "tools"},        {7, "tools"},        {20, "tools"},
    };
    for (const auto& [kind, category] : cases) {
        KxOpPlugin plugin(kind, 0, "p", 1);
        // One test runs through all kinds, so the kind is added to the message to show which one
        // failed.
        EXPECT_STREQ(plugin.CategoryName(), category) << kind;
    }
}

TEST_F(PluginTest, KeywordTablesNameEveryValueButTheFileOnlyBits) {
    uint32_t value = 0;
    // The third argument is the length of the text without its terminator, 22 characters here.
    EXPECT_TRUE(KxOpPluginLookUpKeyword(g_kxPluginCapabilityNames, "eCAP_COMMENT_IMAGELIST", 22, &value));
    EXPECT_EQ(value, 0x1u);
    EXPECT_TRUE(KxOpPluginLookUpKeyword(g_kxPluginCapabilityNames, "eCAP_NO_USER_PARAMS", 19, &value));
    EXPECT_EQ(value, 0x40000000u);
    // None of these may be found. The last passes length 10 for nine characters and a space, so
    // the space is part of the text looked up.
    EXPECT_FALSE(KxOpPluginLookUpKeyword(g_kxPluginCapabilityNames, "eCAP_SAVE", 9, &value));
    EXPECT_FALSE(KxOpPluginLookUpKeyword(g_kxPluginCapabilityNames, "eCAP_SAVE_PROGRESS", 18, &value));
    EXPECT_FALSE(KxOpPluginLookUpKeyword(g_kxPluginCapabilityNames, "eCAP_LOAD ", 10, &value));
    EXPECT_TRUE(KxOpPluginLookUpKeyword(g_kxPluginKindNames, "ePLUGIN_RULE", 12, &value));
    EXPECT_EQ(value, 19u);
    // The table ends at an entry with a null name. Kind 20 is absent here but still has a
    // category, as the test of the categories shows.
    for (const KxOpPluginKeyword* k = g_kxPluginKindNames; k->name; ++k) {
        EXPECT_NE(k->value, 9u);
        EXPECT_NE(k->value, 20u);
    }
}

TEST_F(PluginTest, ResourceTextsAreNumberedUnderTheInternalName) {
    // The key is the internal name, "_res_" and the number, so "writer" and 3 give "writer_res_3".
    KxUName::SetUserText("writer_res_3", u"Third text");
    KxOpPlugin plugin(ePLUGIN_EXPORT, 0, "writer", 1);
    EXPECT_EQ(Narrow(plugin.GetResourceText(3)), "Third text");
    // A number without a text gives null, not an empty string.
    EXPECT_EQ(plugin.GetResourceText(4), nullptr);
    EXPECT_EQ(Narrow(KxOpPluginGetResourceText("writer", 3)), "Third text");
}

}  // namespace plugin_test
