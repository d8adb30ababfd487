/*
 * Checks the trailer reader against whole program files built in memory. Each case's bytes go to a
 * temporary file that ReadBytes opens, reads and closes, handing back the result, the trailer and
 * the largest allocation seen during the read. Sound programs must give back their fields exactly;
 * damaged ones must leave the trailer untouched and allocate no more than the file's size.
 */
#include "app/published_trailer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/published_program_testing.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

// The sanitizers' allocator takes the place of the counting operator new, which would pair its own
// free with their new.
#ifndef KX_SANITIZE
#include "bench/counting_new.h"
#endif

namespace published_trailer_test {

namespace {

const std::string kProgram(4096, '\x7f');
const std::string kDocument(5000, 'd');

struct Read {
    bool read = false;
    QuarloPublishedTrailer trailer;
    // Stays 0 when KX_SANITIZE is defined, so the allocation bound below then holds without
    // measuring anything.
    size_t largestAllocation = 0;
};

Read ReadBytes(const KxTestTempDir& dir, const std::string& bytes) {
    const std::string path = dir.File("program.bin");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Read out;
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (!file) return out;
#ifndef KX_SANITIZE
    // The largest request of the read alone.
    g_largestAllocation = 0;
#endif
    out.read = QuarloReadPublishedTrailer(file, bytes.size(), &out.trailer);
#ifndef KX_SANITIZE
    // Taken before fclose and before the caller's checks, whose own allocations would otherwise
    // count.
    out.largestAllocation = g_largestAllocation;
#endif
    std::fclose(file);
    return out;
}

}  // namespace

TEST(QuarloPublishedTrailer, ReadsEveryFieldOfASoundTrailer) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    // What the sound programs carry, in their order.
    const struct {
        bool required;
        std::u16string password, title;
    } expected[] = {
        {true, u"secret", u"Plant handover"},
        {false, u"", u""},
        {true, u"\u5bc6\u7801", u"\u53d1\u5e03 \U0001F3ED"},
    };
    const std::vector<published_testing::Named> programs =
        published_testing::SoundPrograms(kProgram, kDocument);
    // The two lists are matched by index alone, so a program added to SoundPrograms needs its row
    // in expected at the same place.
    ASSERT_EQ(programs.size(), std::size(expected));
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(programs[i].name);
        const Read r = ReadBytes(dir, programs[i].bytes);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.trailer.documentOffset, kProgram.size());
        // 4096 program bytes and 5000 document bytes put the trailer at 9096.
        EXPECT_EQ(r.trailer.trailerOffset, kProgram.size() + kDocument.size());
        EXPECT_EQ(r.trailer.passwordRequired, expected[i].required);
        EXPECT_EQ(r.trailer.password, expected[i].password);
        EXPECT_EQ(r.trailer.title, expected[i].title);
    }
}

TEST(QuarloPublishedTrailer, RefusesDamagedTrailersWithoutSizingByTheirLengths) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    for (const published_testing::Named& c : published_testing::DamagedPrograms(kProgram, kDocument)) {
        SCOPED_TRACE(c.name);
        const Read r = ReadBytes(dir, c.bytes);
        EXPECT_FALSE(r.read);
        EXPECT_EQ(r.trailer.trailerOffset, 0u) << "left as it was";
        EXPECT_TRUE(r.trailer.title.empty());
        // A length field claiming more than the file holds would show here if it were used as a
        // buffer size.
        EXPECT_LE(r.largestAllocation, c.bytes.size());
    }
}

}  // namespace published_trailer_test
