/*
 * Exercises the search of a selection by conditions, and the property node that lists an
 * occurrence's categories, against one small tree. The fixture builds that tree and its property
 * groups anew for each test. Spec and All wrap a whole search, while the Condition tables bypass
 * the walk and judge a single occurrence. Expected lists are written in report order, so comparing
 * them checks order and duplicates as well as membership. The progress classes let a test cancel a
 * search or refuse it at a chosen report.
 */
#include "selection/find.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/group.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "selection/property_node.h"
#include "selection/selection.h"
#include "selection/selection_testing.h"
#include "testing/held_names.h"

namespace find_test {

namespace {

using selection_testing::LinkTree;
using Links = std::vector<KxOaInstanceLink*>;

// The time cases give their values as offsets from this stamp, so they depend on the distance to
// it and not on the moment it names.
constexpr int64_t kStamp = 1700000000;

// Cancels when asked whether it was cancelled, or at the given report.
class CancellingProgress : public KxOpProgress {
public:
    using KxOpProgress::BeginStep;
    CancellingProgress(bool cancelled, int32_t refuseAt) : m_cancelled(cancelled), m_refuseAt(refuseAt) {}
    // The report is recorded before it is judged, so a limit of 0 refuses the first one and a
    // limit of 100 lets a hundred pass. The count is the length of the shared list, so reports
    // left over from an earlier search use up the limit too.
    bool SetFraction(double fraction, int32_t) override {
        fractions.push_back(fraction);
        return int32_t(fractions.size()) <= m_refuseAt;
    }
    void BeginStep(double, const char16_t*) override {}
    void EndStep(int32_t) override {}
    bool IsCancelled() override { return m_cancelled; }
    void SetText(const char16_t*) override {}
    bool ReportError(int32_t, const char16_t*, int32_t) override { return false; }

    // Static because the tests never hold the progress object, which CreateProgress hands to its
    // caller; they read the reports here once the search has returned. The list grows across
    // objects until a test clears it.
    static std::vector<double> fractions;

private:
    bool m_cancelled;
    int32_t m_refuseAt;
};
std::vector<double> CancellingProgress::fractions;

class ProgressState : public KxOpState {
public:
    ProgressState(bool cancelled, int32_t refuseAt) : m_cancelled(cancelled), m_refuseAt(refuseAt) {}
    // Keeps no pointer to the new object, just the count, which shows how many times searches
    // asked for progress.
    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override {
        ++created;
        return new CancellingProgress(m_cancelled, m_refuseAt);
    }
    int32_t created = 0;

private:
    bool m_cancelled;
    int32_t m_refuseAt;
};

// The tree root {a {a1, a2}, b} with property groups: a and a1 are elements with tags, a1 also
// has measures, a stamp and a hidden group, b is a named node with an identity group only.
class KxOpFindTest : public ::testing::Test {
protected:
    // The three set-up calls come before any tree, group or name is made, and the destructor
    // undoes them last, in reverse order. The order of the AddAttribute calls matters too: it
    // gives a1 its category indexes, Element 1 and Secret 2.
    KxOpFindTest() {
        KxOpSelection::Init();
        KxOaGroup::Initialise();
        KxOaPropertyAttribute::Initialise();
        m_tree = std::make_unique<LinkTree>();
        m_element = Name(u"Element", "Element");
        m_identity = Name(u"Identity", "Identity");
        m_tag = Name(u"Tag", "Tag");
        m_a1Group = Group(m_element, u"Door group");
        m_a1Group->Properties().AddWString(m_tag, u"D-1");
        m_a1Group->Properties().AddLinear(Name(u"Width", "Width"), 2.5);
        m_a1Group->Properties().AddInt32(Name(u"Count", "Count"), 4);
        m_a1Group->Properties().AddTime(Name(u"Stamp", "Stamp"), kStamp);
        // It comes after the other properties, so a test that judged just the first Tag would miss
        // D-2. It also lets Equals and NotEquals with D-1 both pass on a1.
        m_a1Group->Properties().AddWString(m_tag, u"D-2");  // a second property of the same name
        m_tree->a1->node->AddAttribute(m_a1Group);
        auto* hidden = Group(Name(u"Secret", "Secret"), u"Hidden");
        hidden->Properties().AddWString(Name(u"Key", "Key"), u"k");
        // This bit makes the group hidden: conditions still search it, but a property node with
        // display mask 8 and no internal flag leaves it out.
        hidden->SetClassBit(true);
        m_tree->a1->node->AddAttribute(hidden);
        auto* aGroup = Group(m_element, u"Wall group");
        aGroup->Properties().AddWString(m_tag, u"A-1");
        m_tree->a->node->AddAttribute(aGroup);
        auto* bGroup = Group(m_identity, u"Ident");
        bGroup->Properties().AddWString(Name(u"Mark", "Mark"), u"M7");
        m_tree->b->node->AddAttribute(bGroup);
        // The node b has a name of its own and a1 has none, which gives the item-name conditions a
        // present and an absent case.
        m_tree->b->node->SetUserName(u"Door");
    }
    ~KxOpFindTest() override {
        // The tree is reset by hand because members are destroyed after this body has run, when
        // the classes used by its nodes and groups would already be terminated. The names are
        // released after the tree, whose properties are built on them.
        m_tree.reset();
        m_names.Release();
        KxOaPropertyAttribute::Terminate();
        KxOaGroup::Terminate();
        KxOpSelection::Term();
    }

