/*
 * Tests the GUID type, from its text forms to the set that stores it. Helpers turn a GUID into
 * narrow text and build one from text or from a repeated byte, so a test can start from a non-null
 * value and see whether a call rewrote it. The fixture brings the runtime and the GUID component
 * up before a test and down after it, since name-based creation needs a hasher the component
 * shares. The last test does without the fixture, because it counts Init and Term calls itself.
 */
#include "storage/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/crypt_hash.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace guid_test {

namespace {

class Guid : public ::testing::Test {
protected:
    void SetUp() override { KxUGuid::Init(); }
    void TearDown() override { KxUGuid::Term(); }

    // A member, so the runtime exists before SetUp calls Init and is still there when TearDown
    // calls Term.
    const KxTestRuntimeScope m_runtime;
};

// Goes through UTF-8 so that gtest can compare and print plain strings. A null narrow buffer
// becomes an empty string, since std::string must not be built from null.
std::string Text(const KxUGuid& guid) {
    KxUString text;
    guid.ToString(&text);
    KxUString8 narrow;
    KxUString8::FromWideUtf8(text.GetData(), &narrow, true);
    return narrow.GetData() ? narrow.GetData() : "";
}

// A failed parse is reported but does not end the test; the caller then works on whatever
// FromString left in the GUID.
KxUGuid Parsed(const char16_t* text) {
    KxUGuid guid;
    EXPECT_TRUE(guid.FromString(text));
    return guid;
}

// With the same byte in all 16 places, byte order cannot affect the value. Any non-zero byte gives
// a non-null GUID that shows whether a later call cleared it.
KxUGuid Filled(uint8_t byte) {
    KxUGuid guid;
    uint8_t bytes[16];
    std::fill(std::begin(bytes), std::end(bytes), byte);
    guid.FromBytes(bytes);
    return guid;
}

// The DNS namespace GUID of the UUID standard, used as the namespace for the name-based tests.
const char16_t kDnsSpace[] = u"6ba7b810-9dad-11d1-80b4-00c04fd430c8";

}  // namespace

