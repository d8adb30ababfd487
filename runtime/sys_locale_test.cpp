#include "runtime/sys_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Names the user locale in the environment for one test and puts the old value back.
class UserLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("LC_ALL");
        m_had = saved != nullptr;
        if (saved) m_saved = saved;
    }
    void TearDown() override {
        if (m_had) {
            setenv("LC_ALL", m_saved.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

private:
    bool m_had = false;
    std::string m_saved;
};

TEST_F(UserLocale, ThousandsSeparatorIsCutToTheBuffer) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    char16_t buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
    KxUSysLocale::GetThousandsSeparator(buffer, 5);
    EXPECT_EQ(std::u16string(buffer), u".");
    KxUSysLocale::GetThousandsSeparator(buffer, 1);
    EXPECT_EQ(buffer[0], 0);
    KxUSysLocale::GetThousandsSeparator(nullptr, 5);
    setenv("LC_ALL", "no_SUCH.locale", 1);
    buffer[0] = u'x';
    KxUSysLocale::GetThousandsSeparator(buffer, 5);
    EXPECT_EQ(buffer[0], 0);
}

}  // namespace