    // The fixture holds the name until its destructor releases m_names, so tests can pass the raw
    // pointer around without counting it.
    KxUName* Name(const char16_t* user, const char* internal) { return m_names.Make(user, internal); }
    // Conditions match the kind as the category, while userName is the group's own name, which a
    // property node displays. The caller attaches the returned group to a node.
    static KxOaExPropertyAttribute* Group(KxUName* kind, const char16_t* userName) {
        auto* group = new KxOaExPropertyAttribute(userName);
        group->SetClassUserName(kind);
        return group;
    }
    // A specification of one condition over the scope.
    static std::unique_ptr<KxOpFindSpec> Spec(KxUName* category, KxUName* property, int32_t test,
                                              int32_t mode, std::initializer_list<KxOaInstanceLink*> scope) {
        // The condition gets an empty value, so this suits tests that compare nothing, such as
        // eFindProp and eFindAttrib; others must replace it. The scope may be empty when the
        // caller adds its own paths. The disjoint flag keeps its default, so tests that rely on it
        // set it themselves.
        auto spec = std::make_unique<KxOpFindSpec>();
        auto* condition = new KxOpFindCondition();
        condition->Construct(category, property, 0, test, KxUData());
        spec->AddCondition(condition);
        for (KxOaInstanceLink* link : scope) spec->GetLocator().GetSelection().AddPath(link);
        spec->SetMode(mode);
        return spec;
    }
    static Links All(const KxOpFindSpec& spec, int32_t* result) {
        // With no state there is no document to take progress from, so these searches run without
        // reports. The returned links belong to the tree and outlive the local selection.
        KxOpFind find(nullptr, &spec);
        KxOpSelection out;
        *result = find.FindAll(&out);
        return Links(out.Begin(), out.End());
    }

    std::unique_ptr<LinkTree> m_tree;
    KxUName* m_element = nullptr;
    KxUName* m_identity = nullptr;
    KxUName* m_tag = nullptr;
    // Borrowed from the node of a1, so it is usable until the tree is reset.
    KxOaExPropertyAttribute* m_a1Group = nullptr;
    KxTestHeldNames m_names;
};

// A condition's value as a table can hold it.
struct Value {
    int32_t kind = KxUData::eNone;
    double number = 0;
    int64_t bits = 0;
    // Just the pointer is kept, so the text must outlive the table: a literal, or a string
    // declared before it.
    const char16_t* text = nullptr;

