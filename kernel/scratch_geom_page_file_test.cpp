// The scratch page file over a real temporary file in a test folder: its name, the page ranges
// (also while the file layer writes in the background), pages read back equal or failing on damaged
// bytes, closing, the pass-7 page-out with its resume index, and the reading side of the geometry
// numbers of a save.
#include "kernel/scratch_geom_page_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/paging_testing.h"
#include "kernel/geom_index_reader.h"
#include "kernel/geom_index_table.h"
#include "kernel/kernel_tool.h"
#include "runtime/sys_file.h"
#include "storage/file_url.h"
#include "testing/temp_dir.h"

namespace scratch_geom_page_file_test {

namespace {

// Keeps the low byte of each UTF-16 unit, so the result is right only for ASCII paths. Null gives
// an empty string, which matters because GetPath is null until the first write.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(char(*text));
    return out;
}

// Counts the calls; says stop at the call numbered stopAt (0: never).
class CountingProgress : public KxUPageOutProgress {
public:
    explicit CountingProgress(int32_t stopAt) : stopAt(stopAt) {}
    // The count goes up before the comparison, so the first call is number 1 and a stopAt of 0
    // never matches. With stopAt 2 the first call answers 0 and the second 1.
    int32_t Check(int32_t) override { return ++calls == stopAt ? 1 : 0; }
    int32_t stopAt;
    int32_t calls = 0;
};

// Holds one count of the page file and of everything the helpers record in the two lists, so a
// test that stops at a failed ASSERT still gives them back.
class ScratchPageFile : public ::testing::Test {
protected:
    // The modules come up before the page file is built, and the default directory is set before
    // any write, because the scratch file is made there on the first one. That lets the tests list
    // the folder and find nothing else in it.
    ScratchPageFile() {
        KxOpKernelTool::Init();
        KxUFileURL::Init();
        KxOpZavUtils::Init();
        const std::u16string folder(dir.Path().begin(), dir.Path().end());
        KxUSysFile::SetDefaultDirectory(folder.c_str());
        pageFile = new KxOpScratchGeomPageFile;
        pageFile->AddReference();
    }
    // The page-out goes first since it holds a count of each attached reference; then the test's
    // own counts, and the page file after the references attached to it. The modules end last, in
    // the reverse of their starting order. The page file is null when a test has already released
    // it.
    ~ScratchPageFile() override {
        if (pageFile) pageFile->ReleasePageOut();
        for (KxOglGeomRef* reference : references) KxOglNode::Release(reference);
        for (KxOglGeometry* geometry : geometries) KxOglNode::Release(geometry);
        if (pageFile) pageFile->Release();
        KxUSysFile::SetDefaultDirectory(nullptr);
        KxOpZavUtils::Term();
        KxUFileURL::Terminate();
        KxOpKernelTool::Term();
    }

    // A box of strips, different for each i, held by the test.
    KxOglGeometry* Geometry(int32_t i) {
        // Both the place and the height depend on i, so a page read under the wrong number cannot
        // compare equal: i = 2 gives the box from (2, 0, 0) to (3, 2, 5).
        const double x = double(i);
        KxOglGeometry* geometry = graphics_test::MakeBoxStrips({{x, 0, 0}, {x + 1, 2, 3 + x}});
        geometry->AddRef();
        geometries.push_back(geometry);
        return geometry;
    }
    // A reference with resident geometry that only it holds, attached to the page file.
    KxOglGeomRef* Attached(int32_t i) {
        auto* reference = new KxOglGeomRef;
        reference->AddRef();
        reference->SetGeometry(graphics_test::MakeBoxStrips({{0, 0, 0}, {1, 1, 1 + double(i)}}));
        // Attaching happens here and not in SetGeometry, so the geometry must already be set for
        // the reference to count as pending. After BeginClose the call attaches nothing, yet the
        // reference still goes on the list to be released.
        pageFile->OnReferenceRead(reference);
        references.push_back(reference);
        return reference;
    }
    // Mode 0 waits for the file layer, mode 1 does not. The caller owns the node returned and has
    // to free it.
    KxOglNode* Read(int32_t page, int32_t* status, int32_t mode = 0) {
        return static_cast<KxOglNode*>(pageFile->LoadItem(page, mode, status));
    }

