/*
 * Builds small option trees in memory and checks what definitions, lookups, typed reads, writes,
 * copies and removals leave behind. A test starts from an empty root set, fills it through dotted
 * paths, then watches returned sets and indices, tag 0x20, change counts and reference counts.
 * Names must be initialised before the tree exists and terminated after it is gone, because option
 * values can hold counted names. Sets found inside a tree are borrowed: the option that holds a
 * set keeps it alive, so a test takes its own reference where a set has to outlive its option.
 */
#include "runtime/option_set.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "runtime/option_validator.h"
#include "runtime/resource.h"
#include "runtime/string.h"

namespace option_set_test {

namespace {

// Gives a test its own root, so option indices follow directly from the order of that test's
// definitions.
class OptionSet : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        root = new KxUExOptionSet();
        // A new set starts with count 0, and Release deletes when the count goes from 1 to 0, so
        // this reference is what lets TearDown free the tree.
        root->AddRef();
    }
    void TearDown() override {
        // The tree goes first, because its options may still hold names that Term is about to do
        // away with.
        root->Release();
        KxUName::Term();
    }

    KxUExOptionSet* root = nullptr;
};

std::string OptionPath(KxUOptionSet* set, int32_t index) {
    KxUString8 out;
    set->GetOptionPath(index, &out);
    // The string object may have a null buffer, which std::string must not be built from, so that
    // case becomes the empty path.
    return out.GetData() ? out.GetData() : "";
}

// An int32 value for the calls that take a KxUData.
struct Int {
    explicit Int(int32_t v) { data.SetInt32(v); }
    // Returns a reference into this object. A temporary such as Int(3) lives until the end of the
    // full call expression, which suffices for a callee that copies the value during the call.
    operator const KxUData&() const { return data; }
    KxUData data;
};

}  // namespace

TEST_F(OptionSet, ResolvesDottedKeysAndStopsAtTheDeepestSet) {
    root->DefineInt32("plain", 1, 0, 0, nullptr, nullptr);
    root->DefineInt32("a.b", 2, 0, 0, nullptr, nullptr);
    KxUOptionSet* a = root->FindSubSet("a");
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* path;
        int32_t index;
        KxUOptionSet* set;
    };
    // A lookup that fails still names the deepest set reached. "plain.b" stays at root because
    // plain holds a value and cannot be entered; "a..b" enters a and then finds no option with an
    // empty name; "a.c" also ends in a, with -1.
    const Case cases[] = {
        {"plain.b", -1, root}, {"a..b", -1, a}, {".a", -1, root},        {".", -1, root},
        {"a.b", 0, a},         {"a.c", -1, a},  {"missing.b", -1, root}, {"plain", 0, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // 99 is no result that a case expects, so a Resolve that left the index unwritten on
        // failure would show up.
        int32_t index = 99;
        EXPECT_EQ(root->Resolve(c.path, &index), c.set);
        EXPECT_EQ(index, c.index);
    }
    EXPECT_EQ(root->FindSubSet(""), root);
    // The option exists but holds a value, so it reads as no set, just like the unknown path
    // below.
    EXPECT_EQ(root->FindSubSet("plain"), nullptr);
    EXPECT_EQ(root->FindSubSet("zz"), nullptr);
}

TEST_F(OptionSet, DefinesMissingSetsOnceWithTheDefaultTag) {
    root->DefineValue("x.y.z", Int(3), 1, 8, "key", nullptr);
    ASSERT_EQ(root->GetCount(), 1);
    EXPECT_STREQ(root->GetOptionName(0), "x");
    // The definition's default tag, level, flags and class go to the leaf z; the options x and y
    // that were created on the way carry tag 0.
    EXPECT_EQ(root->GetOptionTag(0), 0u);
    KxUOptionSet* x = root->FindSubSet("x");
    KxUOptionSet* y = root->FindSubSet("x.y");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->GetParent(), root);
    EXPECT_STREQ(x->GetName(), "x");
    EXPECT_EQ(x->GetOptionTag(0), 0u);
    ASSERT_EQ(y->GetCount(), 1);
    EXPECT_EQ(y->GetOptionTag(0), kKxUOptionDefault);
    EXPECT_EQ(y->GetOptionLevel(0), 1);
    EXPECT_EQ(y->GetOptionFlags(0), 8u);
    EXPECT_STREQ(y->GetOptionClass(0), "key");
    EXPECT_EQ(OptionPath(y, 0), "x.y.z");
    EXPECT_EQ(root->GetInt32("x.y.z"), 3);

    const int32_t changes = root->GetChangeCount();
    // A path that is already defined is left alone: the value stays 3 rather than 7, no second
    // record appears and no change is counted.
    root->DefineInt32("x.y.z", 7, 0, 0, nullptr, nullptr);
    EXPECT_EQ(root->GetInt32("x.y.z"), 3);
    EXPECT_EQ(y->GetCount(), 1);
    EXPECT_EQ(root->GetChangeCount(), changes);

    // Paths with an empty word define nothing.
    for (const char* bad : {"", ".a", "a..b", "x..q", "x.", "x.y."}) {
        SCOPED_TRACE(bad);
        root->DefineInt32(bad, 1, 0, 0, nullptr, nullptr);
    }
    // "x..q", "x." and "x.y." begin with sets that exist, so the counts of x and y are checked
    // along with root's to show that a rejected path leaves no partial result at a deeper level.
    EXPECT_EQ(root->GetCount(), 1);
    EXPECT_EQ(x->GetCount(), 1);
    EXPECT_EQ(y->GetCount(), 1);
}