    void Fill(KxUData* out) const {
        switch (kind) {
            case KxUData::eWString:
                out->SetWString(text);
                break;
            case KxUData::eInt32:
                out->SetInt32(int32_t(bits));
                break;
            case KxUData::eTime:
                out->SetTime(bits);
                break;
            case KxUData::eNone:
                out->Clear();
                break;
            default:
                // Any kind not listed above is taken as a floating-point one and passed on as the
                // tag of the number, so Real(2.5, KxUData::eLinear) becomes a length of 2.5.
                out->SetDouble(number, kind);
        }
    }
};

Value Text(const char16_t* text) {
    return Value{KxUData::eWString, 0, 0, text};
}
// The kind must be one that Fill sends to its default branch. With KxUData::eInt32, Fill would
// read bits, which stays 0 here, and lose the number.
Value Real(double number, int32_t kind) {
    return Value{kind, number, 0, nullptr};
}
Value Integer(int32_t number) {
    return Value{KxUData::eInt32, 0, number, nullptr};
}
Value Time(int64_t seconds) {
    return Value{KxUData::eTime, 0, seconds, nullptr};
}

struct Condition {
    const char* name;
    KxUName* category;
    KxUName* property;
    int32_t flags;
    int32_t test;
    Value value;
    bool passes;

