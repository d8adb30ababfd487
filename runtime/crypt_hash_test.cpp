/*
 * Checks the digest objects against known SHA-1 and SHA-256 values of "abc", and checks how they
 * refuse bad calls. The fixture wraps its tests in one Init and Term pair, so that NewDefault has
 * a provider; the objects it returns are fed bytes and then handed to Finish, which deletes them.
 * The last test stays outside the fixture because it needs the Init count at zero when it starts.
 */
#include "runtime/crypt_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crypt_hash_test {

namespace {

// Two lower-case digits per byte, high half first: 0xa9 gives 'a' from 0xa9 >> 4 = 10 and '9' from
// 0xa9 & 15 = 9.
std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

class CryptHash : public ::testing::Test {
protected:
    void SetUp() override { KxUSysCryptHash::Init(); }
    void TearDown() override { KxUSysCryptHash::Term(); }
};

TEST_F(CryptHash, DigestsMatchTheStandardVectorsInOneOrManyPieces) {
    struct Case {
        int32_t kind;
        int32_t size;
        const char* digest;
    };
    const Case cases[] = {
        {0, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {1, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) {
        // Feeding "abc" whole and as three single bytes must give the same digest, since the
        // context carries its state between HashData calls.
        for (int pieces : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", pieces " << pieces);
            KxUSysCryptHashHandle* hash = KxUSysCryptHash::NewDefault(c.kind);
            ASSERT_NE(hash, nullptr);
            EXPECT_EQ(hash->GetKind(), c.kind);
            EXPECT_EQ(hash->GetHashSize(), c.size);
            EXPECT_NE(hash->GetHandle(), nullptr);
            if (pieces == 1) {
                EXPECT_TRUE(hash->HashData("abc", 3));
            } else {
                for (const char* piece : {"a", "b", "c"}) EXPECT_TRUE(hash->HashData(piece, 1));
            }
            std::vector<unsigned char> digest(size_t(c.size));
            EXPECT_TRUE(KxUSysCryptHash::Finish(hash, digest.data(), c.size));
            EXPECT_EQ(Hex(digest), c.digest);
        }
    }
}

TEST_F(CryptHash, BadCallsGiveFalseOrNull) {
    EXPECT_EQ(KxUSysCryptHash::New(2, KxUSysCryptHash::GetProvider()), nullptr);
    EXPECT_EQ(KxUSysCryptHash::New(-1, KxUSysCryptHash::GetProvider()), nullptr);
    EXPECT_EQ(KxUSysCryptHash::New(0, nullptr), nullptr) << "no provider context";

    KxUSysCryptHashHandle* hash = KxUSysCryptHash::NewDefault(0);
    ASSERT_NE(hash, nullptr);
    EXPECT_FALSE(hash->HashData("abc", -1));
    EXPECT_TRUE(hash->HashData("", 0));
    // One byte short of SHA-1's 20, so GetHashValue refuses it. Finish deletes the object even so,
    // and the test must not delete it again.
    unsigned char small[19];
    EXPECT_FALSE(KxUSysCryptHash::Finish(hash, small, sizeof small)) << "the object is deleted all the same";
    EXPECT_FALSE(KxUSysCryptHash::Finish(nullptr, small, sizeof small));

    KxUSysCryptHashSHA256 unmade;
    unsigned char digest[32];
    EXPECT_FALSE(unmade.HashData("abc", 3)) << "not created";
    EXPECT_FALSE(unmade.GetHashValue(digest, 32));
    EXPECT_EQ(unmade.GetHandle(), nullptr);
}

TEST(KxUSysCryptHash, NoObjectsBeforeInitOrAfterTheLastTerm) {
    EXPECT_EQ(KxUSysCryptHash::NewDefault(0), nullptr);
    EXPECT_EQ(KxUSysCryptHash::NewDefault(1), nullptr);
    KxUSysCryptHash::Init();
    // Two Inits and one Term leave a count of 1, so the provider must survive; the second Term
    // brings the count to 0 and frees it.
    KxUSysCryptHash::Init();
    KxUSysCryptHash::Term();
    KxUSysCryptHashHandle* hash = KxUSysCryptHash::NewDefault(1);
    EXPECT_NE(hash, nullptr) << "one Init is still counted";
    delete hash;
    KxUSysCryptHash::Term();
    EXPECT_EQ(KxUSysCryptHash::NewDefault(1), nullptr);
    EXPECT_EQ(KxUSysCryptHash::IsInitialised(), 0);
}

}  // namespace

}  // namespace crypt_hash_test
