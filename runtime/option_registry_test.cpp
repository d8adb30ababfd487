/*
 * Checks how option trees are stored in the registry and read back, and how the live view of a
 * registry key behaves. Each test runs against a registry kept in a temporary folder, set up and
 * taken down by the fixture. The storage tests compare both the tree read back and the text of the
 * hive file, so a mistake made alike in writing and reading still shows. The view tests prepare
 * and change keys with direct system calls beneath the view, once from a child process, and then
 * look at what the view notices.
 */
#include "runtime/option_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/option_set_testing.h"
#include "runtime/registry.h"
#include "runtime/registry_option_set.h"
#include "runtime/registry_store.h"
#include "runtime/string.h"
#include "runtime/sys_registry.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace option_registry_test {

namespace {

using option_test::AddInt;
using option_test::AddSubSet;
using option_test::NewSet;

constexpr const char* kKey = "GlobalOptions";

// Gives each test its own folder, registry and location provider, so nothing stored by one test
// reaches the next.
class OptionRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        // The folder is named before Init, so the registry starts on the temporary directory.
        KxURegistryStore::SetFolder(std::u16string(m_dir.Path().begin(), m_dir.Path().end()).c_str());
        KxURegistry::Init();
        m_previous = KxURegistry::SetLocationProvider(&m_basic);
    }
    void TearDown() override {
        // Put back before Term, and before m_basic, a member of the fixture, is destroyed.
        KxURegistry::SetLocationProvider(m_previous);
        KxURegistry::Term();
        KxUName::Term();
    }

    // Opens the file anew on each call, so it shows the state after the latest write; the checks
    // rely on writes having reached the file by then. A missing file gives an empty string.
    std::string Hive() const {
        std::ifstream in(m_dir.Path() + "/current_user.reg", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The lines of the hive file from the key's header line up to the next key.
    std::string KeySection(const std::string& key) const {
        const std::string hive = Hive();
        // The closing bracket belongs to the search text, so "GlobalOptions" doesn't match the
        // header of "GlobalOptions\list".
        const std::string header = "[HKEY_CURRENT_USER\\Software\\VizodaZaza\\Quarlo\\1.0\\" + key + "]";
        const size_t start = hive.find(header);
        if (start == std::string::npos) return "<no key>";
        const size_t end = hive.find("\n[", start);
        return hive.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    // Supplies the "Quarlo\1.0" part of the key paths that KeySection and kViewKey spell out.
    KxUBasicRegistryLocationProvider m_basic{u"Quarlo\\1.0"};
    KxURegistryLocationProvider* m_previous = nullptr;
};

}  // namespace

// Covers the three ways an option leaves the writer: a changed value is stored, a default becomes
// a marker, and a transient set is not written. Then reads the same key with and without skipping
// markers.
TEST_F(OptionRegistry, DefaultsBecomeDefaultMarkersAndStayAbsent) {
    KxUExOptionSet* root = NewSet(nullptr, 0);
    root->AddRef();
    root->DefineBool("general.trace.control.enable_trace", false, 0, 0, nullptr, nullptr);
    root->DefineInt32("general.trace.control.trace_level", 1, 0, 0, nullptr, nullptr);
    root->MarkDefaults(true);
    // Set after MarkDefaults, so this option no longer counts as default and is stored with its
    // value, while enable_trace keeps its default tag and becomes a marker.
    ASSERT_TRUE(root->SetInt32("general.trace.control.trace_level", 3));
    KxUExOptionSet* list = NewSet(nullptr, kKxUOptionSetArray);
    KxUOption* listOption = AddSubSet(root, "list", list);
    AddInt(list, "", 7, 0);
    listOption->tag = kKxUOptionDefault;  // after the element, whose addition clears it
    AddSubSet(root, "scratch", NewSet(nullptr, kKxUOptionSetTransient));

    EXPECT_TRUE(root->WriteRegistry(kKey, kKxUOptionRegistryDefaultMarkers));
    const std::string control = KeySection("GlobalOptions\\general\\trace\\control");
    // The unnamed value is the set's header, zero here because "control" is a plain set.
    EXPECT_NE(control.find("@=dword:00000000"), std::string::npos) << control;
    EXPECT_NE(control.find("\"enable_trace\"=\"0\""), std::string::npos) << control;
    EXPECT_NE(control.find("\"trace_level\"=\"2 3\""), std::string::npos) << control;
    EXPECT_EQ(Hive().find("scratch"), std::string::npos);

    KxUExOptionSet* back = KxUExOptionSet::ReadRegistry(kKey, kKxUOptionRegistrySkipDefaults);
    back->AddRef();
    EXPECT_EQ(back->FindOption("list"), -1);  // the default array
    int32_t level = 0;
    EXPECT_TRUE(back->TryGetInt32("general.trace.control.trace_level", &level));
    EXPECT_EQ(level, 3);
    bool enabled = true;
    // The marker was skipped, so the option doesn't exist in the tree read back and the caller's
    // own default can apply.
    EXPECT_FALSE(back->TryGetBool("general.trace.control.enable_trace", &enabled));
    back->Release();

    // Without skipping, the default markers come back as values of kind none; the key's unnamed
    // value is its header, never listed, so it makes no option.
    back = KxUExOptionSet::ReadRegistry(kKey, 0);
    back->AddRef();
    // Just "general" and "list": the transient "scratch" never reached the registry.
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_STREQ(back->GetOptionName(0), "general");
    EXPECT_STREQ(back->GetOptionName(1), "list");
    KxUOptionSet* backList = back->GetSubSet(back->FindOption("list"));
    ASSERT_NE(backList, nullptr);
    EXPECT_TRUE(backList->IsArray());
    // The nested read drops the marker and, finding no other element, puts a single one back, so
    // the array still shows as default.
    EXPECT_EQ(backList->GetValueKind(0), int32_t(KxUData::eNone));
    back->Release();
    root->Release();
}

// Shows which value names count as elements of an array and that gaps between them close.
TEST_F(OptionRegistry, ArrayElementsAreNamedByIndex) {
    const char* const key = "GlobalOptions\\arr";
    ASSERT_TRUE(KxURegistry::CreateUserKey(u"GlobalOptions\\arr"));
    ASSERT_TRUE(KxURegistry::WriteDWord8(key, "", 1, KxURegistry::eUser));
    KxUData v;
    // Only "0" and "2" are taken. "100000" is one above the highest index, and the other three
    // contain a character that is no digit.
    const char* const names[] = {"0", "2", "x", "100000", "-1", "1x"};
    for (int32_t i = 0; i < 6; ++i) {
        // Each name gets its own number, 10 for "0" and 11 for "2", so the checks below can tell
        // which entry landed where.
        v.SetInt32(10 + i);
        ASSERT_TRUE(v.WriteRegistry(key, names[i], KxURegistry::eUser));
    }
    KxUExOptionSet* set = KxUExOptionSet::ReadRegistry(key, kKxUOptionRegistrySkipDefaults);
    set->AddRef();
    EXPECT_TRUE(set->IsArray());
    ASSERT_EQ(set->GetCount(), 2);
    set->GetValue(0, &v);
    EXPECT_EQ(v.GetInt32(), 10);
    set->GetValue(1, &v);
    EXPECT_EQ(v.GetInt32(), 11);  // "2" moved down
    // Elements lose their registry name; the position alone identifies them.
    EXPECT_STREQ(set->GetOptionName(1), "");
    set->Release();

    // The highest index reads as one element, without empty slots before it.
    const char* const high = "GlobalOptions\\high";
    ASSERT_TRUE(KxURegistry::CreateUserKey(u"GlobalOptions\\high"));
    ASSERT_TRUE(KxURegistry::WriteDWord8(high, "", 1, KxURegistry::eUser));
    v.SetInt32(5);
    ASSERT_TRUE(v.WriteRegistry(high, "99999", KxURegistry::eUser));
    set = KxUExOptionSet::ReadRegistry(high, 0);
    set->AddRef();
    // The reader fills 99999 null slots before this element and leaves them out when it hands the
    // records over.
    EXPECT_EQ(set->GetCount(), 1);
    set->Release();
}

// Guards the clearing of an array's key before it is written: without it the removed elements
// would stay in the hive and come back on the next read.
TEST_F(OptionRegistry, ShrunkArrayLeavesOnlyItsElements) {
    KxUExOptionSet* root = NewSet(nullptr, 0);
    root->AddRef();
    KxUExOptionSet* list = NewSet(nullptr, kKxUOptionSetArray);
    AddSubSet(root, "list", list);
    for (int32_t i = 0; i < 3; ++i) AddInt(list, "", i, 0);
    ASSERT_TRUE(root->WriteRegistry(kKey, 0));
    // Highest index first, so that 1 still means the second element afterwards.
    list->RemoveOptionAt(2);
    list->RemoveOptionAt(1);
    // Called on the nested list, whose path "list" is added to the base, so only the key
    // "GlobalOptions\list" is rewritten.
    ASSERT_TRUE(list->WriteRegistryAt(kKey, 0));
    const std::string section = KeySection("GlobalOptions\\list");
    // Also proves that the section was found, which the two absence checks after it depend on.
    EXPECT_NE(section.find("\"0\"="), std::string::npos) << section;
    EXPECT_EQ(section.find("\"1\"="), std::string::npos) << section;
    EXPECT_EQ(section.find("\"2\"="), std::string::npos) << section;

    KxUExOptionSet* back = KxUExOptionSet::ReadRegistry(kKey, 0);
    back->AddRef();
    KxUOptionSet* backList = back->GetSubSet(back->FindOption("list"));
    ASSERT_NE(backList, nullptr);
    EXPECT_EQ(backList->GetCount(), 1);
    EXPECT_EQ(backList->GetParent(), back);
    back->Release();
    root->Release();
}

namespace {

constexpr int32_t kUserHive = 2;
// The full path below the hive, as the system calls and the view take it; the KxURegistry calls
// above use keys relative to the primary root instead.
constexpr const char16_t* kViewKey = u"Software\\VizodaZaza\\Quarlo\\1.0\\View";

// Makes a null name comparable and printable; building a std::string from a null pointer is
// undefined.
std::string Text8(const char* text) {
    return text ? text : "<null>";
}

std::u16string Text16(const char16_t* text) {
    return text ? text : u"<null>";
}

}  // namespace

// Looks at the view's names, values and children for a key with two sub-keys and three values.
TEST_F(OptionRegistry, ViewNamesKeysAndValues) {
    ASSERT_TRUE(KxUSysRegistry::CreateKey(kUserHive, u"Software\\VizodaZaza\\Quarlo\\1.0\\View\\A.b"));
    ASSERT_TRUE(KxUSysRegistry::CreateKey(kUserHive, u"Software\\VizodaZaza\\Quarlo\\1.0\\View\\C_d"));
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUserHive, kViewKey, u"", u"unnamed"));
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUserHive, kViewKey, u"Num", 7));
    ASSERT_TRUE(KxUSysRegistry::WriteQWord(kUserHive, kViewKey, u"Big", 1ull << 40));

    KxURegistryOptionSet* view = new KxURegistryOptionSet(kUserHive, kViewKey);
    view->AddRef();
    ASSERT_EQ(view->GetSubKeyCount(), 2);
    ASSERT_EQ(view->GetRegistryOptionCount(), 3);
    EXPECT_EQ(view->GetFlags(), 0x28u);
    std::set<std::string> names;
    std::set<std::u16string> userNames;
    // Sub-keys take indexes 0 and 1 and values 2 to 4, which the class check relies on. Names are
    // collected in sets because the order within each group is not part of the test.
    for (int32_t i = 0; i < view->GetCount(); ++i) {
        names.insert(Text8(view->GetOptionName(i)));
        userNames.insert(Text16(view->GetOptionUserName(i)));
        EXPECT_EQ(view->GetOptionLevel(i), 1);
        EXPECT_EQ(Text8(view->GetOptionClass(i)), i < 2 ? "<null>" : "registry");
    }
    // Option names are lower case, with "." turned into "_" and "_" doubled: "A.b" gives "a_b" and
    // "C_d" gives "c__d". The user names keep the registry's spelling.
    EXPECT_EQ(names, (std::set<std::string>{"a_b", "c__d", "default", "num", "big"}));
    EXPECT_EQ(userNames, (std::set<std::u16string>{u"A.b", u"C_d", u"(Default)", u"Num", u"Big"}));
    // Index 5 is one past the last option and gives null instead of failing.
    EXPECT_EQ(view->GetOptionName(5), nullptr);
    EXPECT_EQ(view->GetOptionUserName(5), nullptr);

    KxUData value;
    for (int32_t i = 2; i < view->GetCount(); ++i) {
        const std::string name = view->GetOptionName(i);
        // Reset to a bool before each read, so a value the view doesn't fill in is recognised by
        // its unchanged type, as with the 64-bit "Big".
        value.SetBool(true);
        EXPECT_EQ(view->GetValue(i, &value), nullptr);
        if (name == "big") {
            EXPECT_EQ(value.GetType(), int32_t(KxUData::eBool));  // left untouched
        } else if (name == "num") {
            EXPECT_EQ(value.GetInt32(), 7);
        } else {
            EXPECT_EQ(Text16(value.GetWString()), u"unnamed");
        }
    }
    KxUOptionSet* child = view->GetSubSet(0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetParent(), view);
    EXPECT_EQ(view->GetSubSet(0), child);  // made once
    view->Release();
}

