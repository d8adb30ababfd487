#include "win32/basic_string_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/group.h"
#include "scene/property_attribute.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "selection/selection_testing.h"
#include "testing/held_names.h"
#include "testing/runtime_scope.h"
#include "win32/publish_dlg.h"

namespace basic_string_convert_test {

namespace {

std::u16string Convert(const char16_t* text, int32_t flags) {
    KxUString out;
    EXPECT_EQ(KxOmWin32BasicStringConvert(text, &flags, &out), 1);
    return std::u16string(out.GetData() ? out.GetData() : u"", size_t(out.GetLength()));
}

}  // namespace

TEST(KxOmWin32BasicStringConvert, FoldsDiacriticsWidthAndCaseOneUnitForOne) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        const char16_t* text;
        int32_t flags;
        std::u16string converted;
    };
    const Case cases[] = {
        {"accents and case", u"Émile", 0x90, u"EMILE"},
        {"plain and case", u"emile", 0x90, u"EMILE"},
        {"accents only", u"Ça été", 0x80, u"Ca ete"},
        {"width", u"ab 1!", 0x100, u"ａｂ　１！"},
        {"width of the currency and sign forms", u"¢£¬¯¦¥₩", 0x100, u"￠￡￢￣￤￥￦"},
        {"half-width katakana and Hangul", u"ｶﾞｰ\uFFA1\uFFC2", 0x100, u"カ゛ー\u3131\u314F"},
        {"wildcards become wide", u"a?*", 0x100, u"ａ？＊"},
        {"no decomposition keeps the unit", u"中", 0x80, u"中"},
        {"Hangul syllables are kept", u"한", 0x80, u"한"},
        {"a lone surrogate is kept", u"a\xD800z", 0x180, u"ａ\xD800ｚ"},
        {"no flags copy", u"École", 0, u"École"},
        {"empty", u"", 0x190, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string converted = Convert(c.text, c.flags);
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(converted.size(), std::u16string(c.text).size());
    }
    int32_t flags = 0x90;
    EXPECT_EQ(KxOmWin32BasicStringConvert(u"x", &flags, nullptr), 0);
    EXPECT_EQ(Convert(nullptr, 0x90), u"");
}

// Two named nodes, "École" and "Wall", below a root; the search looks at the item's name.
class KxOmWin32BasicStringSearch : public ::testing::Test {
protected:
    KxOmWin32BasicStringSearch() {
        KxOpSelection::Init();
        KxOaGroup::Initialise();
        KxOaPropertyAttribute::Initialise();
        m_tree.a->node->SetUserName(u"École");
        m_tree.b->node->SetUserName(u"Wall");
        m_name = m_names.Hold(KxUName::CreateWellKnown(0, nullptr));
    }
    ~KxOmWin32BasicStringSearch() override {
        m_names.Release();
        KxOaPropertyAttribute::Terminate();
        KxOaGroup::Terminate();
        KxOpSelection::Term();
    }

    std::vector<KxOaInstanceLink*> Find(int32_t flags, int32_t test, const char16_t* value) {
        KxOpFindSpec spec;
        auto* condition = new KxOpFindCondition();
        KxUData text;
        text.SetWString(value);
        condition->Construct(nullptr, m_name, flags, test, text);
        spec.AddCondition(condition);
        spec.GetLocator().GetSelection().AddPath(m_tree.root);
        spec.SetMode(eFindBelow);
        KxOpFind find(nullptr, &spec);
        KxOpSelection out;
        find.FindAll(&out);
        return std::vector<KxOaInstanceLink*>(out.Begin(), out.End());
    }

    KxTestRuntimeScope m_runtime;
    selection_testing::LinkTree m_tree;
    KxTestHeldNames m_names;
    KxUName* m_name = nullptr;
};

TEST_F(KxOmWin32BasicStringSearch, TheSearchComparesConvertedTextsWhileTheConverterIsInstalled) {
    using Links = std::vector<KxOaInstanceLink*>;
    const Links ecole{m_tree.a};
    struct Case {
        const char* name;
        int32_t flags;
        int32_t test;
        const char16_t* value;
        Links withConverter;
        Links without;
    };
    const Case cases[] = {
        {"contains, accents and case", 0x90, eFindContains, u"ecole", ecole, {}},
        {"equals, accents and case", 0x90, eFindEquals, u"ECOLE", ecole, {}},
        {"equals, accents only", 0x80, eFindEquals, u"Ecole", ecole, {}},
        {"wildcard, the wide forms", 0x190, eFindWildcard, u"Ec?l*", ecole, {}},
        {"case alone keeps upper-casing", 0x10, eFindContains, u"ÉCO", ecole, ecole},
        {"no bits: exact", 0, eFindContains, u"ecole", {}, {}},
    };
    KxOmWin32PublishDlg::Init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.flags, c.test, c.value), c.withConverter);
    }
    KxOmWin32PublishDlg::Term();
    EXPECT_EQ(KxOpFindGetValueConverter(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.flags, c.test, c.value), c.without);
    }
}

TEST_F(KxOmWin32BasicStringSearch, TheConverterGoesWithTheLastTermOfItsComponent) {
    KxOmWin32BasicString::Init();
    KxOmWin32PublishDlg::Init();
    KxOmWin32BasicString::Term();
    EXPECT_EQ(KxOpFindGetValueConverter(), &KxOmWin32BasicStringConvert);
    EXPECT_EQ(Find(0x90, eFindContains, u"ecole"), std::vector<KxOaInstanceLink*>{m_tree.a});
    KxOmWin32PublishDlg::Term();
    EXPECT_EQ(KxOpFindGetValueConverter(), nullptr);
    EXPECT_TRUE(Find(0x90, eFindContains, u"ecole").empty());
}

}  // namespace basic_string_convert_test
