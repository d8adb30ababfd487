/*
 * Builds published programs in a temporary folder, extracts their documents into another, and
 * checks the answer, the copied bytes and what is left on disk. The fixture makes that second
 * folder the engine's default file folder, so listing it shows what an extraction created. Run
 * supplies the question with a fixed answer and records how often it was asked and with which
 * title. The tests cover the silent extraction, an existing link at the document's name, the
 * naming rule, cancelling, and damaged or missing programs.
 */
#include "app/published_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/published_program_testing.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace published_document_test {

namespace {

using published_testing::Publish;
using published_testing::Trailer;

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), int32_t(text.size()), &wide);
    return wide.GetData() ? std::u16string(wide.GetData(), size_t(wide.GetLength())) : std::u16string();
}

std::string Narrow(const std::u16string& text) {
    KxUString8 narrow;
    KxUString8::FromWideUtf8(text.c_str(), &narrow, true);
    return narrow.GetData() ? narrow.GetData() : "";
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The default file folder of the engine set to a folder of the test's while it lives.
class Extraction : public ::testing::Test {
protected:
    // The default folder is engine-wide state, so TearDown resets it before the temporary folder
    // it names is destroyed with the fixture.
    void SetUp() override {
        const std::u16string folder = Wide(m_default.Path());
        KxUSysFile::SetDefaultDirectory(folder.c_str());
    }
    void TearDown() override { KxUSysFile::SetDefaultDirectory(nullptr); }

    std::string WriteProgram(const std::string& name, const std::string& bytes) const {
        const std::string path = m_programs.File(name);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before an extraction opens it. Truncating lets a test write the same name again
        // in each round.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    // Extracts with a question that counts its calls and answers as told.
    QuarloPublishedStart Run(const std::string& program, bool answer, QuarloPublishedExtraction* out) {
        // Reset on each run, so asked counts the questions of the latest extraction alone.
        asked = 0;
        return QuarloExtractPublishedDocument(
            Wide(program).c_str(),
            [&](const QuarloPublishedTrailer& trailer) {
                ++asked;
                askedTitle = trailer.title;
                return answer;
            },
            out);
    }

    // Declared first, so the runtime is constructed before the two folders and destroyed after
    // them.
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_default;
    KxTestTempDir m_programs;
    int asked = 0;
    std::u16string askedTitle;
};

const std::string kProgram(4096, '\x7f');

// 5,000 bytes, no multiple of the copy's 2,048, each telling its place.
std::string Document() {
    std::string document(5000, '\0');
    // i * 7 alone would repeat every 256 bytes and make all 2,048-byte blocks alike; i / 256
    // shifts each stretch, so byte 0 is 0 but byte 2048 is 8. A block copied twice or out of order
    // therefore shows. The 5,000 bytes are copied as 2,048, 2,048 and 904.
    for (size_t i = 0; i < document.size(); ++i) document[i] = char(i * 7 + i / 256);
    return document;
}

}  // namespace

TEST_F(Extraction, CopiesTheDocumentAtOnceIntoAPrivateFolderWhenThereIsNothingToAsk) {
    Trailer trailer;
    trailer.reservedWord = 1;
    const std::string document = Document();
    const std::string program = WriteProgram("Model.bin", Publish(kProgram, document, trailer));
    QuarloPublishedExtraction out;
    // The question would answer false, so asking it at all would turn this result into a cancel.
    ASSERT_EQ(Run(program, false, &out), QuarloPublishedStart::eExtracted);
    EXPECT_EQ(asked, 0) << "no dialog without password and title";
    const std::string file = Narrow(out.document), folder = Narrow(out.folder);
    EXPECT_EQ(file, folder + "/Model.vqd");
    const std::vector<std::string> entries = KxTestListFolder(m_default.Path());
    // The one entry is the new folder itself; the document lies inside it, not beside it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(m_default.File(entries[0]), folder);
    EXPECT_EQ(Bytes(file), document);
    // lstat reports on the entry itself, so a link in place of the folder or the file would fail
    // the type checks.
    struct stat s {};
    ASSERT_EQ(lstat(folder.c_str(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    // The mask 07777 takes in the set-user, set-group and sticky bits too, so none of them may be
    // set either.
    EXPECT_EQ(s.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(file.c_str(), &s), 0);
    EXPECT_TRUE(S_ISREG(s.st_mode));
    EXPECT_EQ(s.st_mode & 07777, 0600u);

    // Removal takes an empty folder only: it is refused while the document is there and succeeds
    // once the file has been deleted.
    EXPECT_FALSE(QuarloRemovePublishedFolder(out.folder)) << "the document is still in it";
    ASSERT_TRUE(KxUSysFile::Delete(out.document.c_str(), true, false));
    EXPECT_TRUE(QuarloRemovePublishedFolder(out.folder));
    EXPECT_TRUE(KxTestListFolder(m_default.Path()).empty());
    EXPECT_FALSE(QuarloRemovePublishedFolder(u""));
}

TEST_F(Extraction, NeitherFollowsNorChangesALinkAtThePlainNameAndKeepsTwoCopiesApart) {
    const std::string victim = m_programs.File("victim.txt");
    std::ofstream(victim) << "keep";
    // This is the name the document would have if it were written straight into the default
    // folder. The link leads to a file whose content would reveal a write through it.
    const std::string planted = m_default.File("Quarlo.vqd");
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    const std::string document = Document();
    const std::string program = WriteProgram("Quarlo", Publish(kProgram, document, Trailer{}));
    QuarloPublishedExtraction first, second;
    ASSERT_EQ(Run(program, true, &first), QuarloPublishedStart::eExtracted);
    // Running the same program again while the first copy is still there must give a second
    // folder, not reuse or replace the first.
    ASSERT_EQ(Run(program, true, &second), QuarloPublishedStart::eExtracted);
    EXPECT_NE(first.folder, second.folder);
    for (const QuarloPublishedExtraction* e : {&first, &second}) {
        EXPECT_EQ(Narrow(e->document), Narrow(e->folder) + "/Quarlo.vqd");
        EXPECT_EQ(Bytes(Narrow(e->document)), document);
    }
    EXPECT_EQ(Bytes(victim), "keep");
    // readlink adds no terminating zero; the zeroed buffer with one byte held back supplies it.
    char target[4096] = {};
    ASSERT_GT(readlink(planted.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), victim);
}

TEST_F(Extraction, NamesTheDocumentAfterTheProgramFile) {
    struct Case {
        const char16_t* program;
        const char* name;
    };
    // Just the last extension is replaced, so "tar" stays in the third name, and the dot in the
    // folder "x.y" plays no part. The last case shows a backslash splitting the path as a slash
    // does, leaving "b.exe".
    const Case cases[] = {
        {u"/opt/x/Model.bin", "Model.vqd"},
        {u"/opt/x/Quarlo", "Quarlo.vqd"},
        {u"/opt/x.y/Plant handover.tar.gz", "Plant handover.tar.vqd"},
        {u"/opt/x/a\\..\\..\\b.exe", "b.vqd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUString name;
        ASSERT_TRUE(QuarloPublishedDocumentName(c.program, &name));
        EXPECT_EQ(Narrow(name.GetData()), c.name);
    }
    KxUString name;
    EXPECT_FALSE(QuarloPublishedDocumentName(nullptr, &name));
}

TEST_F(Extraction, AsksWhenThereIsAPasswordOrATitleAndACancelCopiesNothing) {
    struct Case {
        const char* name;
        std::string password;
        std::u16string title;
    };
    const Case cases[] = {
        {"password and title", "secret", u"Plant handover"},
        {"title only", "", u"Plant handover"},
        {"password only", "secret", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trailer trailer;
        trailer.password = c.password;
        trailer.title = c.title;
        const std::string program = WriteProgram("Model.bin", Publish(kProgram, Document(), trailer));
        QuarloPublishedExtraction out;
        // The same program is cancelled first and accepted afterwards, so the answer alone makes
        // the difference. The question comes before any folder is made, which is why the default
        // folder is still empty after the cancel.
        EXPECT_EQ(Run(program, false, &out), QuarloPublishedStart::eCancelled);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(askedTitle, c.title);
        EXPECT_TRUE(out.document.empty() && out.folder.empty());
        EXPECT_TRUE(KxTestListFolder(m_default.Path()).empty());
        ASSERT_EQ(Run(program, true, &out), QuarloPublishedStart::eExtracted);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Bytes(Narrow(out.document)), Document());
        // The copy is cleared away so that the next round's check for an empty default folder
        // holds.
        ASSERT_TRUE(KxUSysFile::Delete(out.document.c_str(), true, false));
        ASSERT_TRUE(QuarloRemovePublishedFolder(out.folder));
    }
}

TEST_F(Extraction, StartsInNormalModeForEveryBadTrailerAndAMissingProgram) {
    for (const published_testing::Named& c : published_testing::DamagedPrograms(kProgram, Document())) {
        SCOPED_TRACE(c.name);
        QuarloPublishedExtraction out;
        // The question would answer true, so eNormal cannot come from a cancel; the count of 0
        // shows the trailer was refused before anything was asked.
        EXPECT_EQ(Run(WriteProgram("Model.bin", c.bytes), true, &out), QuarloPublishedStart::eNormal);
        EXPECT_EQ(asked, 0) << "no dialog";
        EXPECT_TRUE(out.document.empty() && out.folder.empty());
        EXPECT_TRUE(KxTestListFolder(m_default.Path()).empty());
    }
    QuarloPublishedExtraction out;
    // A document name can be made from this path, so the extraction gets as far as opening the
    // program and fails there.
    EXPECT_EQ(Run(m_programs.File("missing"), true, &out), QuarloPublishedStart::eNormal);
}

}  // namespace published_document_test