    // Judges one path directly, with no scope, mode or grouping involved. A null category or
    // property is passed on as it is; the field passes is not read here but compared by the
    // caller.
    bool Test(KxOpFind& find, KxOaInstanceLink* path) const {
        KxUData data;
        value.Fill(&data);
        KxOpFindCondition condition;
        condition.Construct(category, property, flags, test, data);
        return find.TestCondition(condition, path, nullptr);
    }
};

}  // namespace

TEST_F(KxOpFindTest, ModesChooseWhatOfTheScopeIsReported) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t disjoint;
        Links scope;
        Links found;
    };
    LinkTree& t = *m_tree;
    // Both a and a1 match the condition, one below the other, which is what tells the modes apart.
    // From root, a disjoint search reports a and skips its children, while a non-disjoint one goes
    // on to a1. Selected mode keeps the order of the scope, {a1, a}, but the nested scope {a1, a}
    // in all mode comes back in tree order, {a, a1}, without a second a1.
    const Case cases[] = {
        {"selected only", eFindSelected, 1, {t.a1, t.b, t.a}, {t.a1, t.a}},
        {"all, stopping below a match", eFindAll, 1, {t.root}, {t.a}},
        {"all, descending below a match", eFindAll, 0, {t.root}, {t.a, t.a1}},
        {"below, never the scope itself", eFindBelow, 1, {t.a}, {t.a1}},
        {"below a leaf", eFindBelow, 1, {t.a1}, {}},
        {"nested scope paths, once each", eFindAll, 0, {t.a1, t.a}, {t.a, t.a1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = Spec(m_element, m_tag, eFindProp, c.mode, {});
        spec->SetDisjoint(c.disjoint);
        for (KxOaInstanceLink* link : c.scope) spec->GetLocator().GetSelection().AddPath(link);
        int32_t result = -1;
        EXPECT_EQ(All(*spec, &result), c.found);
        // An empty list must come with its own result code, so a search that ran and matched
        // nothing differs from one that had no specification.
        EXPECT_EQ(result, c.found.empty() ? KxOpFind::eNothingFound : KxOpFind::eFound);
    }

    KxOpFind none(nullptr, nullptr);
    KxOpSelection out;
    out.AddPath(t.b);
    EXPECT_EQ(none.FindAll(&out), KxOpFind::eNoSpecification);
    EXPECT_EQ(none.FindFirst(), KxOpFind::eNoSpecification);
    EXPECT_EQ(none.FindNext(), KxOpFind::eNoSpecification);

    // Without conditions every visited occurrence matches.
    KxOpFindSpec open;
    open.GetLocator().GetSelection().AddPath(t.root);
    // The root itself matches here, so a disjoint search would stop there and report nothing below
    // it.
    open.SetDisjoint(0);
    int32_t result = -1;
    EXPECT_EQ(All(open, &result), (Links{t.root, t.a, t.a1, t.a2, t.b}));
}

TEST_F(KxOpFindTest, EachTestKindJudgesTheOccurrencesProperties) {
    // Width is a length of 2.5. Floating-point kinds compare by number across kinds, so a plain
    // real or an area of 2.5 also fits it.
    KxUName* width = Name(u"Width", "Width");
    // Count is the integer 4. Integers do not compare with reals: "at most 9.0" fails although 4
    // is smaller.
    KxUName* count = Name(u"Count", "Count");
    // The condition's value is the end of the window, and the property must lie in it: later than
    // the value less 86400 seconds, and no later than the value. A value of kStamp + 86399 passes,
    // kStamp + 86400 just fails, and kStamp - 1 fails because the stamp is then in the future.
    // Near the lowest int64_t, subtracting a day would overflow, and the answer must still be
    // false.
    KxUName* stamp = Name(u"Stamp", "Stamp");
    // For eFindNoProp the category has to be there and lack the property. A missing category fails
    // it, so it is not the inverse of eFindProp.
    KxUName* missing = Name(u"Missing", "Missing");
    KxUName* otherCategory = Name(u"Other", "Other");
    // A NaN has no order, so a comparison with it must fail instead of passing by default.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row is judged on a1. The tests look for some property that passes, so NotEquals with
    // D-1 is true because D-2 differs. An empty text is contained in nothing, and ordering tests
    // fail on text. Without a flag both the user text and the internal name must agree; a flag
    // narrows the match to one of them. The base user name means the group's name when a category
    // is given, and the node's own when it is null.
    const Condition cases[] = {
        {"never", m_element, m_tag, 0, eFindNever, {}, false},
        {"has the category", m_element, nullptr, 0, eFindAttrib, {}, true},
        {"lacks a category", otherCategory, nullptr, 0, eFindAttrib, {}, false},
        {"no category", otherCategory, nullptr, 0, eFindNoAttrib, {}, true},
        {"has the property", m_element, m_tag, 0, eFindProp, {}, true},
        {"no such property", m_element, missing, 0, eFindProp, {}, false},
        {"no_prop where the category lacks it", m_element, missing, 0, eFindNoProp, {}, true},
        {"no_prop where the category is missing", otherCategory, m_tag, 0, eFindNoProp, {}, false},
        {"no_prop of a present property", m_element, m_tag, 0, eFindNoProp, {}, false},
        {"same type, numeric family", m_element, width, 0, eFindSameType, Real(1, KxUData::eReal), true},
        {"same type, another kind", m_element, m_tag, 0, eFindSameType, Integer(1), false},
        {"equals the text", m_element, m_tag, 0, eFindEquals, Text(u"D-1"), true},
        {"equals the second property of the name", m_element, m_tag, 0, eFindEquals, Text(u"D-2"), true},
        {"equals in another case", m_element, m_tag, 0, eFindEquals, Text(u"d-1"), false},
        {"equals ignoring case", m_element, m_tag, eIgnoreCase, eFindEquals, Text(u"d-1"), true},
        {"not equals: some property differs", m_element, m_tag, 0, eFindNotEquals, Text(u"D-1"), true},
        {"equals a real as a length", m_element, width, 0, eFindEquals, Real(2.5, KxUData::eReal), true},
        {"less than", m_element, width, 0, eFindLessThan, Real(3, KxUData::eLinear), true},
        {"greater than", m_element, width, 0, eFindGreaterThan, Real(3, KxUData::eLinear), false},
        {"greater equal", m_element, width, 0, eFindGreaterEqual, Real(2.5, KxUData::eArea), true},
        {"less than NaN", m_element, width, 0, eFindLessThan, Real(nan, KxUData::eLinear), false},
        {"integer at least", m_element, count, 0, eFindGreaterEqual, Integer(4), true},
        {"integer below", m_element, count, 0, eFindLessThan, Integer(4), false},
        {"integer against a real", m_element, count, 0, eFindLessEqual, Real(9, KxUData::eReal), false},
        {"contains", m_element, m_tag, 0, eFindContains, Text(u"-"), true},
        {"contains ignoring case", m_element, m_tag, eIgnoreCase, eFindContains, Text(u"d-"), true},
        {"contains nothing", m_element, m_tag, 0, eFindContains, Text(u""), false},
        {"contains on a number", m_element, width, 0, eFindContains, Text(u"2"), false},
        {"greater than on text", m_element, m_tag, 0, eFindGreaterThan, Text(u"A"), false},
        {"within a day of the stamp itself", m_element, stamp, 0, eFindWithinDay, Time(kStamp), true},
        {"within a day: one second after the day before", m_element, stamp, 0, eFindWithinDay,
         Time(kStamp + 86399), true},
        {"within a day: the day before itself", m_element, stamp, 0, eFindWithinDay, Time(kStamp + 86400),
         false},
        {"within a day: a second early", m_element, stamp, 0, eFindWithinDay, Time(kStamp - 1), false},
        {"within a week", m_element, stamp, 0, eFindWithinWeek, Time(kStamp + 604799), true},
        {"within a day of the earliest time", m_element, stamp, 0, eFindWithinDay,
         Time(std::numeric_limits<int64_t>::min() + 5), false},
        {"time later", m_element, stamp, 0, eFindGreaterThan, Time(kStamp - 1), true},
        {"hidden groups are searched",
         Name(u"Secret", "Secret"),
         Name(u"Key", "Key"),
         0,
         eFindProp,
         {},
         true},
        {"the category by its user text",
         Name(u"Element", "Elsewhere"),
         m_tag,
         eCategoryByUserName,
         eFindProp,
         {},
         true},
        {"the category by both texts", Name(u"Element", "Elsewhere"), m_tag, 0, eFindProp, {}, false},
        {"the category by its internal name",
         Name(u"Elsewhere", "Element"),
         m_tag,
         eCategoryByInternalName,
         eFindProp,
         {},
         true},
        {"the property by its internal name",
         m_element,
         Name(u"Label", "Tag"),
         ePropertyByInternalName,
         eFindProp,
         {},
         true},
        {"the property by both texts", m_element, Name(u"Label", "Tag"), 0, eFindProp, {}, false},
        {"the group's own name", m_element, Name(nullptr, "KxOaSceneBaseUserName"), 0, eFindEquals,
         Text(u"Door group"), true},
        {"the item name of a node without one",
         nullptr,
         Name(nullptr, "KxOaSceneBaseUserName"),
         0,
         eFindProp,
         {},
         false},
    };
    // One object without state or specification serves the whole table, since TestCondition is
    // given its condition and path directly.
    KxOpFind find(nullptr, nullptr);
    for (const Condition& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.Test(find, m_tree->a1), c.passes);
    }
}

