/*
 * Tests the text hash from outside, through its narrow and wide forms. Random texts show that
 * neither alignment nor neighbouring memory matters and that single-bit changes spread through the
 * result; zero-filled and numbered texts cover inputs that are nearly alike. A last table pins
 * exact values, so a change to the algorithm shows up even if the new hash is just as good. The
 * random generators have fixed seeds, which makes a failure repeatable.
 */
#include "runtime/text_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace text_hash_test {

namespace {

// The bytes of a text placed at every offset of an 8-byte word: the hash reads no further than the
// length and does not care how the text is aligned.
TEST(KxUTextHash, DependsOnlyOnTheUnitsWithinTheLength) {
    std::mt19937_64 random(7);
    for (size_t length = 0; length <= 100; ++length) {
        SCOPED_TRACE(length);
        std::vector<char> text(length);
        for (char& c : text) c = char(random());
        const uint64_t expected = KxUTextHash(text.data(), length);
        std::vector<char16_t> wideText(length);
        for (char16_t& c : wideText) c = char16_t(random());
        const uint64_t wideExpected = KxUTextHash(wideText.data(), length);
        // For wide text the offset counts units, so its byte shifts are the even ones from 2 to
        // 14.
        for (size_t offset = 1; offset < 8; ++offset) {
            // The filler on both sides differs from the text in general, so a hash that read
            // outside the given length would miss the expected value.
            std::vector<char> shifted(offset + length + 8, 'x');
            std::copy(text.begin(), text.end(), shifted.begin() + ptrdiff_t(offset));
            EXPECT_EQ(KxUTextHash(shifted.data() + offset, length), expected);
            std::vector<char16_t> wideShifted(offset + length + 8, u'x');
            std::copy(wideText.begin(), wideText.end(), wideShifted.begin() + ptrdiff_t(offset));
            EXPECT_EQ(KxUTextHash(wideShifted.data() + offset, length), wideExpected);
        }
    }
    // Length 0 reads nothing, so a null pointer is allowed and hashes like an empty text.
    EXPECT_EQ(KxUTextHash(static_cast<const char*>(nullptr), 0), KxUTextHash("", 0));
    EXPECT_EQ(KxUTextHash(static_cast<const char16_t*>(nullptr), 0), KxUTextHash(u"", 0));
}

// Flipping any one input bit changes about half of the 64 hash bits, at every length across the
// short forms and the 16- and 48-byte steps.
template <typename Unit>
void CheckAvalanche(uint64_t seed) {
    std::mt19937_64 random(seed);
    for (size_t length = 1; length <= 120; ++length) {
        SCOPED_TRACE(length);
        std::vector<Unit> text(length);
        for (Unit& c : text) c = Unit(random());
        const uint64_t base = KxUTextHash(text.data(), length);
        size_t flips = 0;
        size_t changedBits = 0;
        // Starts at the largest count a 64-bit difference can have.
        size_t fewest = 64;
        for (size_t i = 0; i < length; ++i) {
            for (int bit = 0; bit < int(8 * sizeof(Unit)); ++bit) {
                text[i] = Unit(text[i] ^ (1u << bit));
                const int changed = std::popcount(KxUTextHash(text.data(), length) ^ base);
                // The second xor restores the unit, so every measurement is one flipped bit away
                // from base.
                text[i] = Unit(text[i] ^ (1u << bit));
                ++flips;
                changedBits += size_t(changed);
                fewest = std::min(fewest, size_t(changed));
            }
        }
        // An ideal hash changes 32 bits on average. The band has to be wide because short texts
        // give few samples: one char has only 8 bits to flip.
        const double mean = double(changedBits) / double(flips);
        EXPECT_GT(mean, 28.0);
        EXPECT_LT(mean, 36.0);
        // For 64 fair coin tosses the deviation is 4, so 10 lies more than five deviations below
        // the mean; a lower count points to an input bit that is poorly mixed.
        EXPECT_GE(fewest, 10u);
    }
}

TEST(KxUTextHash, EveryInputBitReachesAboutHalfTheHashBits) {
    CheckAvalanche<char>(11);
    CheckAvalanche<char16_t>(13);
}

TEST(KxUTextHash, TheLengthIsPartOfTheText) {
    const char zeros[40] = {};
    const char16_t wideZeros[40] = {};
    // One set serves both widths, so all 82 hashes must differ. Ten wide zeros and twenty narrow
    // ones are the same 20 bytes; only the different seeds of the two forms keep them apart.
    std::unordered_set<uint64_t> seen;
    for (size_t length = 0; length <= 40; ++length) {
        EXPECT_TRUE(seen.insert(KxUTextHash(zeros, length)).second) << length;
        EXPECT_TRUE(seen.insert(KxUTextHash(wideZeros, length)).second) << length;
    }
}

// Numbered names differ in a few digits; their hashes differ in the low bits a table masks with,
// so a table of 2^20 buckets gets no more than a handful of them in any bucket.
TEST(KxUTextHash, NumberedNamesSpreadOverTheLowBits) {
    // As many names as buckets, so the average chain is 1.
    constexpr size_t kCount = 1u << 20;
    std::vector<uint32_t> narrowChains(kCount), wideChains(kCount);
    std::unordered_set<uint64_t> distinct;
    for (size_t i = 0; i < kCount; ++i) {
        const std::string name = "Wall " + std::to_string(i);
        const std::u16string wide(name.begin(), name.end());
        const uint64_t h = KxUTextHash(name.data(), name.size());
        distinct.insert(h);
        ++narrowChains[h & (kCount - 1)];
        ++wideChains[KxUTextHash(wide.data(), wide.size()) & (kCount - 1)];
    }
    EXPECT_EQ(distinct.size(), kCount);
    // With random placement, a chain of 13 or more would turn up in fewer than one table out of
    // ten thousand.
    EXPECT_LE(*std::max_element(narrowChains.begin(), narrowChains.end()), 12u);
    EXPECT_LE(*std::max_element(wideChains.begin(), wideChains.end()), 12u);
}

// The same values from every compiler and optimisation level.
TEST(KxUTextHash, KnownValues) {
    struct Case {
        const char* text;
        uint64_t narrow;
        uint64_t wide;
    };
    // The lengths lead through the different branches: nothing read, up to 3 bytes, 4 to 16, and
    // longer. The 31-byte row takes one 16-byte step and then a last read that overlaps it by one
    // byte; the 79-byte row takes one 48-byte step first. Words are read in machine byte order, so
    // the values hold for one byte order.
    const Case cases[] = {
        {"", 0x2dffd17d092b4809ull, 0x1e3afd2394d3c98aull},
        {"a", 0x9bdce42c89727b3eull, 0xec216ad5aa26807aull},
        {"ab", 0xc0e18442bb47b9c6ull, 0x9eaa21ca4b2ef5a6ull},
        {"abc", 0x4bc49276f0343f41ull, 0x1aa7c6416cb99dfaull},
        {"name0", 0x1d45009140ba035cull, 0x2fe68c6090bd1035ull},
        {"name10", 0x537216cb140c20ebull, 0xa3f37bd3862bfd8dull},
        {"name05", 0xf2df12220d280e77ull, 0xf84c9149f32e0976ull},
        {"Box (2)", 0x413cde935ed6a7d1ull, 0x23dd07c048ca236aull},
        {"Level 3 : 1042", 0xb95b1ae4fc2be562ull, 0xcdc532782b7e21f9ull},
        {"Wall 123456", 0x68ff46807b6c5a7full, 0x71fc76326a465b3dull},
        {"A text of exactly thirty-two by", 0x2d0189c20e293934ull, 0xf48b8d65fd22eacbull},
        {"A longer text that takes the three-lane step of forty-eight bytes at least once",
         0x2f3d06dcfcaebad7ull, 0xe75ef57db4bbf1e9ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const std::u16string wide(text.begin(), text.end());
        EXPECT_EQ(KxUTextHash(text.data(), text.size()), c.narrow);
        EXPECT_EQ(KxUTextHash(wide.data(), wide.size()), c.wide);
    }
}

}  // namespace

}  // namespace text_hash_test