// A view may write only while the key is as it last saw it. Its own writes keep it in step, a
// foreign one blocks it until Resync.
TEST_F(OptionRegistry, ViewRefusesWritesAfterAnotherProcessChangedTheKey) {
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(kUserHive, kViewKey, u"Num", 7));
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUserHive, kViewKey, u"Text", u"a"));
    KxURegistryOptionSet* view = new KxURegistryOptionSet(kUserHive, kViewKey);
    view->AddRef();
    ASSERT_EQ(view->GetCount(), 2);
    // The order of the two values is not assumed: one is found by name, the other must be the
    // remaining index.
    const int32_t num = Text8(view->GetOptionName(0)) == "num" ? 0 : 1;
    const int32_t text = 1 - num;
    KxUData value;
    KxUString error;
    // Its own writes never make it stale.
    for (int32_t i = 0; i < 3; ++i) {
        // Writes 10, 11 and 12; the last one is what the registry must still hold after the
        // refused write below.
        value.SetInt32(10 + i);
        EXPECT_TRUE(view->SetValue(num, value, &error));
    }
    value.SetWString(u"b");
    EXPECT_TRUE(view->SetValue(text, value, &error));
    EXPECT_TRUE(view->IsInSync());

    // The child adds a different value, so this shows that any change to the key counts, not just
    // one to the option being written.
    const KxTestChildResult child =
        KxTestRunInChild([] { KxUSysRegistry::WriteDWord(kUserHive, kViewKey, u"Other", 1); });
    ASSERT_TRUE(child.exited);
    EXPECT_FALSE(view->IsInSync());
    value.SetInt32(99);
    EXPECT_FALSE(view->SetValue(num, value, &error));
    EXPECT_NE(error.GetLength(), 0);
    uint32_t stored = 0;
    ASSERT_TRUE(KxUSysRegistry::ReadDWord(kUserHive, kViewKey, u"Num", &stored));
    // Still 12 and not 99: the refused write left the registry untouched.
    EXPECT_EQ(stored, 12u);

    // After this the same write goes through. The old index is used again, so the test also relies
    // on the added "Other" not moving "Num".
    EXPECT_TRUE(view->Resync());
    EXPECT_TRUE(view->SetValue(num, value, &error));
    ASSERT_TRUE(KxUSysRegistry::ReadDWord(kUserHive, kViewKey, u"Num", &stored));
    EXPECT_EQ(stored, 99u);
    view->Release();
}