TEST_F(KxOpFindTest, WildcardsMatchWholeTexts) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool matches;
    };
    // The pattern has to cover the whole text. For "abcbc" and "a*bc" the first "bc" leaves "bc"
    // over, so the star must stretch to the second one; "abcbd" has no such ending. A star may
    // stand for nothing, as in "ac", but a question mark needs one character.
    const Case cases[] = {
        {u"abc", u"a*c", true},     {u"ac", u"a*c", true},    {u"ab", u"a*c", false},
        {u"abc", u"a?c", true},     {u"ac", u"a?c", false},   {u"", u"*", true},
        {u"", u"", true},           {u"a", u"", false},       {u"abcbc", u"a*bc", true},
        {u"abcbd", u"a*bc", false}, {u"xaay", u"*a?y", true}, {u"ABC", u"a*", false},
    };
    KxUName* code = Name(u"Code", "Code");
    m_a1Group->Properties().AddWString(code, u"");
    // The property just added is the last one, hence length minus one. Its value is then rewritten
    // in place for each case, so the group does not grow.
    KxOaProperty* property = m_a1Group->Properties().GetAt(m_a1Group->Properties().GetLength() - 1);
    KxOpFind find(nullptr, nullptr);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        property->Value().SetWString(c.text);
        // The last field is a filler, because the result is compared with c.matches.
        const Condition condition{"", m_element, code, 0, eFindWildcard, Text(c.pattern), true};
        EXPECT_EQ(condition.Test(find, m_tree->a1), c.matches);
    }
    property->Value().SetWString(u"abc");
    const Condition folded{"", m_element, code, eIgnoreCase, eFindWildcard, Text(u"A?C"), true};
    EXPECT_TRUE(folded.Test(find, m_tree->a1));
}