TEST_F(OptionSet, DefiningBelowAPlainOptionAppendsASecondOption) {
    root->DefineInt32("a", 1, 0, 0, nullptr, nullptr);
    // The first a holds a value and cannot receive b, so the definition creates a set in a second
    // option with the same name, at index 1.
    root->DefineBool("a.b", true, 0, 0, nullptr, nullptr);
    ASSERT_EQ(root->GetCount(), 2);
    EXPECT_STREQ(root->GetOptionName(1), "a");
    ASSERT_NE(root->GetSubSet(1), nullptr);
    EXPECT_EQ(root->GetSubSet(1)->GetCount(), 1);
    // Resolution still stops at the first, plain a.
    int32_t index;
    // Lookup takes the first option with a matching name, so the value in the second a is not
    // reachable by path and reads as false; index 1 reaches its set directly.
    EXPECT_EQ(root->Resolve("a.b", &index), root);
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(root->GetBool("a.b"));
}

TEST_F(OptionSet, TypedReadsAndWritesCheckTheKind) {
    KxUName* name = new KxUName(nullptr, "kxtest_opt_name");
    root->DefineBool("v.b", true, 0, 0, nullptr, nullptr);
    root->DefineInt32("v.i", -4, 0, 0, nullptr, nullptr);
    root->DefineDouble("v.d", 1.5, 0, 0, nullptr, nullptr);
    root->DefineLinear("v.l", 2.5, 0, 0, nullptr, nullptr);
    root->DefineAngle("v.a", 0.25, 0, 0, nullptr, nullptr);
    root->DefineTime("v.t", 1234567890123, 0, 0, nullptr, nullptr);
    root->DefineName("v.n", name, 0, 0, nullptr, nullptr);
    root->DefineWString("v.w", u"text", 0, 0, nullptr, nullptr);

    EXPECT_TRUE(root->GetBool("v.b"));
    EXPECT_EQ(root->GetInt32("v.i"), -4);
    EXPECT_EQ(root->GetDouble("v.d"), 1.5);
    EXPECT_EQ(root->GetLinear("v.l"), 2.5);
    EXPECT_EQ(root->GetAngle("v.a"), 0.25);
    EXPECT_EQ(root->GetTime("v.t"), 1234567890123);
    KxUName* read = root->GetName("v.n");
    EXPECT_EQ(read, name);
    // GetName hands out a counted reference. Without this release the count of 2 checked further
    // down would be 3.
    KxUName::Release(read);
    KxUString w;
    EXPECT_TRUE(root->GetWString("v.w", &w));
    EXPECT_EQ(std::u16string(w.GetData()), u"text");

    // Another kind, a set or a missing path reads as absent.
    EXPECT_EQ(root->GetInt32("v.b"), 0);
    // Double, linear and angle are separate kinds although they share the C++ type double, so
    // reading one as another gives 0.0 instead of converting.
    EXPECT_EQ(root->GetDouble("v.l"), 0.0);
    EXPECT_EQ(root->GetLinear("v.d"), 0.0);
    EXPECT_FALSE(root->GetBool("v"));
    EXPECT_EQ(root->GetName("v.i"), nullptr);
    int32_t i = 77;
    // A refused Try read leaves the output as it was, which 77 makes visible; the plain Get form
    // would give 0 instead.
    EXPECT_FALSE(root->TryGetInt32("v.d", &i));
    EXPECT_EQ(i, 77);
    EXPECT_TRUE(root->TryGetInt32("v.i", &i));
    EXPECT_EQ(i, -4);
    bool b = false;
    EXPECT_TRUE(root->TryGetBool("v.b", &b));
    EXPECT_TRUE(b);
    double d = 0;
    EXPECT_TRUE(root->TryGetLinear("v.l", &d));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(root->TryGetAngle("v.l", &d));
    int64_t t = 0;
    EXPECT_TRUE(root->TryGetTime("v.t", &t));
    EXPECT_EQ(t, 1234567890123);
    KxUName* held = nullptr;
    EXPECT_TRUE(root->TryGetName("v.n", &held));
    EXPECT_EQ(held, name);
    EXPECT_TRUE(root->TryGetName("v.n", &held));  // the old reference goes back
    // One reference belongs to the option and one to held. If the second TryGetName had not
    // released the old reference in held, the count would be 3.
    EXPECT_EQ(name->GetRefCount(), 2);
    KxUName::Release(held);
    KxUData any;
    EXPECT_TRUE(root->TryGetValue("v.w", &any));
    EXPECT_EQ(any.GetType(), KxUData::eWString);
    EXPECT_FALSE(root->TryGetValue("v", &any));
    // The two reads differ on an option that holds a set: TryGetValue refuses it, while
    // GetValueAtPath succeeds and delivers a value of kind none.
    EXPECT_TRUE(root->GetValueAtPath("v", &any));
    EXPECT_EQ(any.GetType(), KxUData::eNone);

    EXPECT_TRUE(root->SetInt32("v.i", 9));
    EXPECT_EQ(root->GetInt32("v.i"), 9);
    // Writes do not convert either: an int32 is refused by an option of another kind, and the
    // stored value keeps its kind.
    EXPECT_FALSE(root->SetInt32("v.d", 9));
    EXPECT_FALSE(root->SetDouble("v.l", 9));
    EXPECT_TRUE(root->SetLinear("v.l", 9));
    EXPECT_TRUE(root->SetBool("v.b", false));
    EXPECT_FALSE(root->GetBool("v.b"));
    EXPECT_TRUE(root->SetWString("v.w", u"other"));
    EXPECT_TRUE(root->SetTime("v.t", 5));
    EXPECT_EQ(root->GetTime("v.t"), 5);
    // Setting does not define: a missing path is refused, and so is a path that ends at a set.
    EXPECT_FALSE(root->SetInt32("v.none", 1));
    EXPECT_FALSE(root->SetInt32("v", 1));
    KxUString error;
    error.Assign(u"old message");
    // The error text is emptied even though the path fails before a validator could be asked, so a
    // caller does not see a message from an earlier call.
    EXPECT_FALSE(root->SetValueAtPathWithError("v.none", Int(1), &error));
    EXPECT_EQ(error.GetLength(), 0);
}

