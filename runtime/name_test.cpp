/*
 * Tests names on their own, in a sharing table and as stream records. The fixture starts the name
 * component inside a runtime scope for each test, and the texts and stream hooks a test needs are
 * set in its body. Names are raw pointers counted by hand: a test releases the ones it made
 * itself, while interned ones are left to the table's destructor. The record test joins the parts,
 * as a name goes out through a write hook, comes back through a read hook and ends up interned in
 * a table and counted for a slot.
 */
#include "runtime/name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"

namespace name_test {

namespace {

// A std::u16string cannot be built from a null pointer, so a missing text becomes a visible marker
// that a failed comparison can print.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

// As a member, the runtime scope is built before SetUp runs and destroyed after TearDown, so the
// name component starts and ends within it.
class Names : public ::testing::Test {
protected:
    void SetUp() override { KxUName::Init(); }
    void TearDown() override { KxUName::Term(); }

    KxTestRuntimeScope m_runtime;
};

TEST_F(Names, UserNameRule) {
    // The text has to be there before the name is constructed, because the constructor is what
    // looks it up.
    KxUResource::SetText("kxtest_translated", u"Translated");
    struct Case {
        const char* name;
        const char16_t* user;
        const char* internal;
        std::u16string expected;
    };
    const Case cases[] = {
        {"a translation replaces the given user name", u"Given", "kxtest_translated", u"Translated"},
        {"no translation keeps it", u"Given", "kxtest_untranslated", u"Given"},
        {"no user name: the decoded internal name", nullptr,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Grüße"},
        {"bad bytes become U+FFFD", nullptr,
         "a\xFF"
         "b",
         u"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUName* name = new KxUName(c.user, c.internal);
        EXPECT_EQ(Text(name->GetUserName()), c.expected);
        EXPECT_STREQ(name->GetInternalName(), c.internal);
        // Nobody has taken a reference yet, so the single Release below finds the count at 0 and
        // frees the name.
        EXPECT_EQ(name->GetRefCount(), 0);
        EXPECT_EQ(KxUName::Release(name), 0);
    }
    KxUName* name = new KxUName(u"Kept", "kxtest_untranslated");
    // "kxtest_other" has no text, so the user name stays. The next change of the internal name
    // does find one, and "Kept" is overwritten.
    name->SetInternal("kxtest_other");
    EXPECT_EQ(Text(name->GetUserName()), u"Kept");
    name->SetInternal("kxtest_translated");
    EXPECT_EQ(Text(name->GetUserName()), u"Translated");
    name->SetUserNameIfNoResource(u"Ignored");
    EXPECT_EQ(Text(name->GetUserName()), u"Translated");
    // The name was built with the old text; Retranslate looks it up again and takes the new one.
    KxUResource::SetText("kxtest_translated", u"Again");
    name->Retranslate();
    EXPECT_EQ(Text(name->GetUserName()), u"Again");
    // The new internal name has no translation, so this time the offered user name is accepted,
    // unlike "Ignored" above.
    name->SetInternal("kxtest_plain");
    name->SetUserNameIfNoResource(u"Taken");
    EXPECT_EQ(Text(name->GetUserName()), u"Taken");
    KxUName::Release(name);
}

TEST_F(Names, ReleaseCountsDown) {
    KxUName* name = KxUName::ConstructInternalFirst("x", u"X");
    EXPECT_EQ(KxUName::Release(name), 0);  // count 0: freed
    name = KxUName::ConstructInternalFirst("x", u"X");
    name->AddRef();
    name->AddRef();
    name->AddRef();
    // Three references give 2, then 1, and the third call finds the count at 1 and frees the name.
    // The pointer must not be used after that.
    EXPECT_EQ(KxUName::Release(name), 2);
    EXPECT_EQ(KxUName::Release(name), 1);
    EXPECT_EQ(KxUName::Release(name), 0);
    EXPECT_EQ(KxUName::Release(nullptr), 0);
}

TEST_F(Names, EqualityHashAndChecksum) {
    KxUName* a = new KxUName(u"User", "internal");
    KxUName* b = new KxUName(u"User", "internal");
    KxUName* c = new KxUName(u"Other", "internal");
    EXPECT_TRUE(KxUName::Equals(a, b));
    EXPECT_FALSE(KxUName::Equals(a, c));
    EXPECT_FALSE(KxUName::Equals(a, nullptr));
    EXPECT_TRUE(KxUName::Equals(nullptr, nullptr));
    // Equal names have to agree here, or a dictionary would look for the second one in the wrong
    // place. Unequal names are not checked, since their hashes may collide.
    EXPECT_EQ(a->PlacementHash(), b->PlacementHash());
    // h := 5h + unit over "Ab", then over the bytes of "\xFF" taken as signed.
    KxUName* small = new KxUName(u"Ab", "\xFF");
    // With 'A' = 65 and 'b' = 98 the user name gives 5 * 65 + 98 = 423. The byte 0xFF counts as
    // -1, so the result is 423 * 5 - 1 = 2114; taken as unsigned it would be 2370.
    EXPECT_EQ(small->Hash(), (5u * 'A' + 'b') * 5u + uint32_t(-1));
    // Checksum: "Ab" as UTF-16LE, then the internal byte.
    const uint8_t bytes[] = {'A', 0, 'b', 0, 0xFF};
    // Five bytes in all: the low byte of each unit comes first, and no terminating zero of either
    // text is included.
    KxUChecksum expected;
    expected.Update(bytes, sizeof bytes);
    EXPECT_EQ(small->Checksum(), expected.GetValue());
    for (KxUName* n : {a, b, c, small}) KxUName::Release(n);
}

TEST_F(Names, NumberSuffixes) {
    struct Case {
        const char* text;
        bool ok;
        int32_t number;
        const char* base;
    };
    const Case cases[] = {
        {"name:12", true, 12, "name"},        {"a:b:3", true, 3, "a:b"},     {"name:", false, 0, nullptr},
        {":12", false, 0, nullptr},           {"name12", false, 0, nullptr}, {"name:1x", false, 0, nullptr},
        {"n:99999999999", false, 0, nullptr}, {nullptr, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        // Both outputs start with leftovers, so a failed split is seen to overwrite them with 0
        // and no buffer rather than leave them alone.
        int32_t number = -1;
        KxUString8 base;
        base.Assign("old");
        // Only the last ':' counts, so "a:b:3" keeps "a:b" as its base. "n:99999999999" has the
        // right form but its number does not fit 32 bits.
        EXPECT_EQ(KxUNameSplitNumberSuffix(c.text, &number, &base), c.ok);
        EXPECT_EQ(number, c.number);
        if (c.base)
            EXPECT_STREQ(base.GetData(), c.base);
        else
            EXPECT_EQ(base.GetData(), nullptr);
    }
    KxUName* numbered = KxUName::CreateNumbered("Box", 7);
    EXPECT_STREQ(numbered->GetInternalName(), "Box:7");
    EXPECT_EQ(numbered->GetNumberSuffix(), 7);
    KxUString8 base;
    numbered->GetBaseName(&base);
    EXPECT_STREQ(base.GetData(), "Box");
    // A negative number can be written but not split off again: '-' is not a digit, so the whole
    // text "a:b:-2" is the base name.
    KxUName* plain = KxUName::ConstructNumbered(-2, "a:b", u"User");
    EXPECT_STREQ(plain->GetInternalName(), "a:b:-2");
    EXPECT_EQ(plain->GetNumberSuffix(), 0);  // "-2" is no suffix
    plain->GetBaseName(&base);
    EXPECT_STREQ(base.GetData(), "a:b:-2");
    KxUName::Release(numbered);
    KxUName::Release(plain);
}

TEST_F(Names, WellKnownNames) {
    EXPECT_STREQ(KxUName::WellKnownInternalName(0), "KxOaSceneBaseUserName");
    EXPECT_STREQ(KxUName::WellKnownInternalName(14), "KxOaNodeHidden");
    EXPECT_STREQ(KxUName::WellKnownInternalName(22), "KxOaNodeGuid");
    // 23 and -1 are the first ids outside the range on either side.
    EXPECT_EQ(KxUName::WellKnownInternalName(23), nullptr);
    EXPECT_EQ(KxUName::WellKnownInternalName(-1), nullptr);
    EXPECT_EQ(KxUName::CreateWellKnown(23, nullptr), nullptr);
    KxUString user;
    // No text has been set for this name yet, so the string ends without a buffer; once SetText
    // has run, the same call finds "Hidden".
    KxUName::WellKnownUserName(14, &user);
    EXPECT_EQ(user.GetData(), nullptr);
    KxUResource::SetText("KxOaNodeHidden", u"Hidden");
    KxUName::WellKnownUserName(14, &user);
    EXPECT_EQ(Text(user.GetData()), u"Hidden");
    // The string still holds "Hidden" here, which shows that an unknown id clears the old content.
    KxUName::WellKnownUserName(40, &user);
    EXPECT_EQ(user.GetData(), nullptr);
    KxUNameTable table;
    KxUName* hidden = KxUName::CreateWellKnown(14, &table);
    EXPECT_EQ(Text(hidden->GetUserName()), u"Hidden");
    // The same pointer comes back because the table shares it. The table holds the only reference,
    // so the test does not release it.
    EXPECT_EQ(KxUName::CreateWellKnown(14, &table), hidden);
}

TEST_F(Names, InterningSharesEqualNames) {
    KxUNameTable table;
    KxUName* first = table.Intern(u"A", "x");
    // The one reference is the table's own. Interning the pair again adds none, so a caller that
    // wants to keep the pointer beyond the table must count it up.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(table.Intern(u"A", "x"), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    // The user name is part of the key: the same internal name with another user name is another
    // entry.
    KxUName* second = table.Intern(u"B", "x");
    EXPECT_NE(second, first);
    EXPECT_EQ(table.Count(), 2u);
    // Longer, then shorter texts through the reused probe.
    KxUName* longer = table.Intern(u"A much longer user name", "a.much.longer.internal.name");
    EXPECT_EQ(table.Intern(u"A", "x"), first);
    EXPECT_EQ(table.Intern(u"A much longer user name", "a.much.longer.internal.name"), longer);
    // A null user name is replaced by the decoded internal name, so both calls ask for the pair
    // "y", "y".
    EXPECT_EQ(table.Intern(nullptr, "y"), table.Intern(u"y", "y"));

    void* mapped = nullptr;
    EXPECT_TRUE(table.Find(first, &mapped));
    EXPECT_EQ(mapped, first);
    KxUName* outside = new KxUName(u"Outside", "outside");
    int value = 0;
    // The mapped pointer may be anything; here it is not the key, as it would be for an interned
    // name.
    EXPECT_TRUE(table.Add(outside, &value));
    EXPECT_EQ(outside->GetRefCount(), 1);
    // The equal key is already stored, so only its mapped pointer changes, and the table takes no
    // second reference.
    EXPECT_FALSE(table.Add(outside, outside));
    EXPECT_TRUE(table.Find(outside, &mapped));
    EXPECT_EQ(mapped, outside);

    // Copies count every key up; the walk sees every name once.
    KxUNameTable copy;
    copy.Assign(table);
    EXPECT_EQ(copy.Count(), table.Count());
    // One reference belongs to the table and one to the copy; ReleaseAll on the copy gives back
    // just the second.
    EXPECT_EQ(first->GetRefCount(), 2);
    size_t walked = 0;
    // Next moves the iterator itself and leaves it null behind the last entry, which ends the
    // loop.
    for (KxUDictIter* it = KxUDictIter::Begin(copy.GetBody()); it; KxUDictIter::Next(it)) {
        EXPECT_TRUE(table.Find(it->NameKey(), nullptr));
        ++walked;
    }
    EXPECT_EQ(walked, table.Count());
    copy.ReleaseAll();
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_EQ(first->GetRefCount(), 1);

    KxUDict other;
    KxUDict::NewNameDict(&other);
    table.GetBody().Swap(other);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(other.FindName(first, nullptr));
    // Swapped back so that the entries are in the table again when its destructor releases the
    // keys.
    table.GetBody().Swap(other);

    // The test's own reference brings the count to 2. Remove takes it to 1, so the name is still
    // alive for the second Remove and for the final Release, which frees it.
    outside->AddRef();
    EXPECT_TRUE(table.Remove(outside));
    EXPECT_FALSE(table.Remove(outside));
    EXPECT_EQ(outside->GetRefCount(), 1);
    KxUName::Release(outside);
}

TEST_F(Names, TablesGiveBackEveryByte) {
    // The checking mode and the allocation total belong to the process, so a child keeps them
    // apart from the other tests.
    KxTestExpectInChild([] {
        KxUMemory::SetCheckMemory(1);
        const uint64_t start = KxUMemory::GetAllocatedBytes();
        {
            KxUNameTable table;
            std::string internal;
            std::u16string user;
            uint32_t seed = 12345;
            for (int i = 0; i < 10000; ++i) {
                seed = seed * 1103515245u + 12345u;
                // Lengths from 0 to 300 in a fixed pseudo-random order make the probe both reuse
                // its buffers and outgrow them, the same way in each run.
                const size_t length = (seed >> 8) % 301;
                internal.assign(length, char('a' + i % 26));
                user.assign((seed >> 4) % 301, char16_t(u'A' + i % 26));
                // The padding is one repeated letter, so the number behind it keeps the internal
                // names distinct and the count at exactly 10000.
                internal += std::to_string(i);
                table.Intern(user.c_str(), internal.c_str());
            }
            EXPECT_EQ(table.Count(), 10000u);
        }
        // Compared after the inner block, since the table gives its memory back only when it is
        // destroyed.
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
        EXPECT_TRUE(KxUMemory::CheckAll());
    });
}

// Hooks that store names as records, as the scene graph's do.
void WriteByRecord(KxUWriteStream* stream, KxUName* name) {
    KxUName::WriteRecord(stream, name);
}

// Reads into a blank record first, then builds an ordinary name from its texts, so that the
// constructor's translation rule applies to names from streams too.
KxUName* ReadByRecord(KxUReadStream* stream) {
    KxUName* record = KxUName::NewRecord();
    KxUName::ReadRecord(stream, record);
    // The two texts belong to the record, so the new name has to be built before the record is
    // released.
    KxUName* name = KxUName::ConstructInternalFirst(record->GetInternalName(), record->GetUserName());
    KxUName::ReleaseRecord(record);
    return name;  // uncounted, as a new name is
}

TEST_F(Names, StreamsNeedHooks) {
    KxUStreamBuffer buffer;
    KxUWriteStream w(&buffer);
    ASSERT_TRUE(w.Begin(false, false));
    KxUName* name = new KxUName(u"User", "internal");
    // This test installs no hooks and counts on none being left over, which the last KxUName::Term
    // sees to.
    KxUStreamWriteName(&w, name);
    EXPECT_EQ(w.error, 16);
    w.End();
    KxUName::Release(name);

    buffer.SetBuffer("\0\0\0\0", 4, 1);
    KxUReadStream r(&buffer);
    ASSERT_TRUE(r.Begin(false, false));
    EXPECT_EQ(KxUStreamReadName(&r), nullptr);
    EXPECT_EQ(r.error, 16);
    r.End(true);
}

TEST_F(Names, RecordsAcrossVersions) {
    KxUName::SetStreamHooks(WriteByRecord, ReadByRecord);
    struct Case {
        int32_t version;
        const char16_t* user;
        const char* internal;
        std::u16string userRead;
        std::string internalRead;
    };
    // Version 2 stores no internal name, so the user name in UTF-8 takes its place, as it does for
    // an empty one in version 3. Up to 406 a bad byte returns as U+FFFD (EF BF BD); from 407 it
    // survives unchanged.
    const Case cases[] = {
        {2, u"Grüße", "ignored", u"Grüße",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {3, u"User", "internal", u"User", "internal"},
        {3, u"User", "", u"User", "User"},
        {406, u"U",
         "a\xFF"
         "b",
         u"U",
         "a\xEF\xBF\xBD"
         "b"},
        {407, u"U",
         "a\xFF"
         "b",
         u"U",
         "a\xFF"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        w.schemaVersion = c.version;
        ASSERT_TRUE(w.Begin(false, false));
        KxUName* name = new KxUName(c.user, c.internal);
        KxUStreamWriteName(&w, name);
        ASSERT_TRUE(w.End());
        KxUName::Release(name);

        KxUReadStream r(&buffer);
        ASSERT_TRUE(r.Begin(false, false));
        // The reader is given the writer's version, so the record is read by the rules it was
        // written with.
        r.dataVersion = c.version;
        KxUNameTable table;
        KxUName* slot = nullptr;
        // The hook returns an uncounted name; the reader interns it through the table and counts
        // the result for the slot.
        KxUNameReader{&slot, &table, true}.Read(&r);
        EXPECT_EQ(r.error, 0);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(Text(slot->GetUserName()), c.userRead);
        EXPECT_EQ(std::string(slot->GetInternalName()), c.internalRead);
        EXPECT_EQ(slot->GetRefCount(), 2);  // the table's and the slot's
        // Interning the texts just read finds the slot's object, so the slot shares the table's
        // name and holds no separate copy.
        EXPECT_EQ(table.Intern(c.userRead.c_str(), c.internalRead.c_str()), slot);
        KxUName::Release(slot);
        r.End(true);
    }
}

}  // namespace

}  // namespace name_test