TEST_F(Guid, TextFormRoundTrips) {
    const KxUGuid null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_TRUE(KxUGuid::GetNull().IsNull());
    EXPECT_EQ(Text(null), "00000000-0000-0000-0000-000000000000");
    // Starts non-null, so IsNull holds afterwards only if the parse really wrote the zeros.
    KxUGuid parsed = Filled(7);
    EXPECT_TRUE(parsed.FromString(u"00000000-0000-0000-0000-000000000000"));
    EXPECT_TRUE(parsed.IsNull());

    const KxUGuid lower = Parsed(u"00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(lower.Data1, 0x00112233u);
    EXPECT_EQ(lower.Data2, 0x4455);
    EXPECT_EQ(lower.Data3, 0x6677);
    EXPECT_EQ(lower.Data4[0], 0x88);
    EXPECT_EQ(lower.Data4[7], 0xFF);
    EXPECT_EQ(Text(lower), "00112233-4455-6677-8899-aabbccddeeff");
    // Hex digits may be upper case, and text after the last digit is ignored. The next check shows
    // that spaces in front of a field are skipped too.
    EXPECT_TRUE(Parsed(u"00112233-4455-6677-8899-AABBCCDDEEFF trailing").Equals(lower));
    EXPECT_TRUE(Parsed(u" 00112233- 4455-6677-8899-aabbccddeeff").Equals(lower));

    const KxUGuid wide = Parsed(u"ffffffff-0001-0002-0304-05060708090a");
    EXPECT_EQ(wide.Data1, 0xFFFFFFFFu);
    EXPECT_EQ(wide.Data2, 1);
    EXPECT_EQ(wide.Data3, 2);
    EXPECT_EQ(wide.Data4[7], 0x0A);
}

TEST_F(Guid, TextFormRejects) {
    // Covers a leading brace, a last group that is too short or absent, non-hex digits, a hyphen
    // two digits late, a wrong separator and text with no GUID in it. A rejected text must leave
    // the GUID null, not half filled.
    const char16_t* bad[] = {
        u"{00112233-4455-6677-8899-aabbccddeeff}",
        u"00112233-4455-6677-8899-aabbccddee",
        u"00112233-4455-6677-8899",
        u"00112233-4455-6677-8899-aabbccddeeXX",
        u"0011223344-55-6677-8899-aabbccddeeff",
        u"00112233_4455-6677-8899-aabbccddeeff",
        u"",
        u"x",
    };
    for (const char16_t* text : bad) {
        KxUGuid guid = Filled(9);
        EXPECT_FALSE(guid.FromString(text));
        EXPECT_TRUE(guid.IsNull());
    }
    KxUGuid kept = Filled(9);
    // Null differs from bad text: the call fails but the GUID keeps its old value.
    EXPECT_FALSE(kept.FromString(nullptr));
    EXPECT_TRUE(kept.Equals(Filled(9)));
}

TEST_F(Guid, CompactForm) {
    struct Case {
        std::u16string text;
        bool ok;
        const char* result;  // null: the GUID is unchanged
    };
    // 22 digits of 6 bits would make 132 bits, so the first digit supplies just its low 2 and the
    // other 21 supply 126, together 128. Thus "3" (binary 11) followed by 21 "$" (63) sets all
    // bits, while "4" (binary 100) loses its top bit and gives the null GUID.
    const Case cases[] = {
        {std::u16string(22, u'0'), true, "00000000-0000-0000-0000-000000000000"},
        {u"3" + std::u16string(21, u'$'), true, "ffffffff-ffff-ffff-ffff-ffffffffffff"},
        {u"4" + std::u16string(21, u'0'), true, "00000000-0000-0000-0000-000000000000"},
        {u"0" + std::u16string(20, u'0') + u"1", true, "00000000-0000-0000-0000-000000000001"},
        {std::u16string(21, u'0'), false, nullptr},
        {std::u16string(23, u'0'), false, nullptr},
        {std::u16string(21, u'0') + u"-", false, nullptr},
    };
    for (const Case& c : cases) {
        // A failed parse must leave these bytes as they were, unlike FromString, which clears the
        // GUID on bad text.
        KxUGuid guid = Filled(0x5A);
        EXPECT_EQ(guid.FromCompactString(c.text.c_str()), c.ok);
        EXPECT_EQ(Text(guid), c.result ? c.result : Text(Filled(0x5A)));
    }
    KxUGuid guid = Filled(1);
    // An alphabet with fewer than 64 digits is refused. With the reversed alphabet below, "$"
    // stands for 0, so 22 of them give the null GUID.
    EXPECT_FALSE(guid.FromCompactString(std::u16string(22, u'0').c_str(), u"0123"));
    const std::u16string reversed = u"$_zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA9876543210";
    EXPECT_TRUE(guid.FromCompactString(std::u16string(22, u'$').c_str(), reversed.c_str()));
    EXPECT_TRUE(guid.IsNull());
    EXPECT_FALSE(guid.FromCompactString(nullptr));
}

TEST_F(Guid, OrderHashAndForms) {
    KxUGuid a, b;
    const uint8_t first[16] = {1, 0, 0, 0};
    const uint8_t second[16] = {0, 1, 0, 0};
    a.FromBytes(first);
    b.FromBytes(second);
    EXPECT_EQ(a.Data1, 1u);
    EXPECT_EQ(b.Data1, 256u);
    // Order follows the stored bytes, not the numeric fields: b starts with byte 0 and a with byte
    // 1, so b comes first although its Data1 is 256 against 1.
    EXPECT_TRUE(b.Less(a));
    EXPECT_FALSE(a.Less(b));
    EXPECT_GT(a.Compare(b), 0);
    EXPECT_EQ(a.Compare(a), 0);

    const KxUGuid g = Parsed(u"00112233-4455-6677-8899-aabbccddeeff");
    // The hash is the XOR of four 32-bit words: Data1, then Data2 and Data3 joined as 0x44556677,
    // then Data4 as two little-endian words, so bytes 88 99 AA BB read as 0xBBAA9988.
    EXPECT_EQ(g.Hash(), 0x00112233u ^ 0x44556677u ^ 0xBBAA9988u ^ 0xFFEEDDCCu);
    uint8_t network[16];
    g.ToNetworkBytes(network);
    // Network form puts the high byte of a field first, so Data1 0x00112233 ends with 0x33 at
    // index 3 and Data2 begins with 0x44 at index 4.
    EXPECT_EQ(network[0], 0x00);
    EXPECT_EQ(network[3], 0x33);
    EXPECT_EQ(network[4], 0x44);
    KxUGuid back;
    EXPECT_TRUE(back.FromNetworkBytes(network));
    EXPECT_TRUE(back.Equals(g));
    KxUGuid fields;
    fields.FromFields(0x00112233, 0x4455, 0x6677, g.Data4);
    EXPECT_TRUE(fields.Equals(g));
    // A null Data4 pointer means eight zero bytes.
    fields.FromFields(1, 2, 3, nullptr);
    EXPECT_EQ(Text(fields), "00000001-0002-0003-0000-000000000000");
}

TEST_F(Guid, CreatesRandomVersion4) {
    const KxUGuid a = KxUGuid::NewGuid();
    KxUGuid b;
    EXPECT_TRUE(b.Create());
    EXPECT_FALSE(a.Equals(b));
    // The cast gives both list elements one type, which the loop needs to deduce its range. The
    // version sits in the top four bits of Data3, and the variant, binary 10, in the top two bits
    // of Data4[0].
    for (const KxUGuid* g : {&a, static_cast<const KxUGuid*>(&b)}) {
        EXPECT_EQ(g->Data3 >> 12, 4);
        EXPECT_EQ(g->Data4[0] >> 6, 2);
    }
}

TEST_F(Guid, StreamForm) {
    const KxUGuid g = Parsed(u"00112233-4455-6677-8899-aabbccddeeff");
    KxUStreamBuffer buffer;
    {
        KxUWriteStream w(&buffer);
        ASSERT_TRUE(w.Begin(false, false));
        w << g;
        ASSERT_TRUE(w.End());
    }
    // Data1, Data2 and Data3 are stored low byte first and Data4 in its own order. The length of
    // 16 shows that nothing else is written around them.
    const std::vector<uint8_t> expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    ASSERT_EQ(buffer.GetLength(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + 16), expected);
    {
        KxUReadStream r(&buffer);
        ASSERT_TRUE(r.Begin(false, false));
        KxUGuid back;
        r >> back;
        EXPECT_TRUE(back.Equals(g));
        EXPECT_EQ(r.error, 0);
    }
    // The cuts leave an empty stream, one ending inside Data2 (byte 5 of 4 to 5) and one ending
    // inside Data4. A short read must set the error and give a null GUID, not a partial one.
    for (size_t cut : {0u, 5u, 12u}) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer shortBuffer;
        shortBuffer.SetBuffer(expected.data(), cut, 1);
        KxUReadStream r(&shortBuffer);
        r.Begin(false, false);
        const KxUGuid back(r);
        EXPECT_NE(r.error, 0);
        EXPECT_TRUE(back.IsNull());
    }
}