    KxTestTempDir dir;
    KxOpScratchGeomPageFile* pageFile = nullptr;
    std::vector<KxOglGeomRef*> references;
    std::vector<KxOglGeometry*> geometries;
};

}  // namespace

TEST_F(ScratchPageFile, TheFirstWriteMakesOneNamedFileThatLaterWritesExtend) {
    EXPECT_EQ(pageFile->GetEntryCount(), 1);
    EXPECT_EQ(pageFile->GetPath(), nullptr);
    // No read answers -1, so the check below shows that the status was really set on failure.
    int32_t status = -1;
    EXPECT_EQ(Read(1, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(KxTestListFolder(dir.Path()).empty());

    EXPECT_EQ(pageFile->WriteNode(Geometry(0)), 1);
    const std::vector<std::string> names = KxTestListFolder(dir.Path());
    ASSERT_EQ(names.size(), 1u);
    // The name is made of the process number in decimal and two fields of four characters,
    // hexadecimal and padded on the left with blanks: "   1" and "  2a" both fit, while a field
    // that ends in a blank does not.
    const std::regex pattern("kxupage_" + std::to_string(getpid()) +
                             "_[ 0-9a-f]{3}[0-9a-f][ 0-9a-f]{3}[0-9a-f]\\.zoroda");
    EXPECT_TRUE(std::regex_match(names[0], pattern)) << names[0];
    EXPECT_EQ(Narrow(pageFile->GetPath()), dir.File(names[0]));
    // Starts at 1 so that the expected 0 can only come from the call.
    uint64_t start = 1, end = 0;
    ASSERT_TRUE(pageFile->GetPageRange(1, &start, &end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, pageFile->GetNextOffset());
    EXPECT_EQ(pageFile->GetScratchFile()->size, end);  // the file's size after the write
    // Lets the file layer finish its writes between the two pages; the second page must still go
    // on the end of the same file.
    pageFile->OnPageOut();

    EXPECT_EQ(pageFile->WriteNode(Geometry(1)), 2);
    EXPECT_EQ(KxTestListFolder(dir.Path()).size(), 1u);
    EXPECT_EQ(pageFile->GetEntryCount(), 3);
    // Kept aside because the next call of GetPageRange overwrites end.
    const uint64_t firstEnd = end;
    uint64_t second = 0;
    ASSERT_TRUE(pageFile->GetPageRange(2, &second, &end));
    EXPECT_EQ(second, firstEnd);
    EXPECT_EQ(end, pageFile->GetNextOffset());

    // The file goes with the page file.
    const std::string path = Narrow(pageFile->GetPath());
    // This drops the last count, so the destructor runs here and the file must be gone at once.
    // The path was copied before, as its text belongs to the page file, and the pointer is cleared
    // so that the fixture does not release it again.
    pageFile->Release();
    pageFile = nullptr;
    EXPECT_TRUE(KxTestListFolder(dir.Path()).empty()) << path;
}

TEST_F(ScratchPageFile, AHundredGeometriesComeBackEqual) {
    // Pages are numbered from 1, so geometry i is expected on page i + 1 throughout.
    for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(pageFile->WriteNode(Geometry(i)), i + 1);
    pageFile->OnPageOut();
    // Asking for pages ahead of their reads fetches them; it takes nothing away.
    for (int32_t page = 0; page <= 101; page += 4) pageFile->RequestPageIn(page);
    // Reads pages 100, 97, 94 and so on down to 1, against the order they were written in. One
    // archive serves the whole file, so this shows that a page can be read without the ones before
    // it.
    for (int32_t i = 99; i >= 0; i -= 3) {
        int32_t status = -1;
        KxOglNode* node = Read(i + 1, &status);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(KxOglNode::IsEqual(node, geometries[size_t(i)])) << i;
        // The node comes back without a count of the test's, so it is freed by this call and not
        // by Release.
        KxOglNode::ReleaseIfUnreferenced(node);
    }
}

// Writes whose blocks the file layer is still putting on disk: each page starts where the one
// before ended, whatever the file's size says meanwhile.
TEST_F(ScratchPageFile, PagesNeverOverlapWhileTheFileLayerWritesInTheBackground) {
    // The block limit belongs to the whole process, so it is remembered here and put back at the
    // end for the tests that follow.
    const int32_t limit = KxUFileURLImpl::GetBlockLimit();
    KxUFileURLImpl::SetBlockLimit(4);
    uint64_t previousEnd = 0;
    for (int32_t i = 0; i < 60; ++i) {
        ASSERT_EQ(pageFile->WriteNode(Geometry(i)), i + 1);
        uint64_t start = 0, end = 0;
        ASSERT_TRUE(pageFile->GetPageRange(i + 1, &start, &end));
        EXPECT_EQ(start, previousEnd) << i;
        EXPECT_GT(end, start);
        previousEnd = end;
        // Reads the page before the newest between two writes, so that the archive changes
        // direction each time. At i = 5 page 6 has just been written, and page 5 must give
        // geometry 4.
        if (i > 0) {
            int32_t status = -1;
            KxOglNode* node = Read(i, &status);
            ASSERT_NE(node, nullptr) << i;
            EXPECT_TRUE(KxOglNode::IsEqual(node, geometries[size_t(i - 1)]));
            KxOglNode::ReleaseIfUnreferenced(node);
        }
    }
    // A second round after the last write shows that no later page wrote over an earlier one.
    for (int32_t i = 0; i < 60; ++i) {
        int32_t status = -1;
        KxOglNode* node = Read(i + 1, &status);
        ASSERT_NE(node, nullptr) << i;
        EXPECT_TRUE(KxOglNode::IsEqual(node, geometries[size_t(i)])) << i;
        KxOglNode::ReleaseIfUnreferenced(node);
    }
    KxUFileURLImpl::SetBlockLimit(limit);
}

TEST_F(ScratchPageFile, DamagedOrMissingPagesFailWithStatusTwo) {
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(pageFile->WriteNode(Geometry(i)), i + 1);
    KxUFileURL* file = pageFile->GetScratchFile();
    ASSERT_NE(file, nullptr);
    uint64_t start = 0, end = 0;
    // Page 2 has a neighbour on each side, so damage that spreads either way would show in the
    // reads at the end.
    ASSERT_TRUE(pageFile->GetPageRange(2, &start, &end));
    const uint32_t length = uint32_t(end - start);

    struct Case {
        const char* name;
        int32_t page;
        uint32_t offset;  // into page 2, where garbage is written (none for length 0)
        uint32_t garbage;
        uint64_t cutTo;  // the file's size while reading (0: as it is)
    };
    const Case cases[] = {
        {"page 0", 0, 0, 0, 0},
        {"past the end", 4, 0, 0, 0},
        {"negative", -1, 0, 0, 0},
        {"cut inside the page", 2, 0, 0, start + length / 2},
        {"cut at its start", 2, 0, 0, start},
        {"header altered", 2, 0, 8, 0},
        {"body altered", 2, length / 2, length / 4 + 1, 0},
        {"end altered", 2, length - 4, 4, 0},
    };
    // The untouched bytes serve twice: the garbage is derived from them, and they are written back
    // after each case.
    std::vector<uint8_t> original(length);
    ASSERT_EQ(file->manager->Read(file, 0, start, original.data(), length), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t size = file->size;
        // Only the size that the file layer goes by is changed; the bytes stay on disk, so putting
        // the number back undoes the cut. Zero can stand for no cut because page 2 never starts at
        // 0.
        if (c.cutTo) file->size = c.cutTo;
        if (c.garbage) {
            std::vector<uint8_t> garbage(c.garbage);
            // Mixing with the original bytes makes sure the damage is real, where fixed garbage
            // might happen to match: byte 0 changes by 0x5a and byte 1 by 0x5a ^ 0x25 = 0x7f.
            for (uint32_t k = 0; k < c.garbage; ++k)
                garbage[k] = uint8_t(0x5a ^ (k * 37) ^ original[c.offset + k]);
            // Goes through the same file handle that the page file reads from, so the read below
            // meets the altered bytes and not an older copy.
            ASSERT_EQ(file->manager->Write(file, 0, start + c.offset, garbage.data(), c.garbage), 0);
        }
        int32_t status = -1;
        KxOglNode* node = Read(c.page, &status);
        EXPECT_EQ(node, nullptr);
        EXPECT_EQ(status, 2);
        if (node) KxOglNode::ReleaseIfUnreferenced(node);
        // The size comes back before the write, which would otherwise run with the file still cut.
        // The page is rewritten after every case, also those that changed nothing, so that no case
        // depends on another.
        file->size = size;
        ASSERT_EQ(file->manager->Write(file, 0, start, original.data(), length), 0);
    }
    // The neighbours and the mended page read well.
    for (int32_t page = 1; page <= 3; ++page) {
        // Reading all three after the failures also shows that a failed read leaves the archive
        // fit for further ones.
        int32_t status = -1;
        KxOglNode* node = Read(page, &status);
        ASSERT_NE(node, nullptr) << page;
        EXPECT_TRUE(KxOglNode::IsEqual(node, geometries[size_t(page - 1)]));
        KxOglNode::ReleaseIfUnreferenced(node);
    }
}

// Requests the file layer has queued and not served (memory is short and its blocks are few):
// a read that must not wait is told to come back; one that waits gets the page.
TEST_F(ScratchPageFile, APageTheFileLayerHasNotFetchedYetAnswersStatusOneWithoutWaiting) {
    for (int32_t g = 0; g < 3; ++g) {
        // Each set holds 180000 numbers from a simple generator, seeded differently for each set.
        // Such values hardly compress, which is what makes the file large enough for the requests
        // below to stay queued.
        std::vector<float> xyz;
        uint32_t state = 12345u + uint32_t(g);
        for (int32_t i = 0; i < 3 * 60000; ++i) {
            state = state * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly, and the division brings the
            // value into the range from 0 to just under 256.
            xyz.push_back(float(state >> 8) / 65536.0f);
        }
        auto* set = new KxOglTriStripSet;
        set->SetCoordSet(graphics_test::MakeCoords(xyz));
        set->AddRef();
        geometries.push_back(set);
        ASSERT_EQ(pageFile->WriteNode(set), g + 1);
    }
    KxUFileURL* file = pageFile->GetScratchFile();
    // Asks for more than 524288 bytes, so that a request for the whole file is far more than the
    // few blocks allowed can take at once.
    ASSERT_GT(file->size, 8u * 65536u);
    const int32_t limit = KxUFileURLImpl::GetBlockLimit();
    // The limit is lowered only after the writes, so it affects the fetching alone.
    KxUFileURLImpl::SetBlockLimit(4);
    KxUPageOut::SetStressTest(1);
    file->manager->RequestRange(file, 0, file->size);
    // Without a request still waiting, the status below would prove nothing.
    ASSERT_GT(file->manager->GetRequestCount(), 0);
    int32_t status = -1;
    // Page 3 is the last one, so its bytes are at the far end of the range requested.
    EXPECT_EQ(Read(3, &status, 1), nullptr);
    EXPECT_EQ(status, 1);
    // The shortage ends before the read that waits, which must then get the page that the last
    // call was refused.
    KxUPageOut::SetStressTest(0);
    KxOglNode* node = Read(3, &status, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(KxOglNode::IsEqual(node, geometries[2]));
    KxOglNode::ReleaseIfUnreferenced(node);
    KxUFileURLImpl::SetBlockLimit(limit);
}

TEST_F(ScratchPageFile, ClosingWaitsForTheLastPendingReference) {
    KxOglGeomRef* first = Attached(0);
    KxOglGeomRef* second = Attached(1);
    EXPECT_EQ(pageFile->GetPendingCount(), 2);
    EXPECT_EQ(first->GetPageFile(), pageFile);
    // Two references are still pending, so closing only begins here: the file has to stay open for
    // their writes.
    pageFile->BeginClose();
    EXPECT_FALSE(pageFile->IsFileClosed());
    // Closing takes no more references.
    Attached(2);
    // The third reference was turned away, so neither the pending count nor the list of the
    // page-out grew.
    EXPECT_EQ(pageFile->GetPendingCount(), 2);
    EXPECT_EQ(pageFile->GetPageOut()->GetCount(), 2);

    // A result of 1 means that the geometry was written. The reference takes the new page's
    // number, and one pending reference is left to keep the file open.
    EXPECT_EQ(first->PageOutGeometry(), 1);
    EXPECT_EQ(first->GetPageIndex(), 1u);
    EXPECT_FALSE(pageFile->IsFileClosed());
    EXPECT_EQ(second->PageOutGeometry(), 1);
    // The second write brings the pending count to 0, and that alone finishes the file, with no
    // further call.
    EXPECT_TRUE(pageFile->IsFileClosed());
    EXPECT_EQ(pageFile->GetPendingCount(), 0);
    // Its page is read back through the reference.
    KxOglGeometry* back = first->GetGeometry(5);
    ASSERT_NE(back, nullptr);
    // The same box that Attached(0) made, with a height of 1 + 0.
    KxOglGeometry* expected = graphics_test::MakeBoxStrips({{0, 0, 0}, {1, 1, 1}});
    expected->AddRef();
    EXPECT_TRUE(KxOglNode::IsEqual(back, expected));
    KxOglNode::Release(expected);
}

TEST_F(ScratchPageFile, APassSevenRunResumesWhereItStoppedAndAReadStartsItOver) {
    for (int32_t i = 0; i < 5; ++i) Attached(i);
    KxOpScratchPageOut* pageOut = pageFile->GetPageOut();
    ASSERT_NE(pageOut, nullptr);
    EXPECT_TRUE(KxUPageOut::IsRegistered(pageOut));
    // In a pass other than 7 nothing is written and the answer is 0, as the page count below
    // confirms.
    for (int32_t pass : {0, 3, 6, 8, 9}) EXPECT_EQ(pageOut->PageOut(0, 0, 0, pass, nullptr), 0);
    EXPECT_EQ(pageFile->GetPageCount(), 0);

    // The progress is asked after each write: the second answer stops the run with two pages
    // written, a result of 0 for unfinished and a resume index of 2.
    CountingProgress stopAtTwo(2);
    EXPECT_EQ(pageOut->PageOut(0, 0, 0, 7, &stopAtTwo), 0);
    EXPECT_EQ(pageOut->resumeIndex, 2);
    EXPECT_EQ(references[0]->GetPageIndex(), 1u);
    EXPECT_EQ(references[1]->GetPageIndex(), 2u);
    // The third geometry was not reached, so it is still in memory.
    EXPECT_NE(references[2]->PeekGeometry(), nullptr);

    CountingProgress never(0);
    // Goes on from index 2 and gets to the end, hence the result of 1. Three calls prove that the
    // first two references were not visited again.
    EXPECT_EQ(pageOut->PageOut(0, 0, 0, 7, &never), 1);
    EXPECT_EQ(never.calls, 3);  // the third, fourth and fifth
    EXPECT_EQ(references[2]->GetPageIndex(), 3u);
    EXPECT_EQ(pageFile->GetPendingCount(), 0);
    // The index stays at the length of the list until a read sets it back.
    EXPECT_EQ(pageOut->resumeIndex, 5);

    // The geometry was written out, so this call has to read page 4, and that read resets the
    // resume index.
    ASSERT_NE(references[3]->GetGeometry(5), nullptr);
    EXPECT_EQ(pageOut->resumeIndex, 0);
    // Used again, its page is forgotten and it waits to be written anew.
    pageFile->Touch(references[3]);
    // Page index 0 means no page, since pages start at 1. The bytes of the old page stay in the
    // file unused.
    EXPECT_EQ(references[3]->GetPageIndex(), 0u);
    EXPECT_EQ(pageFile->GetPendingCount(), 1);

    // The fixture calls this again at the end, when there is no page-out left to release.
    pageFile->ReleasePageOut();
    EXPECT_EQ(pageFile->GetPageOut(), nullptr);
}

TEST(KxOpGeomIndexReader, NumbersMapBackAndEveryPageFileHeldIsReleased) {
    KxOpKernelTool::Init();
    std::vector<graphics_test::RecordingPageFile*> files;
    for (int32_t pages : {3, 1, 4}) {
        auto* file = new graphics_test::RecordingPageFile;
        // The page counts differ from file to file, and each part number used below lies within
        // the count of its file.
        file->declaredCount = pages;
        file->AddReference();
        files.push_back(file);
    }
    // Only the addresses matter: they tell one scene from the other.
    int objects[2] = {};
    {
        // Parts and scenes share one run of numbers from 1, in the order they are added. A second
        // add of the same part or scene answers 0 and uses up no number, which is why the next new
        // scene gets 5 and not 7.
        KxOpGeomIndexTable table;
        EXPECT_EQ(table.AddPart(files[1], 1), 1u);
        EXPECT_EQ(table.AddScene(&objects[0]), 2u);
        EXPECT_EQ(table.AddPart(files[0], 3), 3u);
        EXPECT_EQ(table.AddPart(files[2], 2), 4u);
        EXPECT_EQ(table.AddPart(files[0], 3), 0u);
        EXPECT_EQ(table.AddScene(&objects[0]), 0u);
        EXPECT_EQ(table.AddScene(&objects[1]), 5u);
        EXPECT_EQ(table.FindPart(files[2], 2), 4u);
        EXPECT_EQ(table.FindScene(&objects[1]), 5u);
        // The file is known but not with this part, so the pair counts as absent.
        EXPECT_EQ(table.FindPart(files[2], 1), 0u);
        {
            KxOpGeomIndexReader reader;
            reader.Fill(&table);
            EXPECT_EQ(reader.GetHeldCount(), 3);
            // One count each for the test, the table and the reader. The reader therefore keeps
            // the files by itself and does not lean on the table.
            for (graphics_test::RecordingPageFile* file : files) EXPECT_EQ(file->GetReferenceCount(), 3);
            struct Case {
                uint32_t number;
                KxUPageFile* source;
                uint32_t part;
                const void* object;
            };
            // Every number is asked for both as a page and as an object, so a part must give no
            // object and a scene no page. Numbers 0 and 6, just outside the range, give neither.
            const Case cases[] = {{1, files[1], 1, nullptr},    {2, nullptr, 0, &objects[0]},
                                  {3, files[0], 3, nullptr},    {4, files[2], 2, nullptr},
                                  {5, nullptr, 0, &objects[1]}, {6, nullptr, 0, nullptr},
                                  {0, nullptr, 0, nullptr}};
            for (const Case& c : cases) {
                SCOPED_TRACE(c.number);
                // Preset to the values expected on failure, so these checks also show that a
                // failed search leaves no other result behind.
                KxUPageFile* source = nullptr;
                uint32_t part = 0;
                EXPECT_EQ(reader.FindPage(c.number, &source, &part), c.source != nullptr);
                EXPECT_EQ(source, c.source);
                EXPECT_EQ(part, c.part);
                EXPECT_EQ(reader.FindObject(c.number), c.object);
            }
        }
        // The reader has ended and given back its count, while the table still holds one.
        for (graphics_test::RecordingPageFile* file : files) EXPECT_EQ(file->GetReferenceCount(), 2);
    }
    for (graphics_test::RecordingPageFile* file : files) {
        EXPECT_EQ(file->GetReferenceCount(), 1);
        file->Release();
    }
    KxOpKernelTool::Term();
}

}  // namespace scratch_geom_page_file_test
