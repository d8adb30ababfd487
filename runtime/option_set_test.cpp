#include "runtime/option_set.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "runtime/option_validator.h"
#include "runtime/resource.h"
#include "runtime/string.h"

namespace {

class OptionSet : public ::testing::Test {
protected:
    void SetUp() override {
        KxUName::Init();
        root = new KxUExOptionSet();
        root->AddRef();
    }
    void TearDown() override {
        root->Release();
        KxUName::Term();
    }

    KxUExOptionSet* root = nullptr;
};

std::string OptionPath(KxUOptionSet* set, int32_t index) {
    KxUString8 out;
    set->GetOptionPath(index, &out);
    return out.GetData() ? out.GetData() : "";
}

// An int32 value for the calls that take a KxUData.
struct Int {
    explicit Int(int32_t v) { data.SetInt32(v); }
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
    const Case cases[] = {
        {"plain.b", -1, root}, {"a..b", -1, a}, {".a", -1, root},        {".", -1, root},
        {"a.b", 0, a},         {"a.c", -1, a},  {"missing.b", -1, root}, {"plain", 0, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t index = 99;
        EXPECT_EQ(root->Resolve(c.path, &index), c.set);
        EXPECT_EQ(index, c.index);
    }
    EXPECT_EQ(root->FindSubSet(""), root);
    EXPECT_EQ(root->FindSubSet("plain"), nullptr);
    EXPECT_EQ(root->FindSubSet("zz"), nullptr);
}

TEST_F(OptionSet, DefinesMissingSetsOnceWithTheDefaultTag) {
    root->DefineValue("x.y.z", Int(3), 1, 8, "key", nullptr);
    ASSERT_EQ(root->GetCount(), 1);
    EXPECT_STREQ(root->GetOptionName(0), "x");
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
    root->DefineInt32("x.y.z", 7, 0, 0, nullptr, nullptr);
    EXPECT_EQ(root->GetInt32("x.y.z"), 3);
    EXPECT_EQ(y->GetCount(), 1);
    EXPECT_EQ(root->GetChangeCount(), changes);

    // Paths with an empty word define nothing.
    for (const char* bad : {"", ".a", "a..b", "x..q", "x.", "x.y."}) {
        SCOPED_TRACE(bad);
        root->DefineInt32(bad, 1, 0, 0, nullptr, nullptr);
    }
    EXPECT_EQ(root->GetCount(), 1);
    EXPECT_EQ(x->GetCount(), 1);
    EXPECT_EQ(y->GetCount(), 1);
}

TEST_F(OptionSet, DefiningBelowAPlainOptionAppendsASecondOption) {
    root->DefineInt32("a", 1, 0, 0, nullptr, nullptr);
    root->DefineBool("a.b", true, 0, 0, nullptr, nullptr);
    ASSERT_EQ(root->GetCount(), 2);
    EXPECT_STREQ(root->GetOptionName(1), "a");
    ASSERT_NE(root->GetSubSet(1), nullptr);
    EXPECT_EQ(root->GetSubSet(1)->GetCount(), 1);
    // Resolution still stops at the first, plain a.
    int32_t index;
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
    KxUName::Release(read);
    KxUString w;
    EXPECT_TRUE(root->GetWString("v.w", &w));
    EXPECT_EQ(std::u16string(w.GetData()), u"text");

    // Another kind, a set or a missing path reads as absent.
    EXPECT_EQ(root->GetInt32("v.b"), 0);
    EXPECT_EQ(root->GetDouble("v.l"), 0.0);
    EXPECT_EQ(root->GetLinear("v.d"), 0.0);
    EXPECT_FALSE(root->GetBool("v"));
    EXPECT_EQ(root->GetName("v.i"), nullptr);
    int32_t i = 77;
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
    EXPECT_EQ(name->GetRefCount(), 2);
    KxUName::Release(held);
    KxUData any;
    EXPECT_TRUE(root->TryGetValue("v.w", &any));
    EXPECT_EQ(any.GetType(), KxUData::eWString);
    EXPECT_FALSE(root->TryGetValue("v", &any));
    EXPECT_TRUE(root->GetValueAtPath("v", &any));
    EXPECT_EQ(any.GetType(), KxUData::eNone);

    EXPECT_TRUE(root->SetInt32("v.i", 9));
    EXPECT_EQ(root->GetInt32("v.i"), 9);
    EXPECT_FALSE(root->SetInt32("v.d", 9));
    EXPECT_FALSE(root->SetDouble("v.l", 9));
    EXPECT_TRUE(root->SetLinear("v.l", 9));
    EXPECT_TRUE(root->SetBool("v.b", false));
    EXPECT_FALSE(root->GetBool("v.b"));
    EXPECT_TRUE(root->SetWString("v.w", u"other"));
    EXPECT_TRUE(root->SetTime("v.t", 5));
    EXPECT_EQ(root->GetTime("v.t"), 5);
    EXPECT_FALSE(root->SetInt32("v.none", 1));
    EXPECT_FALSE(root->SetInt32("v", 1));
    KxUString error;
    error.Assign(u"old message");
    EXPECT_FALSE(root->SetValueAtPathWithError("v.none", Int(1), &error));
    EXPECT_EQ(error.GetLength(), 0);
}

TEST_F(OptionSet, ChangesClearTheDefaultTagAndCountUpTheParents) {
    root->DefineInt32("p.q.r", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet* q = root->FindSubSet("p.q");
    KxUOptionSet* p = root->FindSubSet("p");
    const int32_t rootCount = root->GetChangeCount(), pCount = p->GetChangeCount(),
                  qCount = q->GetChangeCount();

    EXPECT_TRUE(root->SetInt32("p.q.r", 1));  // equal: nothing changes
    EXPECT_EQ(q->GetOptionTag(0), kKxUOptionDefault);
    EXPECT_EQ(q->GetChangeCount(), qCount);
    EXPECT_EQ(root->GetChangeCount(), rootCount);

    KxUString error;
    error.Assign(u"old");
    KxUData other;
    other.SetDouble(1, KxUData::eReal);
    EXPECT_FALSE(static_cast<KxUExOptionSet*>(q)->SetValueAt(0, other, &error));
    EXPECT_EQ(error.GetLength(), 0);
    EXPECT_EQ(q->GetOptionTag(0), kKxUOptionDefault);

    EXPECT_TRUE(root->SetInt32("p.q.r", 2));
    EXPECT_EQ(q->GetOptionTag(0), 0u);
    EXPECT_EQ(q->GetChangeCount(), qCount + 1);
    EXPECT_EQ(p->GetChangeCount(), pCount + 1);
    EXPECT_EQ(root->GetChangeCount(), rootCount + 1);
}

TEST_F(OptionSet, ValidatorRefusalKeepsTheOldValue) {
    root->DefineInt32("r", 5, 0, 0, nullptr, new KxUOptInt32RangeValidator(0, 10));
    EXPECT_FALSE(root->SetInt32("r", 11));
    EXPECT_EQ(root->GetInt32("r"), 5);
    EXPECT_EQ(root->GetOptionTag(0), kKxUOptionDefault);
    EXPECT_TRUE(root->SetInt32("r", 10));
    EXPECT_EQ(root->GetInt32("r"), 10);
    KxUData lo, hi;
    EXPECT_TRUE(root->GetOptionLimits(0, &lo, &hi));
    EXPECT_EQ(hi.GetInt32(), 10);
    EXPECT_FALSE(root->IsOptionDisabled(0, nullptr));
}

TEST_F(OptionSet, RecordsCountTheirValidatorAndSubSet) {
    KxUOptionValidator* validator = new KxUOptInt32MinValidator(0);
    KxUExOptionSet* sub = new KxUExOptionSet();
    KxUOption* a = new KxUOption("a", Int(1));
    a->SetValidator(validator);
    a->SetSubSet(sub);
    EXPECT_EQ(validator->GetRefCount(), 1);
    EXPECT_EQ(sub->GetRefCount(), 1);
    EXPECT_EQ(a->value.GetType(), KxUData::eNone);
    KxUOption* b = KxUOption::CopyConstruct(*a);
    EXPECT_EQ(validator->GetRefCount(), 2);
    EXPECT_EQ(sub->GetRefCount(), 2);
    EXPECT_TRUE(b->Equals(*a));
    b->SetValidator(nullptr);
    EXPECT_TRUE(b->Equals(*a));  // validators are not compared
    EXPECT_EQ(validator->GetRefCount(), 1);
    b->SetValue(Int(4));
    EXPECT_EQ(sub->GetRefCount(), 1);
    EXPECT_FALSE(b->Equals(*a));
    b->Assign(*a);
    EXPECT_EQ(sub->GetRefCount(), 2);
    EXPECT_EQ(validator->GetRefCount(), 2);
    EXPECT_TRUE(b->Equals(*a));
    b->tag = 0x20;
    EXPECT_FALSE(b->Equals(*a));
    delete b;
    EXPECT_EQ(sub->GetRefCount(), 1);
    delete a;  // frees the validator and the set
}

TEST_F(OptionSet, RemovingAnOptionDetachesItsSetAndNotifies) {
    root->DefineInt32("s.t", 1, 0, 0, nullptr, nullptr);
    KxUOptionSet* s = root->FindSubSet("s");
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
        EXPECT_STREQ(head.GetData(), c.head) << c.path;
        EXPECT_STREQ(leaf.GetData(), c.leaf) << c.path;
    }
}