TEST_F(Guid, NameBasedVersion5) {
    const KxUGuid dns = Parsed(kDnsSpace);
    KxUGuid name;
    EXPECT_TRUE(name.FromName(dns, "www.example.com"));
    EXPECT_EQ(Text(name), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    KxUGuid again;
    // 15 is the length of the text without its terminator, so the terminator is not part of the
    // hashed name.
    again.FromName(dns, static_cast<const void*>("www.example.com"), 15);
    EXPECT_TRUE(again.Equals(name));

    KxUGuid windows, linux, bare;
    // Only the last path component counts, with either kind of slash, and letter case is ignored:
    // both paths give the GUID of the plain name "MODEL.ZOR".
    EXPECT_TRUE(windows.FromFileName(dns, u"C:\\dir\\model.zor"));
    EXPECT_TRUE(linux.FromFileName(dns, u"/home/u/model.ZOR"));
    EXPECT_TRUE(bare.FromName(dns, u"MODEL.ZOR"));
    EXPECT_EQ(Text(windows), "7a99939c-3793-5c29-8fc1-f71e4bd71650");
    EXPECT_TRUE(linux.Equals(windows));
    EXPECT_TRUE(bare.Equals(windows));

    KxUGuid onlySpace, emptyName;
    // A null name and an empty one both add no bytes, so the result depends on the namespace
    // alone.
    onlySpace.FromName(dns, static_cast<const char*>(nullptr));
    emptyName.FromName(dns, "");
    EXPECT_TRUE(onlySpace.Equals(emptyName));
    KxUGuid number, wide64, guidName;
    // The integer's width is part of the name: a 7 of four bytes and a 7 of eight bytes give
    // different GUIDs.
    number.FromName(dns, int32_t(7));
    wide64.FromName(dns, uint64_t(7));
    guidName.FromName(dns, dns);
    EXPECT_FALSE(number.Equals(wide64));
    for (const KxUGuid* g : {&name, &number, &wide64, &guidName}) {
        EXPECT_EQ(g->Data3 >> 12, 5);
        EXPECT_EQ(g->Data4[0] >> 6, 2);
    }
}

TEST_F(Guid, NameHasherStagesPieces) {
    const KxUGuid dns = Parsed(kDnsSpace);
    std::vector<uint8_t> name(300);
    for (size_t i = 0; i < name.size(); ++i) name[i] = uint8_t(i * 7 + 3);
    KxUGuidNameHasher hasher = KxUGuidNameHasher::Create();
    KxUGuid whole, pieces;
    ASSERT_TRUE(hasher.Begin(dns));
    hasher.AddBytes(name.data(), name.size());
    ASSERT_TRUE(hasher.Finish(&whole));
    // The same 300 bytes arrive as 1 + 127 + 172, so the pieces meet at offsets 1 and 128. The
    // result must not depend on how the name was cut up.
    ASSERT_TRUE(hasher.Begin(dns));
    hasher.AddBytes(name.data(), 1);
    hasher.AddBytes(name.data() + 1, 127);
    hasher.AddBytes(name.data() + 128, 172);
    ASSERT_TRUE(hasher.Finish(&pieces));
    EXPECT_TRUE(whole.Equals(pieces));
    KxUGuid viaModule;
    viaModule.FromName(dns, name.data(), name.size());
    EXPECT_TRUE(viaModule.Equals(whole));

    KxUGuid none = Filled(3);
    EXPECT_FALSE(hasher.Finish(&none));  // no Begin since the last Finish
    EXPECT_TRUE(none.IsNull());
    hasher.Delete();
}

TEST_F(Guid, SetHoldsDistinctMembers) {
    // A fixed seed gives the same members in every run. A repeat among 100000 values of 128 bits
    // is so unlikely that each Insert is expected to succeed.
    std::mt19937_64 random(26);
    std::vector<KxUGuid> members(100000);
    for (KxUGuid& g : members) {
        const uint64_t high = random(), low = random();
        uint8_t bytes[16];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = uint8_t(high >> (8 * i));
            bytes[8 + i] = uint8_t(low >> (8 * i));
        }
        g.FromBytes(bytes);
    }
    KxUGuidSet* set = KxUGuidSet::Create();
    for (const KxUGuid& g : members) EXPECT_TRUE(set->Insert(g));
    EXPECT_EQ(set->GetCount(), members.size());
    EXPECT_FALSE(set->Insert(members[17]));
    EXPECT_EQ(set->GetCount(), members.size());
    for (const KxUGuid& g : members) ASSERT_TRUE(set->Contains(g));
    const KxUGuid outsider = Filled(0xEE);
    EXPECT_FALSE(set->Contains(outsider));
    EXPECT_FALSE(set->Erase(outsider));

    // Members of one hash share a chain; erasing from its middle keeps the others.
    KxUGuid same1, same2, same3;
    // All three hash to 1: the 1 sits in Data1, in the low half of the word made of Data2 and
    // Data3, and in the first byte of Data4, which is the low byte of its word.
    same1.FromFields(1, 0, 0, nullptr);
    same2.FromFields(0, 0, 1, nullptr);
    ASSERT_EQ(same1.Hash(), same2.Hash());
    const uint8_t tail[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    same3.FromFields(0, 0, 0, tail);
    ASSERT_EQ(same3.Hash(), same1.Hash());
    KxUGuidSet* chain = KxUGuidSet::Create();
    EXPECT_TRUE(chain->Insert(same1));
    EXPECT_TRUE(chain->Insert(same2));
    EXPECT_TRUE(chain->Insert(same3));
    EXPECT_TRUE(chain->Erase(same2));
    EXPECT_TRUE(chain->Contains(same1));
    EXPECT_TRUE(chain->Contains(same3));
    EXPECT_FALSE(chain->Contains(same2));
    EXPECT_TRUE(chain->Erase(same3));
    EXPECT_TRUE(chain->Erase(same1));
    EXPECT_EQ(chain->GetCount(), 0u);

    KxUGuidSet* copy = KxUGuidSet::CreateCopy(*set);
    EXPECT_EQ(copy->GetCount(), members.size());
    // Assigning a set to itself must not empty it before copying.
    copy->Assign(*copy);
    EXPECT_EQ(copy->GetCount(), members.size());
    EXPECT_TRUE(copy->Contains(members[99999]));
    // Erasing from the copy must leave the source alone, so the two share no nodes.
    EXPECT_TRUE(copy->Erase(members[5]));
    EXPECT_TRUE(set->Contains(members[5]));

    chain->Insert(outsider);
    // Before the swap chain holds just the outsider and copy holds all members but one; afterwards
    // the contents have changed places.
    chain->Swap(*copy);
    EXPECT_EQ(chain->GetCount(), members.size() - 1);
    EXPECT_EQ(copy->GetCount(), 1u);
    EXPECT_TRUE(copy->Contains(outsider));
    // Assign replaces the old contents and does not merge, so the outsider has to go.
    copy->Assign(*set);
    EXPECT_FALSE(copy->Contains(outsider));
    EXPECT_EQ(copy->GetCount(), members.size());
    set->Clear();
    EXPECT_EQ(set->GetCount(), 0u);
    EXPECT_FALSE(set->Contains(members[0]));
    EXPECT_TRUE(set->Insert(members[0]));
    set->Delete();
    copy->Delete();
    chain->Delete();
}

TEST(GuidComponent, InitialisesItsDependencies) {
    const KxTestRuntimeScope runtime;
    EXPECT_EQ(KxUGuid::IsInitialised(), 0);
    KxUGuid::Init();
    // The second Init just raises the count, so the first Term below leaves the component
    // registered and the second takes it down, together with the hash component it had started.
    KxUGuid::Init();
    EXPECT_EQ(KxUGuid::IsInitialised(), 2);
    EXPECT_NE(KxUComponent::Find("KxUGuid"), nullptr);
    EXPECT_GT(KxUSysCryptHash::IsInitialised(), 0);
    KxUGuid::Term();
    EXPECT_TRUE(KxUGuid::GetNull().IsNull());
    KxUGuid::Term();
    EXPECT_EQ(KxUComponent::Find("KxUGuid"), nullptr);
    EXPECT_EQ(KxUSysCryptHash::IsInitialised(), 0);
    KxUGuid name = Filled(4);
    EXPECT_FALSE(name.FromName(KxUGuid(), "x"));  // no shared hasher once the module is down
    EXPECT_TRUE(name.IsNull());
}

}  // namespace guid_test