TEST_F(KxOpFindTest, TheItemCategoryHoldsTheNodesNameAndClass) {
    KxUName* item = KxUName::CreateWellKnown(3, nullptr);
    KxUName* nameProperty = KxUName::CreateWellKnown(0, nullptr);
    KxUName* classProperty = KxUName::CreateWellKnown(1, nullptr);
    // Names made directly, not through Name, are handed to the fixture so that they too are
    // released after the tree.
    for (KxUName* name : {item, nameProperty, classProperty}) m_names.Hold(name);
    // The class text is read from the node, so the test does not depend on its wording. The string
    // is declared before the table because Text keeps a pointer into it.
    KxUString nodeClass;
    m_tree->b->node->GetClassUserName(&nodeClass);
    // The item category exists without any attribute behind it, so eFindNoProp for Tag passes in
    // it. The same test for the name fails, since b is called Door.
    const Condition cases[] = {
        {"the name without a category", nullptr, nameProperty, 0, eFindEquals, Text(u"Door"), true},
        {"the name in the item category", item, nameProperty, 0, eFindEquals, Text(u"Door"), true},
        {"the class", item, classProperty, 0, eFindEquals, Text(nodeClass.GetData()), true},
        {"the item category itself", item, nullptr, 0, eFindAttrib, {}, true},
        {"no other item property", item, m_tag, 0, eFindProp, {}, false},
        {"no other item property, no_prop", item, m_tag, 0, eFindNoProp, {}, true},
        {"a missing name, no_prop", nullptr, nameProperty, 0, eFindNoProp, {}, false},
    };
    KxOpFind find(nullptr, nullptr);
    for (const Condition& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.Test(find, m_tree->b), c.passes);
    }
}

TEST_F(KxOpFindTest, GroupsOfConditionsAreAlternativesAndNegationInverts) {
    auto spec = Spec(m_identity, nullptr, eFindAttrib, eFindAll, {m_tree->root});
    spec->SetDisjoint(0);
    int32_t result = -1;
    EXPECT_EQ(All(*spec, &result), (Links{m_tree->b}));

    // Identity, or else Element with a tag: the second group finds a and a1.
    auto* tagged = new KxOpFindCondition();
    // eNewGroup closes the group before it and starts an alternative. An occurrence matches when
    // one group passes, and the results stay in tree order, so b comes last although its group is
    // first.
    tagged->Construct(m_element, m_tag, eNewGroup, eFindProp, KxUData());
    spec->AddCondition(tagged);
    EXPECT_EQ(All(*spec, &result), (Links{m_tree->a, m_tree->a1, m_tree->b}));

    // Negated: the nodes without the identity category.
    auto negated = Spec(m_identity, nullptr, eFindAttrib, eFindAll, {m_tree->root});
    negated->SetDisjoint(0);
    auto* inverted = new KxOpFindCondition();
    inverted->Construct(m_identity, nullptr, eNegate, eFindAttrib, KxUData());
    // Clear removes the condition made by Spec, which would otherwise demand Identity next to its
    // negation. The scope is given again after it, while the disjoint flag set earlier still
    // holds: the matches below the matching root show that.
    negated->Clear();
    negated->AddCondition(inverted);
    negated->GetLocator().GetSelection().AddPath(m_tree->root);
    EXPECT_EQ(All(*negated, &result), (Links{m_tree->root, m_tree->a, m_tree->a1, m_tree->a2}));

    // Within a group every condition must pass.
    auto* elements = new KxOpFindCondition();
    // Without eNewGroup this joins the negated condition, so root and a2, which have no Element
    // group, drop out of the four earlier matches.
    elements->Construct(m_element, nullptr, 0, eFindAttrib, KxUData());
    negated->AddCondition(elements);
    EXPECT_EQ(All(*negated, &result), (Links{m_tree->a, m_tree->a1}));
}