TEST_F(OptionSet, ChangesClearTheDefaultTagAndCountUpTheParents) {
    root->DefineInt32("p.q.r", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet* q = root->FindSubSet("p.q");
    KxUOptionSet* p = root->FindSubSet("p");
    const int32_t rootCount = root->GetChangeCount(), pCount = p->GetChangeCount(),
                  qCount = q->GetChangeCount();

    // An equal value is a success without effect: the default tag survives and no count moves, so
    // writing back an unchanged value does not turn a default into a changed option.
    EXPECT_TRUE(root->SetInt32("p.q.r", 1));  // equal: nothing changes
    EXPECT_EQ(q->GetOptionTag(0), kKxUOptionDefault);
    EXPECT_EQ(q->GetChangeCount(), qCount);
    EXPECT_EQ(root->GetChangeCount(), rootCount);

    KxUString error;
    error.Assign(u"old");
    KxUData other;
    other.SetDouble(1, KxUData::eReal);
    // A value of the wrong kind is refused with an empty error text, and the option keeps its
    // default tag.
    EXPECT_FALSE(static_cast<KxUExOptionSet*>(q)->SetValueAt(0, other, &error));
    EXPECT_EQ(error.GetLength(), 0);
    EXPECT_EQ(q->GetOptionTag(0), kKxUOptionDefault);

    EXPECT_TRUE(root->SetInt32("p.q.r", 2));
    EXPECT_EQ(q->GetOptionTag(0), 0u);
    // One write counts once in the set that holds the option and once in each set above it, so q,
    // p and root all rise by exactly 1.
    EXPECT_EQ(q->GetChangeCount(), qCount + 1);
    EXPECT_EQ(p->GetChangeCount(), pCount + 1);
    EXPECT_EQ(root->GetChangeCount(), rootCount + 1);
}

TEST_F(OptionSet, ValidatorRefusalKeepsTheOldValue) {
    root->DefineInt32("r", 5, 0, 0, nullptr, new KxUOptInt32RangeValidator(0, 10));
    // 11 lies above the limit of 10 and is refused with value and tag intact, while 10 is accepted
    // below: the upper limit itself belongs to the range.
    EXPECT_FALSE(root->SetInt32("r", 11));
    EXPECT_EQ(root->GetInt32("r"), 5);
    EXPECT_EQ(root->GetOptionTag(0), kKxUOptionDefault);
    EXPECT_TRUE(root->SetInt32("r", 10));
    EXPECT_EQ(root->GetInt32("r"), 10);
    KxUData lo, hi;
    // The limits come from the option's validator; the upper one is the 10 it was constructed
    // with.
    EXPECT_TRUE(root->GetOptionLimits(0, &lo, &hi));
    EXPECT_EQ(hi.GetInt32(), 10);
    EXPECT_FALSE(root->IsOptionDisabled(0, nullptr));
}

TEST_F(OptionSet, RecordsCountTheirValidatorAndSubSet) {
    KxUOptionValidator* validator = new KxUOptInt32MinValidator(0);
    KxUExOptionSet* sub = new KxUExOptionSet();
    KxUOption* a = new KxUOption("a", Int(1));
    a->SetValidator(validator);
    // A record holds either a value or a set. Installing the set counts it and clears the earlier
    // value 1 to kind none.
    a->SetSubSet(sub);
    EXPECT_EQ(validator->GetRefCount(), 1);
    EXPECT_EQ(sub->GetRefCount(), 1);
    EXPECT_EQ(a->value.GetType(), KxUData::eNone);
    // The copy shares the validator and the set instead of duplicating them, so both counts go
    // from 1 to 2.
    KxUOption* b = KxUOption::CopyConstruct(*a);
    EXPECT_EQ(validator->GetRefCount(), 2);
    EXPECT_EQ(sub->GetRefCount(), 2);
    EXPECT_TRUE(b->Equals(*a));
    b->SetValidator(nullptr);
    EXPECT_TRUE(b->Equals(*a));  // validators are not compared
    EXPECT_EQ(validator->GetRefCount(), 1);
    // The reverse switch: storing a value gives up the record's reference to the set, whose count
    // falls from 2 to 1 while a still holds it.
    b->SetValue(Int(4));
    EXPECT_EQ(sub->GetRefCount(), 1);
    EXPECT_FALSE(b->Equals(*a));
    // Assign drops the value 4 and takes new references to the source's set and validator,
    // bringing both counts back to 2.
    b->Assign(*a);
    EXPECT_EQ(sub->GetRefCount(), 2);
    EXPECT_EQ(validator->GetRefCount(), 2);
    EXPECT_TRUE(b->Equals(*a));
    // The tag takes part in the comparison, unlike the validator, so otherwise identical records
    // now differ.
    b->tag = 0x20;
    EXPECT_FALSE(b->Equals(*a));
    delete b;
    EXPECT_EQ(sub->GetRefCount(), 1);
    delete a;  // frees the validator and the set
}

TEST_F(OptionSet, RemovingAnOptionDetachesItsSetAndNotifies) {
    root->DefineInt32("s.t", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet* s = root->FindSubSet("s");
    // The option in root holds a reference to s. This extra one keeps s alive after the removal so
    // that its cleared parent and name can be examined; the Release at the end then frees it.
    s->AddRef();
    const int32_t before = root->GetChangeCount();
    root->RemoveOptionAt(0);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_EQ(root->GetChangeCount(), before + 1);
    EXPECT_EQ(s->GetParent(), nullptr);
    EXPECT_STREQ(s->GetName(), "");
    s->Release();
}

TEST_F(OptionSet, SplitsPathsAtTheLastDot) {
    struct Case {
        const char* path;
        const char* head;
        const char* leaf;
    };
    const Case cases[] = {{"a.b.c", "a.b", "c"}, {"abc", "", "abc"}, {"a.", "a", ""}, {".a", "", "a"}};
    for (const Case& c : cases) {
        KxUString8 leaf, head;
        KxUOptionSet::SplitPath(c.path, &leaf, &head);
        // EXPECT_STREQ tells a null pointer from "", so an empty head or leaf has to come out as a
        // real empty string.
        EXPECT_STREQ(head.GetData(), c.head) << c.path;
        EXPECT_STREQ(leaf.GetData(), c.leaf) << c.path;
    }
}

namespace {

// An array option "list" in root whose option in root carries the default tag.
KxUExOptionSet* AddArray(KxUExOptionSet* root) {
    KxUExOptionSet* array = new KxUExOptionSet();
    array->SetFlags(kKxUOptionSetArray);
    root->MergeSet("list", array, 0, 0, nullptr);
    // Sets the tag explicitly, so that a test can tell when a change inside the array clears it.
    // The returned array is borrowed: the option in root holds the reference.
    root->SetOptionTag(root->FindOption("list"), kKxUOptionDefault);
    return array;
}

std::string Names(KxUOptionSet* set) {
    std::string out;
    // The names are joined without a separator, which stays unambiguous for the one-letter names
    // compared here.
    for (int32_t i = 0; i < set->GetCount(); ++i) out += set->GetOptionName(i);
    return out;
}

}  // namespace

TEST_F(OptionSet, ArrayElementsAndTheirChangesAreNeverDefault) {
    KxUExOptionSet* array = AddArray(root);
    const int32_t list = root->FindOption("list");
    KxUOption* element = new KxUOption("", Int(1));
    // The tag is set on purpose to show that adding the element to an array strips it, and that
    // the addition also takes the default tag from the array's own option in root.
    element->tag = kKxUOptionDefault;
    array->AddOption(element);
    EXPECT_EQ(array->GetOptionTag(0), 0u);
    EXPECT_EQ(root->GetOptionTag(list), 0u);

    // An element holding a set: everything inside loses the tag too.
    KxUExOptionSet* inner = new KxUExOptionSet();
    inner->DefineInt32("w", 4, 0, 0, nullptr, nullptr);
    inner->DefineInt32("deep.v", 5, 0, 0, nullptr, nullptr);
    KxUOption* holder = new KxUOption();
    holder->SetSubSet(inner);
    // The previous addition cleared this tag, so it is set again before a step whose clearing
    // effect is to be seen.
    root->SetOptionTag(list, kKxUOptionDefault);
    array->AddOption(holder);
    EXPECT_EQ(inner->GetOptionTag(0), 0u);
    EXPECT_EQ(inner->FindSubSet("deep")->GetOptionTag(0), 0u);
    EXPECT_EQ(root->GetOptionTag(list), 0u);

    root->SetOptionTag(list, kKxUOptionDefault);
    EXPECT_TRUE(array->SetValueAt(0, Int(2), nullptr));
    EXPECT_EQ(root->GetOptionTag(list), 0u);
    root->SetOptionTag(list, kKxUOptionDefault);
    // The change starts two sets below root: it climbs from inner through array to the option
    // "list", which loses its default tag just as it does for a direct element change.
    EXPECT_TRUE(inner->SetInt32("w", 6));
    EXPECT_EQ(root->GetOptionTag(list), 0u);
}

TEST_F(OptionSet, DuplicatesAndRemovesArrayElementsOnlyInRange) {
    KxUExOptionSet* array = AddArray(root);
    EXPECT_FALSE(array->DuplicateArrayElement(0));  // empty
    KxUOption* first = new KxUOption("", Int(1));
    first->SetClass("key");
    array->AddOption(first);
    array->AddOption(new KxUOption("", Int(2)));
    struct Case {
        int32_t index;
        bool ok;
    };
    // With two elements, -1 and 3 lie outside the accepted range of 0 to 2. Index 2, equal to the
    // count, is left out here because duplication accepts it.
    for (const Case& c : {Case{-1, false}, Case{3, false}}) {
        EXPECT_EQ(array->DuplicateArrayElement(c.index), c.ok) << c.index;
        EXPECT_EQ(array->GetCount(), 2);
    }
    EXPECT_TRUE(array->DuplicateArrayElement(2));  // = count: a copy of the last
    ASSERT_EQ(array->GetCount(), 3);
    KxUData v;
    array->GetValue(2, &v);
    EXPECT_EQ(v.GetInt32(), 2);
    EXPECT_TRUE(array->DuplicateArrayElement(0));
    ASSERT_EQ(array->GetCount(), 4);
    // The copy of element 0 is placed right after it, so index 1 now shows the class "key", which
    // the element with value 2 did not have.
    EXPECT_STREQ(array->GetOptionClass(1), "key");
    // Removal is stricter than duplication: with four elements the index 4, equal to the count, is
    // refused and 3 is the last one allowed.
    for (int32_t bad : {-1, 4}) EXPECT_FALSE(array->RemoveArrayElement(bad)) << bad;
    EXPECT_EQ(array->GetCount(), 4);
    EXPECT_TRUE(array->RemoveArrayElement(3));
    EXPECT_EQ(array->GetCount(), 3);

    // A set that is not an array refuses both.
    root->DefineInt32("plain", 1, 0, 0, nullptr, nullptr);
    EXPECT_FALSE(root->DuplicateArrayElement(0));
    EXPECT_FALSE(root->RemoveArrayElement(0));
    // The two options are "list" and "plain"; neither refused call changed the set.
    EXPECT_EQ(root->GetCount(), 2);
}

TEST_F(OptionSet, EnumChoicesFollowTheNumberedTexts) {
    for (int32_t i = 0; i <= 4; ++i) {
        char16_t text[] = u"Level 0";
        // Position 6 is the digit of "Level 0", so the texts run from "Level 0" to "Level 4". The
        // arithmetic holds for one-digit numbers.
        text[6] = char16_t(u'0' + i);
        KxUResource::SetTextNumbered("TraceLevel", i, text);
    }
    root->DefineName("trace", KxUName::CreateNumbered("TraceLevel", 3), 0, 0, nullptr, nullptr);
    root->DefineName("single", new KxUName(nullptr, "kxtest_plain_choice"), 0, 0, nullptr, nullptr);
    root->DefineInt32("number", 1, 0, 0, nullptr, nullptr);
    KxUPtrVector<KxUName> names;
    // The choices come from the numbered texts and not from the current value alone: the option
    // holds number 3, yet the five names 0 to 4 are listed.
    ASSERT_EQ(root->GetEnumChoices(0, &names), 5);
    ASSERT_EQ(names.GetLength(), 5);
    EXPECT_STREQ(names[0]->GetInternalName(), "TraceLevel:0");
    EXPECT_STREQ(names[4]->GetInternalName(), "TraceLevel:4");
    EXPECT_EQ(std::u16string(names[2]->GetUserName()), u"Level 2");
    EXPECT_EQ(names[1]->GetRefCount(), 1);
    // A name without a number offers just itself. It is appended after the five earlier names, and
    // its count is 2: one reference for the option, one for the array entry.
    EXPECT_EQ(root->GetEnumChoices(1, &names), 1);
    ASSERT_EQ(names.GetLength(), 6);
    EXPECT_STREQ(names[5]->GetInternalName(), "kxtest_plain_choice");
    EXPECT_EQ(names[5]->GetRefCount(), 2);
    EXPECT_EQ(root->GetEnumChoices(2, &names), 0);
    // The entries are counted references held by the caller, so they have to be released one by
    // one.
    for (int32_t i = 0; i < names.GetLength(); ++i) KxUName::Release(names[i]);
}

TEST_F(OptionSet, LevelQueriesAnswerTheShowFlagWhenNothingQualifies) {
    root->DefineInt32("s.a", 1, 1, 0, nullptr, nullptr);
    root->DefineInt32("s.b", 1, 1, 0, nullptr, nullptr);
    auto* s = static_cast<KxUExOptionSet*>(root->FindSubSet("s"));
    // Both options have level 1, so a query at level 0 finds nothing and one at level 1 does. When
    // nothing qualifies, flag 0x4 decides the answer.
    EXPECT_FALSE(s->HasOptionsAtLevel(0));
    EXPECT_TRUE(s->HasOptionsAtLevel(1));
    s->SetFlags(kKxUOptionSetShownEmpty);
    EXPECT_TRUE(s->HasOptionsAtLevel(0));
    EXPECT_FALSE(root->HasOptionsAtLevel(5));  // only a sub-set
    // The flag on s reaches the query on its parent: s counts as a sub-set at level 0 even though
    // its options lie at level 1. Once the flag is cleared, root has to ask at level 1.
    EXPECT_TRUE(root->HasSubSetsAtLevel(0));
    s->SetFlags(0);
    EXPECT_FALSE(root->HasSubSetsAtLevel(0));
    EXPECT_TRUE(root->HasSubSetsAtLevel(1));
    // Presented as one option: counted as an option, not descended into.
    root->SetOptionTag(0, 0);
    root->GetOption(0)->flags = kKxUOptionSingle;
    EXPECT_TRUE(root->HasOptionsAtLevel(0));
    EXPECT_FALSE(root->HasSubSetsAtLevel(1));
    KxUExOptionSet* array = AddArray(root);
    // An array answers yes for options and no for sub-sets whatever the level, even when it is
    // empty as here.
    EXPECT_TRUE(array->HasOptionsAtLevel(-5));
    EXPECT_FALSE(array->HasSubSetsAtLevel(5));
}

TEST_F(OptionSet, CopyFiltersKeepWhatEachBitNames) {
    // d: default value, n: changed value, m: marked value, s: plain set, g: set shown as one option.
    root->DefineInt32("d", 1, 0, 0, nullptr, nullptr);
    root->DefineInt32("n", 1, 0, 0, nullptr, nullptr);
    root->SetOptionTag(1, 0);
    root->DefineInt32("m", 1, 0, 0, nullptr, nullptr);
    root->SetOptionTag(2, kKxUOptionMarked);
    root->DefineInt32("s.x", 1, 0, 0, nullptr, nullptr);
    root->DefineInt32("g.x", 1, 0, kKxUOptionSingle, nullptr, nullptr);
    // The flags given to the definition belong to the leaf g.x, so the option g that holds the set
    // needs the flag set directly. The indices follow definition order: d 0, n 1, m 2, s 3, g 4.
    root->GetOption(4)->flags = kKxUOptionSingle;
    root->SetOptionTag(4, kKxUOptionDefault | kKxUOptionMarked);
    struct Case {
        uint32_t filter;
        const char* kept;
    };
    // Filter bits combine by narrowing: 0x1 keeps d and g, 0x200 keeps s and g, and both together
    // leave g. The option s is missing under 0x1 because a set created by a dotted definition has
    // tag 0 in its parent.
    const Case cases[] = {
        {0, "dnmsg"},   {0x1, "dg"}, {0x2, "nms"},   {0x4, "mg"},    {0x8, "dns"},  {0x10, "s"},
        {0x20, "dnmg"}, {0x40, "g"}, {0x80, "dnms"}, {0x100, "dnm"}, {0x200, "sg"}, {0x1 | 0x200, "g"},
    };
    for (const Case& c : cases) {
        KxUExOptionSet* copy = root->Copy(c.filter);
        // Copy returns a set with count 0; taking a reference first lets the Release below delete
        // it.
        copy->AddRef();
        EXPECT_EQ(Names(copy), c.kept) << "filter " << c.filter;
        copy->Release();
    }
    KxUExOptionSet* all = root->Copy(0);
    all->AddRef();
    EXPECT_TRUE(all->SetsEqual(root));
    // Nested sets are copied rather than shared, and their parent is the new set. Writing 2 to s.x
    // in the copy therefore leaves root at 1, and the two trees stop being equal.
    EXPECT_NE(all->FindSubSet("s"), root->FindSubSet("s"));
    EXPECT_EQ(all->FindSubSet("s")->GetParent(), all);
    EXPECT_TRUE(all->SetInt32("s.x", 2));
    EXPECT_FALSE(all->SetsEqual(root));
    all->Release();
}

TEST_F(OptionSet, DeepCopiesCarryNoValidator) {
    root->DefineInt32("v", 5, 2, 8, "key", new KxUOptInt32RangeValidator(0, 10));
    KxUOption* copy = root->DeepCopyOption(0);
    // Name, class, level, flags, tag and value are carried over, but the range 0 to 10 is not
    // enforced on the copy. CopyConstruct, in contrast, shares the validator.
    EXPECT_EQ(copy->validator, nullptr);
    EXPECT_STREQ(copy->GetName(), "v");
    EXPECT_STREQ(copy->className, "key");
    EXPECT_EQ(copy->level, 2);
    EXPECT_EQ(copy->flags, 8u);
    EXPECT_EQ(copy->tag, kKxUOptionDefault);
    EXPECT_EQ(copy->value.GetInt32(), 5);
    // The record was not added to a set, so it still belongs to the caller.
    delete copy;
}

TEST_F(OptionSet, MarksDefaultsOutsideArrays) {
    root->DefineInt32("a.b", 1, 0, 0, nullptr, nullptr);
    KxUExOptionSet* array = AddArray(root);
    array->AddOption(new KxUOption("", Int(1)));
    root->MarkDefaults(false);
    EXPECT_EQ(root->FindSubSet("a")->GetOptionTag(0), 0u);
    EXPECT_EQ(root->GetOptionTag(0), 0u);
    root->MarkDefaults(true);
    EXPECT_EQ(root->FindSubSet("a")->GetOptionTag(0), kKxUOptionDefault);
    // The option that holds the array is marked like others, but marking stops there: the element
    // inside stays at 0, in keeping with the rule that array elements are not defaults.
    EXPECT_EQ(root->GetOptionTag(1), kKxUOptionDefault);
    EXPECT_EQ(array->GetOptionTag(0), 0u);
}

TEST_F(OptionSet, UrlsAndUserNames) {
    root->DefineInt32("general.logging.log_dir", 1, 0, 0, nullptr, nullptr);
    root->DefineInt32("x", 1, 0, kKxUOptionOwnName, nullptr, nullptr);
    root->DefineInt32("general.plain", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet* logging = root->FindSubSet("general.logging");
    KxUString8 url;
    logging->GetOptionUrl(0, &url);
    // The usual URL is "dazuro." followed by the full path. With flag 0x4 it is "dazuro:" and the
    // option's own name, as for x below.
    EXPECT_STREQ(url.GetData(), "dazuro.general.logging.log_dir");
    root->GetOptionUrl(1, &url);
    EXPECT_STREQ(url.GetData(), "dazuro:x");
    KxUResource::SetText("dazuro.general.logging.log_dir", u"Log folder");
    // The user name is the text stored under the option's URL. Option 1 of general, plain, has no
    // such text and gives null.
    EXPECT_EQ(std::u16string(logging->GetOptionUserName(0)), u"Log folder");
    EXPECT_EQ(root->FindSubSet("general")->GetOptionUserName(1), nullptr);
}

TEST_F(OptionSet, DottedDefinitionsPassTheInheritedFlag) {
    root->SetFlags(kKxUOptionSetPassInherited | kKxUOptionSetInherited);
    root->DefineInt32("a.b.c", 1, 0, 0, nullptr, nullptr);
    // Flag 0x100 makes a set pass 0x1 on but is not passed on itself. So a receives 0x1 from root,
    // and b, created by a, receives nothing.
    EXPECT_EQ(root->FindSubSet("a")->GetFlags(), kKxUOptionSetInherited);
    EXPECT_EQ(root->FindSubSet("a.b")->GetFlags(), 0u);  // a itself lacks 0x100
}

TEST_F(OptionSet, ReadoptAndTouchCountChanges) {
    root->DefineInt32("a.b", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet* a = root->FindSubSet("a");
    a->SetName("renamed");
    // Name and parent are damaged on purpose; Readopt has to restore both from the option that
    // holds the set.
    a->SetParent(nullptr);
    const int32_t before = root->GetChangeCount();
    root->Readopt();
    EXPECT_STREQ(a->GetName(), "a");
    EXPECT_EQ(a->GetParent(), root);
    static_cast<KxUExOptionSet*>(a)->Touch();
    // One count comes from Readopt and one from Touch on a, which reaches root only through the
    // parent pointer that Readopt has just restored.
    EXPECT_EQ(root->GetChangeCount(), before + 2);
}

TEST_F(OptionSet, FindsRecordsRenamedAfterInsertion) {
    root->DefineInt32("before", 1, 0, 0, nullptr, nullptr);
    root->DefineInt32("other", 2, 0, 0, nullptr, nullptr);
    // The set stores name hashes as they were at insertion, and renaming the record directly does
    // not go through the set. Lookup must therefore find "after" despite the outdated hash, and
    // must not accept "before" because of it.
    root->GetOption(0)->SetName("after");
    EXPECT_EQ(root->FindOption("after"), 0);
    EXPECT_EQ(root->FindOption("before"), -1);
    EXPECT_EQ(root->GetInt32("after"), 1);
    EXPECT_EQ(root->FindOption("other"), 1);
    // Names past the record's own room, and back.
    const char* longName = "a_name_longer_than_fifteen_bytes";
    root->GetOption(1)->SetName(longName);
    EXPECT_EQ(root->FindOption(longName), 1);
    EXPECT_EQ(root->GetInt32(longName), 2);
    root->DefineInt32("set_with_a_long_name.value_with_a_long_name", 3, 0, 0, nullptr, nullptr);
    EXPECT_EQ(root->GetInt32("set_with_a_long_name.value_with_a_long_name"), 3);
    KxUOption* option = root->GetOption(1);
    // The argument points into the record's own name buffer, so SetName has to read it before
    // freeing or overwriting that buffer. The same call after "short" covers a name stored inside
    // the record.
    option->SetName(option->GetName());
    EXPECT_STREQ(option->GetName(), longName);
    option->SetName("short");
    option->SetName(option->GetName());
    EXPECT_STREQ(root->GetOptionName(1), "short");
    option->SetName(nullptr);
    // The record itself has a null name now, but GetOptionName turns that into "", so callers can
    // compare the result without a null check.
    EXPECT_STREQ(root->GetOptionName(1), "");
}

TEST_F(OptionSet, RefreshNamesLooksTheUserNamesUpAgain) {
    KxUName* name = new KxUName(nullptr, "kxtest_refreshed_choice");
    root->DefineName("n", name, 0, 0, nullptr, nullptr);
    root->DefineName("deep.n", name, 0, 0, nullptr, nullptr);
    // Before a text exists the user name falls back to the internal name. Reading it here first
    // shows that the later "Refreshed" comes from the new lookup.
    EXPECT_EQ(std::u16string(name->GetUserName()), u"kxtest_refreshed_choice");
    KxUResource::SetText("kxtest_refreshed_choice", u"Refreshed");
    root->RefreshNames();
    EXPECT_EQ(std::u16string(name->GetUserName()), u"Refreshed");
}

}  // namespace option_set_test