// Checks that a sync started at the root reaches a view two levels down and renews the sub-sets it
// has already made.
TEST_F(OptionRegistry, SyncTreeRemakesTheViewsChildren) {
    ASSERT_TRUE(KxUSysRegistry::CreateKey(kUserHive, u"Software\\VizodaZaza\\Quarlo\\1.0\\View\\Sub"));
    KxUExOptionSet* root = NewSet(nullptr, 0);
    root->AddRef();
    KxUExOptionSet* registry = NewSet(nullptr, 0);
    AddSubSet(root, "registry", registry);
    KxURegistryOptionSet* view = new KxURegistryOptionSet(kUserHive, kViewKey);
    AddSubSet(registry, "current_user", view);
    // Fetched before the value is written, so the view already holds an empty child that has to be
    // replaced.
    KxUOptionSet* sub = view->GetSubSet(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetCount(), 0);
    ASSERT_TRUE(
        KxUSysRegistry::WriteDWord(kUserHive, u"Software\\VizodaZaza\\Quarlo\\1.0\\View\\Sub", u"New", 1));
    KxURegistryOptionSet::SyncTree(root);
    // Asked for again, because the sync remakes the children and the earlier pointer must not be
    // used any more.
    sub = view->GetSubSet(0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->GetCount(), 1);
    EXPECT_STREQ(sub->GetOptionName(0), "new");
    // The view hangs in the tree and the test took no reference to it, so releasing the root is
    // enough.
    root->Release();
}

}  // namespace option_registry_test