TEST_F(KxOpFindTest, SteppingCapturesTheMatchingValues) {
    auto spec = Spec(m_element, m_tag, eFindContains, eFindAll, {m_tree->root});
    auto* condition = new KxOpFindCondition();
    KxUData dash;
    dash.SetWString(u"-");
    condition->Construct(m_element, m_tag, 0, eFindContains, dash);
    // The condition from Spec has no text to look for, so it is replaced by the one that holds the
    // dash.
    spec->Clear();
    spec->AddCondition(condition);
    spec->GetLocator().GetSelection().AddPath(m_tree->root);
    spec->SetDisjoint(0);

    KxOpFind find(nullptr, spec.get());
    EXPECT_EQ(find.FindNext(), KxOpFind::eNothingFound);  // nothing to continue yet
    ASSERT_EQ(find.FindFirst(), KxOpFind::eFound);
    EXPECT_EQ(find.GetCurrent(), m_tree->a);
    ASSERT_EQ(find.GetConditionStateCount(), 1);
    // The pointer is checked first, because building a string from a null one is undefined.
    ASSERT_NE(find.GetConditionState(0)->value.GetWString(), nullptr);
    EXPECT_EQ(std::u16string(find.GetConditionState(0)->value.GetWString()), u"A-1");
    ASSERT_EQ(find.FindNext(), KxOpFind::eFound);
    EXPECT_EQ(find.GetCurrent(), m_tree->a1);
    // Both tags of a1 contain a dash; the captured value is that of the first, D-1.
    EXPECT_EQ(std::u16string(find.GetConditionState(0)->value.GetWString()), u"D-1");
    EXPECT_EQ(find.FindNext(), KxOpFind::eNothingFound);
    // Running out of matches also clears the current occurrence, so it does not keep pointing at
    // a1.
    EXPECT_EQ(find.GetCurrent(), nullptr);

    // Skipping the children of a passes a1 by.
    ASSERT_EQ(find.FindFirst(), KxOpFind::eFound);
    EXPECT_EQ(find.FindNextSkippingChildren(), KxOpFind::eNothingFound);
    // A disjoint specification skips them on every step.
    spec->SetDisjoint(1);
    // The search reads the flag from the same specification object, so a change made between
    // searches applies without a new KxOpFind.
    ASSERT_EQ(find.FindFirst(), KxOpFind::eFound);
    EXPECT_EQ(find.FindNext(), KxOpFind::eNothingFound);

    // All matches do not capture.
    KxOpSelection out;
    EXPECT_EQ(find.FindAll(&out), KxOpFind::eFound);
    // The preceding FindFirst had captured a value, so an empty one shows that FindAll clears the
    // states as well as leaving them unfilled.
    EXPECT_EQ(find.GetConditionState(0)->value.GetType(), KxUData::eNone);
}

TEST_F(KxOpFindTest, TheDocumentsProgressCancelsTheSearch) {
    auto spec = Spec(m_element, m_tag, eFindProp, eFindAll, {m_tree->root});
    spec->SetDisjoint(0);
    KxOpSelection out;

    // The limit of 100 reports is out of reach here, so the cancellation can come only from
    // IsCancelled.
    ProgressState cancelled(true, 100);
    KxOpFind before(&cancelled, spec.get());
    EXPECT_EQ(before.FindAll(&out), KxOpFind::eCancelled);
    // A depth of 0 shows that the progress was ended on the early exit too; the same check follows
    // each of the other ways out.
    EXPECT_EQ(cancelled.GetProgressDepth(), 0);

    CancellingProgress::fractions.clear();
    ProgressState refusing(false, 0);
    KxOpFind during(&refusing, spec.get());
    EXPECT_EQ(during.FindAll(&out), KxOpFind::eCancelled);
    // A cancelled search must not leave a partial list behind.
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(refusing.GetProgressDepth(), 0);
    EXPECT_EQ(during.FindFirst(), KxOpFind::eCancelled);
    EXPECT_EQ(refusing.GetProgressDepth(), 0);

    // Reports come every 128 steps of the walk, as parts of all its steps.
    for (int32_t i = 0; i < 300; ++i) m_tree->Add(m_tree->b);
    // The refused searches above left reports in the list, which would spoil the exact comparison
    // below.
    CancellingProgress::fractions.clear();
    ProgressState patient(false, 100);
    KxOpFind through(&patient, spec.get());
    EXPECT_EQ(through.FindAll(&out), KxOpFind::eFound);
    EXPECT_EQ(Links(out.Begin(), out.End()), (Links{m_tree->a, m_tree->a1}));
    // The 300 added children and the five original occurrences make 305 steps. Reports fall on
    // steps 0, 128 and 256; the next would be 384, past the end.
    EXPECT_EQ(CancellingProgress::fractions, (std::vector<double>{0.0, 128 / 305.0, 256 / 305.0}));
    EXPECT_EQ(patient.created, 1);
    EXPECT_EQ(patient.GetProgressDepth(), 0);

    KxOpFind quiet(&patient, spec.get());
    quiet.SetProgress(false);
    EXPECT_EQ(quiet.FindAll(&out), KxOpFind::eFound);
    // The count is still 1, so the quiet search found its matches without asking the state for
    // progress.
    EXPECT_EQ(patient.created, 1);
}

