/*
 * Writes typed values through the registry layer and reads them back, checking both the raw stored
 * text and the resulting value. The fixture points the registry store at a temporary folder,
 * starts the registry and then the value support, and installs its own location provider, so that
 * the relative key "Values" lands under kKey. Tests either write through KxUData and inspect the
 * text with Stored, or plant a text through KxUSysRegistry and read it through KxUData.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "runtime/sys_registry.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace data_registry_test {

namespace {

constexpr const char16_t* kKey = u"Software\\VizodaZaza\\Quarlo\\1.0\\Values";
constexpr uint32_t kUser = KxURegistry::eUser;

class DataRegistry : public ::testing::Test {
protected:
    // The store's folder is chosen before the registry starts. The previous provider is kept so
    // that TearDown can put it back.
    void SetUp() override {
        KxURegistryStore::SetFolder(std::u16string(m_dir.Path().begin(), m_dir.Path().end()).c_str());
        KxURegistry::Init();
        KxUData::Init();
        m_previous = KxURegistry::SetLocationProvider(&m_basic);
        KxUSysError::ClearLog();
    }
    // m_basic is a member of the fixture, so it is uninstalled first; the registry must not keep a
    // pointer to it once the fixture is gone. The two Term calls run in the reverse order of the
    // Init calls.
    void TearDown() override {
        KxURegistry::SetLocationProvider(m_previous);
        KxUData::Term();
        KxURegistry::Term();
    }
    // The stored text as the registry holds it.
    std::u16string Stored(const char16_t* name) {
        KxUString text;
        if (!KxUSysRegistry::ReadString(2, kKey, name, &text, 0)) return u"<missing>";
        return text.GetData() ? text.GetData() : u"";
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    KxUBasicRegistryLocationProvider m_basic{u"Quarlo\\1.0"};
    KxURegistryLocationProvider* m_previous = nullptr;
};

TEST_F(DataRegistry, ValuesTravelAsTheirEncodedText) {
    KxUData value;
    // The literal is split because a hex escape takes as many hex digits as follow, and the final
    // e would be read as part of \x9F.
    value.SetString(
        "Gr\xC3\xBC\xC3\x9F"
        "e");
    ASSERT_TRUE(value.WriteRegistry("Values", "Greeting", kUser));
    EXPECT_EQ(Stored(u"Greeting"), u"9Grüße");
    value.SetString("abc");
    ASSERT_TRUE(value.WriteRegistry("Values", "Plain", kUser));
    EXPECT_EQ(Stored(u"Plain"), u"9abc");
    value.SetInt32(-42);
    ASSERT_TRUE(value.WriteRegistry("Values", "Count", kUser));
    // A number has a space between the kind digit and its text, while a string follows its digit
    // directly, as in 9abc.
    EXPECT_EQ(Stored(u"Count"), u"2 -42");

    const KxUData none;
    KxUData back;
    ASSERT_TRUE(back.ReadRegistry("Values", "Greeting", none, kUser));
    ASSERT_EQ(back.GetType(), KxUData::eString);
    EXPECT_STREQ(back.GetString(),
                 "Gr\xC3\xBC\xC3\x9F"
                 "e");
    ASSERT_TRUE(back.ReadRegistry(u"Values", u"Plain", none, kUser));
    EXPECT_STREQ(back.GetString(), "abc");
    ASSERT_TRUE(back.ReadRegistry("Values", "Count", none, kUser));
    ASSERT_EQ(back.GetType(), KxUData::eInt32);
    EXPECT_EQ(back.GetInt32(), -42);

    KxUName* name = new KxUName(u"Anzeige", "intern");
    value.SetName(name);
    ASSERT_TRUE(value.WriteRegistry("Values", "Name", kUser));
    ASSERT_TRUE(back.ReadRegistry("Values", "Name", none, kUser));
    ASSERT_EQ(back.GetType(), KxUData::eName);
    EXPECT_STREQ(back.GetName()->GetInternalName(), "intern");
    EXPECT_EQ(std::u16string(back.GetName()->GetUserName()), u"Anzeige");
    back.Clear();
    value.Clear();
}

TEST_F(DataRegistry, MissingOrEmptyValuesGiveTheDefault) {
    KxUData def;
    def.SetDouble(0.25, KxUData::eLinear);
    KxUData back;
    // A value unlike the default, so that the comparison below can hold only if the read replaced
    // it.
    back.SetInt32(9);
    EXPECT_TRUE(back.ReadRegistry("Values", "Missing", def, kUser | KxURegistry::eQuiet));
    EXPECT_TRUE(back.Equals(def));
    EXPECT_EQ(Stored(u"Missing"), u"<missing>");

    // Written back in the registry form, which reads as the default again.
    EXPECT_TRUE(back.ReadRegistry("Values", "Kept", def, kUser | KxURegistry::eWriteDefault));
    KxUString encoded;
    def.EncodeText(&encoded);
    EXPECT_EQ(Stored(u"Kept"), std::u16string(encoded.GetData()));
    KxUData other;
    // The second read gets a different default, so a result equal to def must have come from the
    // stored text.
    other.SetBool(1);
    ASSERT_TRUE(back.ReadRegistry("Values", "Kept", other, kUser));
    EXPECT_TRUE(back.Equals(def));

    // A present but empty text takes the same path as a missing one in DecodeRegistryText and
    // yields the default.
    ASSERT_TRUE(KxUSysRegistry::WriteString(2, kKey, u"Empty", u""));
    EXPECT_TRUE(back.ReadRegistry("Values", "Empty", other, kUser));
    EXPECT_TRUE(back.Equals(other));

    // A text that is no encoded value reads as kind 0 and fails.
    ASSERT_TRUE(KxUSysRegistry::WriteString(2, kKey, u"Bad", u"2 x"));
    EXPECT_FALSE(back.ReadRegistry("Values", "Bad", other, kUser));
    EXPECT_EQ(back.GetType(), KxUData::eNone);
}

}  // namespace

}  // namespace data_registry_test