TEST_F(KxOpFindTest, APropertyNodeListsTheItemAndAttributeCategories) {
    KxOpPropertyNode node(nullptr, m_tree->a1, 0);
    EXPECT_EQ(node.GetDisplayMask(), 8) << "the profile mask of a node without the internal flag";
    node.SetItem(m_tree->a1, KxOpPropertyNode::eFullDisplayMask);
    // The item category is always index 0 when there is an item, followed by the groups of a1 in
    // the order they were attached.
    EXPECT_EQ(node.GetCategoryCount(), 3);
    EXPECT_EQ(node.FindCategoryByName(m_element, false), 1);
    EXPECT_EQ(node.FindCategoryByName(node.GetItemCategoryName(), true), 0);
    // The second argument decides whether the item category takes part. Leaving it out does not
    // shift the others: Element stays at 1.
    EXPECT_EQ(node.FindCategoryByName(node.GetItemCategoryName(), false), -1);
    EXPECT_EQ(node.FindCategoryByUserName(u"Secret", false), 2);
    EXPECT_EQ(node.FindCategoryByInternalName("Element", false), 1);
    KxUString text;
    node.GetCategoryDisplayName(1, &text);
    EXPECT_EQ(std::u16string(text.GetData()), u"Door group");
    KxOaPropertyVector scratch;
    // An attribute category returns the group's own list, not a copy; scratch is filled for the
    // item category, whose properties are not stored in a group.
    EXPECT_EQ(node.GetCategoryPropertyList(1, &scratch), &m_a1Group->Properties());
    const KxOaPropertyVector* item = node.GetCategoryPropertyList(0, &scratch);
    ASSERT_EQ(item, &scratch) << "the item category lists the item properties";
    ASSERT_NE(item->FindByInternalName("KxOaSceneBaseClassUserName"), nullptr);
    EXPECT_EQ(item->FindByInternalName("KxOaSceneBaseUserName"), nullptr) << "the name only when asked for";
    EXPECT_EQ(node.GetCategoryPropertyList(3, &scratch), nullptr);

    // A hidden group is no category until internals are shown.
    node.SetItem(m_tree->a1, 8);
    EXPECT_EQ(node.FindCategoryByUserName(u"Secret", false), -1);
    EXPECT_EQ(node.GetCategoryName(2), nullptr);
    EXPECT_EQ(node.GetCategoryPropertyList(2, &scratch), nullptr);
    // The internal flag given at construction brings the hidden group back even with mask 8, and
    // at the same index.
    KxOpPropertyNode internal(nullptr, m_tree->a1, 1);
    internal.SetItem(m_tree->a1, 8);
    EXPECT_EQ(internal.FindCategoryByUserName(u"Secret", false), 2);

    node.SetItem(nullptr, KxOpPropertyNode::eFullDisplayMask);
    EXPECT_EQ(node.GetCategoryCount(), 0) << "no item, no categories";
    KxOaProperty property;
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemClassUserName, &property));
}

}  // namespace find_test
