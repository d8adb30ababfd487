/*
 * Drives a sheet record through memory buffers and temporary files and checks what comes back.
 * Most tests fill one sheet, send it through the fixture's Write at a chosen stream version and
 * purpose, then pass the same buffer to Read, which fills a second sheet for comparison. A marker
 * integer behind the record shows whether the reader consumed exactly as many bytes as the writer
 * produced. Other tests follow ownership through reference counts and a shared deletion counter:
 * who holds the thumbnail, the paged-out file, the sheet data and the page stores. The last test
 * feeds in cut and crafted records, which have to end in a stream error without a half-read file.
 * The fixture brings up the components and stream contexts before a test body creates its sheets.
 */
#include "formats/scenes/sheet_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kernel/element_context.h"
#include "kernel/scene_assembly.h"
#include "kernel/scene_record.h"
#include "runtime/embedded_file.h"
#include "runtime/sys_file.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/scene_stream_testing.h"
#include "storage/chunk_stream.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/xref_table.h"
#include "testing/temp_dir.h"
#include "views/saved_item_testing.h"

namespace sheet_info_test {

namespace {

using saved_item_testing::PlainItem;

constexpr int32_t kAfterRecord = 0x5eed;  // written after a record, so a misread shows

// Turns null into an empty string, so the checks compare by content and do not tell a null text
// from an empty one. Where null itself matters, as for the path of a missing thumbnail, a test
// compares the raw pointer instead.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : u"";
}

// Goes through the pointer overload, so a string whose GetData is null compares as empty too.
std::u16string Text(const KxUString& text) {
    return Text(text.GetData());
}

// Temporary directories give narrow UTF-8 paths while the sheet takes UTF-16; this bridges the
// two.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return Text(wide);
}

// Reads the whole file as bytes. A null path or a file that cannot be opened gives an empty
// string, so a missing file fails a comparison with non-empty content instead of stopping the
// test.
std::string Contents(const char16_t* path) {
    KxUString8 name;
    KxUString8::FromWideUtf8(path, &name, true);
    std::ifstream in(name.GetData() ? name.GetData() : "", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sheet data that says when it goes.
class TrackedData : public KxOpKernelSheetData {
public:
    // The counter stays with the test and has to outlive the data. Several objects may share one
    // counter, which then gives the total of deletions.
    explicit TrackedData(int32_t* deleted) : KxOpKernelSheetData(nullptr), m_deleted(deleted) {}
    ~TrackedData() override { ++*m_deleted; }

private:
    int32_t* m_deleted;
};

// A chunk stream that is never opened: it only owns the page stores made for it.
class UnopenedChunks : public KxUReadChunkStream {
public:
    // The null source is enough because no chunk is ever read through it, and for the same reason
    // CreateChunk has nothing to make.
    UnopenedChunks() : KxUReadChunkStream(nullptr) {}
    KxUReadChunk* CreateChunk(const char*) override { return nullptr; }
};

// Shared ground for the tests: components and contexts, two temporary directories, a pair of
// GUIDs, and the Write and Read pair that frame a record alike on both sides.
class KxOpSheetRecords : public KxOaSceneStreamTest {
protected:
    // The components come up before the contexts. The default directory is then pointed into
    // m_local, so that local files made for embedded records stay apart from the user files the
    // tests write. Both GUIDs are new for each test and differ, so mixing up the item's GUID and
    // the sheet GUID shows.
    void SetUp() override {
        KxOpSheetInfo::Init();
        KxUXRefTableStreamContext::Init();
        KxOaPartition::Initialise();
        MakeContexts();
        KxUSysFile::SetDefaultDirectory(Wide(m_local.Path()).c_str());
        m_itemGuid = KxUGuid::NewGuid();
        m_sheetGuid = KxUGuid::NewGuid();
    }
    // Undoes SetUp in the opposite order, so each part goes while the ones set up before it still
    // stand. Sheets have to be gone by now, which holds because they live in the test bodies.
    void TearDown() override {
        KxUSysFile::SetDefaultDirectory(nullptr);
        DropContexts();
        KxOaPartition::Terminate();
        KxUXRefTableStreamContext::Term();
        KxOpSheetInfo::Term();
    }

    // A sheet with every field set but the files.
    void Fill(KxOpSheetInfo& sheet) const {
        sheet.SetName(u"Ground floor");
        sheet.SetGuid(m_itemGuid);
        sheet.SetSheetId(u"3");
        sheet.SetSheetType(KxOpSheetInfo::eKind2D);
        sheet.sourcePath.Assign(u"/models/plant.zor");
        sheet.innerId.Assign(u"7");
        sheet.displayFileName.Assign(u"plant.zor");
        sheet.sheetGuid = m_sheetGuid;
        // The vector takes over the reference added here: PushBack adds none of its own. That is
        // why the group's count is 1 with a single sheet and 2 once a copy shares it.
        auto* group = new KxOaExPropertyAttribute(u"Sheet");
        group->AddRef();
        sheet.properties.PushBack(group);
    }

    // The record, then kAfterRecord, at a version through an element context of the purpose.
    void Write(KxUStreamBuffer& sink, const KxOpSheetInfo& sheet, int32_t version, int32_t purpose,
               KxUXRefTableStreamContext* table = nullptr) {
        WriteWith(sink, version, [&](KxUWriteStream& writer) {
            writer.SetXRefTable(table);
            // The purpose in this context decides whether the files are part of the record, so
            // Read has to be given the same purpose as Write.
            KxOpElementWriteContext context(&writer, purpose, nullptr, nullptr, nullptr);
            sheet.WriteBinary(writer);
            writer.WriteInt32Value(kAfterRecord);
            // The writer belongs to WriteWith and outlives the context, so the context is detached
            // before it goes out of scope.
            context.AttachStream(nullptr);
            writer.SetXRefTable(nullptr);
        });
    }

    // Reads what Write wrote into sheet; the stream's error, and the value after the record.
    int32_t Read(KxUStreamBuffer& sink, KxOpSheetInfo* sheet, int32_t purpose, int32_t* after = nullptr,
                 KxUXRefTableStreamContext* table = nullptr) {
        KxUReadStream reader(&sink);
        BeginRead(reader);
        // Sets the schema version to the version the data was written at, so the reader takes the
        // same version branches as the writer did. It has to follow BeginRead, which opens the
        // stream first.
        reader.schemaVersion = reader.dataVersion;
        reader.SetXRefTable(table);
        {
            KxOpElementReadContext context(&reader, purpose, nullptr, nullptr, nullptr);
            sheet->ReadBinary(reader, nullptr);
            // Read even when the record has failed; the caller judges by the returned error and
            // looks at the marker only for reads that should succeed.
            const int32_t value = reader.ReadInt32();
            if (after) *after = value;
            context.AttachStream(nullptr);
        }
        // Picked up before End, so the result speaks for the record and its marker alone.
        const int32_t error = reader.error;
        reader.SetXRefTable(nullptr);
        reader.End(true);
        // The read context is shared by the whole test, so it is emptied for the next Read, which
        // must not meet what this one left in it.
        m_read->Clear();
        return error;
    }

    std::u16string UserFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_user.File(name);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. A name used before is overwritten, which lets loops ask for
        // the same file again.
        std::ofstream(path, std::ios::binary) << bytes;
        return Wide(path);
    }

    KxTestTempDir m_local;  // the local files of embedded records
    KxTestTempDir m_user;   // files of the user
    KxUGuid m_itemGuid;
    KxUGuid m_sheetGuid;
};

// Pins the layout on both sides of each version boundary, first by reading the raw fields by hand
// and then through the sheet itself. Checking only a round trip would miss a writer and a reader
// that are wrong in the same way.
TEST_F(KxOpSheetRecords, SourceFormsByVersion) {
    KxOpSheetInfo sheet;
    Fill(sheet);
    struct Case {
        int32_t version;
        std::vector<std::u16string> source;  // the strings of the source part as stored
        bool displayFile, sheetGuid;
    };
    // The rows sit at the boundaries: 431 and 430 for two strings against one, 250 just below the
    // display file name, 246 bracketed by 250 and 245, and 222 and 221 for the source part.
    // Version 250, for example, is past 222 and 246 but below 251 and 431, so it holds one joined
    // string and the GUID but no display name.
    const Case cases[] = {
        {449, {u"/models/plant.zor", u"7"}, true, true},
        {448, {u"/models/plant.zor", u"7"}, true, true},
        {431, {u"/models/plant.zor", u"7"}, true, true},
        {430, {u"/models/plant.zor?7"}, true, true},
        {250, {u"/models/plant.zor?7"}, false, true},
        {245, {u"/models/plant.zor?7"}, false, false},
        {222, {u"/models/plant.zor?7"}, false, false},
        {221, {}, false, false},  // no source part, so what follows the record reads intact
        {220, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxUStreamBuffer sink;
        Write(sink, sheet, c.version, KxOpElementRWContext::ePurposeDocument);

        // Field by field: the stored strings are the ones expected.
        {
            KxUReadStream reader(&sink);
            BeginRead(reader);
            reader.schemaVersion = reader.dataVersion;
            // Consumes the parts common to saved items, so the next string is the first field that
            // the sheet adds itself.
            PlainItem item;
            item.ReadBinary(reader, nullptr);
            KxUString text;
            reader.ReadWideString(text);
            EXPECT_EQ(Text(text), u"3");
            // The sheet type as stored: 1 is eKind2D, which Fill sets.
            EXPECT_EQ(reader.ReadKind11Word(), 1u);
            KxOaPropertyAttributeVector properties;
            properties.Read(&reader);
            EXPECT_EQ(properties.GetLength(), 1);
            // Runs twice from version 431 on, once for 222 to 430 and not at all below 222.
            for (const std::u16string& expected : c.source) {
                reader.ReadWideString(text);
                EXPECT_EQ(Text(text), expected);
            }
            if (c.displayFile) {
                reader.ReadWideString(text);
                EXPECT_EQ(Text(text), u"plant.zor");
            }
            if (c.sheetGuid) {
                KxUGuid guid;
                guid.Read(reader);
                EXPECT_TRUE(guid.Equals(m_sheetGuid));
            }
            // Meeting the marker here proves that the writer put no further field into the record,
            // which a check of the expected fields alone would not show.
            EXPECT_EQ(reader.ReadInt32(), kAfterRecord);
            EXPECT_EQ(reader.error, 0);
            reader.End(true);
            m_read->Clear();
        }

        // And the sheet reads back what its version holds.
        KxOpSheetInfo back;
        // Old values are planted because a version without these fields has to reset them to
        // empty. At 221 both must come back empty; at 245 the path is read and only the display
        // name is cleared.
        back.sourcePath.Assign(u"stale");
        back.displayFileName.Assign(u"stale");
        int32_t after = 0;
        ASSERT_EQ(Read(sink, &back, KxOpElementRWContext::ePurposeDocument, &after), 0);
        EXPECT_EQ(after, kAfterRecord);
        EXPECT_EQ(Text(back.GetName()), u"Ground floor");
        EXPECT_EQ(Text(back.id), u"3");
        EXPECT_EQ(back.GetSheetType(), KxOpSheetInfo::eKind2D);
        ASSERT_EQ(back.properties.GetLength(), 1);
        ASSERT_NE(back.properties.GetAt(0), nullptr);
        // Compared by value, since reading creates a property group of its own and the pointers
        // differ.
        EXPECT_TRUE(KxOaPropertyAttribute::Equals(*back.properties.GetAt(0), *sheet.properties.GetAt(0)));
        const bool source = !c.source.empty();
        EXPECT_EQ(Text(back.sourcePath), source ? u"/models/plant.zor" : u"");
        EXPECT_EQ(Text(back.innerId), source ? u"7" : u"");
        EXPECT_EQ(Text(back.displayFileName), c.displayFile ? u"plant.zor" : u"");
        // A record older than the sheet GUID gives the sheet the item's GUID as its identity, so
        // at 245 and below sheetGuid equals GetGuid rather than being null.
        EXPECT_TRUE(back.sheetGuid.Equals(c.sheetGuid ? m_sheetGuid : back.GetGuid()));
    }
}

// Writes the joined form by hand, because several of these strings, such as a trailing separator
// or a null, are not what Write would produce. Only the first question mark separates:
// "/m/a.zor?b?c" gives the path "/m/a.zor" and the id "b?c".
TEST_F(KxOpSheetRecords, CombinedSourceSplitsAtTheFirstSeparator) {
    struct Case {
        const char16_t* combined;
        const char16_t* path;
        const char16_t* sheetId;
    };
    const Case cases[] = {
        {u"/m/a.zor?Level 2", u"/m/a.zor", u"Level 2"},
        {u"/m/a.zor", u"/m/a.zor", u""},  // no separator: all of it is the path
        {u"/m/a.zor?b?c", u"/m/a.zor", u"b?c"},
        {u"?7", u"", u"7"},
        {u"/m/a.zor?", u"/m/a.zor", u""},
        {nullptr, u"", u""},
    };
    for (const Case& c : cases) {
        // The length names the case in a failure message; the six rows have the different lengths
        // 16, 8, 12, 2, 9 and 0.
        SCOPED_TRACE(Text(c.combined).size());
        KxUStreamBuffer sink;
        // Version 430 is the last one with the joined string. The fields must follow the order of
        // the record: item, id, type, property count, source, display name, GUID.
        WriteWith(sink, 430, [&](KxUWriteStream& writer) {
            PlainItem().WriteBinary(writer);
            writer.WriteWideString(u"1");
            writer.WriteKind11Word(0);
            // A property count of zero, so no property objects follow.
            writer.WriteInt32Value(0);
            writer.WriteWideString(c.combined);
            writer.WriteWideString(u"shown.zor");
            m_sheetGuid.Write(writer);
            writer.WriteInt32Value(kAfterRecord);
        });
        KxOpSheetInfo sheet;
        int32_t after = 0;
        ASSERT_EQ(Read(sink, &sheet, KxOpElementRWContext::ePurposeDocument, &after), 0);
        EXPECT_EQ(Text(sheet.sourcePath), c.path);
        EXPECT_EQ(Text(sheet.innerId), c.sheetId);
        EXPECT_EQ(Text(sheet.displayFileName), u"shown.zor");
        EXPECT_EQ(after, kAfterRecord);
    }

    // Our writer stores no separator for an empty source sheet id, whose request path is the path.
    KxOpSheetInfo sheet;
    sheet.sourcePath.Assign(u"C:\\models\\plant.zor");
    KxUString request;
    sheet.GetRequestPath(&request);
    EXPECT_EQ(Text(request), u"C:\\models\\plant.zor");
    KxUStreamBuffer sink;
    Write(sink, sheet, 430, KxOpElementRWContext::ePurposeDocument);
    KxOpSheetInfo back;
    ASSERT_EQ(Read(sink, &back, KxOpElementRWContext::ePurposeDocument), 0);
    EXPECT_EQ(Text(back.sourcePath), u"C:\\models\\plant.zor");
    EXPECT_EQ(back.innerId.GetLength(), 0);
    sheet.innerId.Assign(u"7");
    sheet.GetRequestPath(&request);
    // The request path joins with a line feed, unlike the question mark of the stored form, so the
    // two strings are not interchangeable.
    EXPECT_EQ(Text(request), u"C:\\models\\plant.zor\n7");
}

TEST_F(KxOpSheetRecords, SourcePathsGoThroughTheCrossReferenceTable) {
    KxOpSheetInfo sheet;
    Fill(sheet);
    // One version on each side of the split. At 430 the path and the id share a string, so these
    // checks also show that the table is given the path without "?7" and that the id survives when
    // the table replaces the path.
    for (const int32_t version : {448, 430}) {
        SCOPED_TRACE(version);
        // The writer lists the source path under kind 2.
        KxUXRefTableStreamContext written;
        KxUStreamBuffer sink;
        Write(sink, sheet, version, KxOpElementRWContext::ePurposeDocument, &written);
        ASSERT_EQ(written.GetWrittenCount(), 1);
        EXPECT_EQ(Text(written.GetWrittenEntry(0)->originalPath), u"/models/plant.zor");
        EXPECT_EQ(written.GetWrittenEntry(0)->kind, 2);

        // The reader takes the table's path for it: a table chunk that moved the file.
        KxUXRefTableStreamContext moved;
        // Lists the original path together with the place the file has moved to; the kind matches
        // the one the sheet's writer uses.
        moved.AddPath(u"/models/plant.zor", 2, u"/archive/plant.zor");
        KxUStreamBuffer tableSink;
        {
            KxUWriteStream writer(&tableSink);
            ASSERT_TRUE(writer.Begin(false, false));
            ASSERT_TRUE(moved.WriteTable(writer));
            writer.End();
        }
        // A table for reading is filled from a stream, so the moved entry is first written out and
        // then read into this second table.
        KxUXRefTableStreamContext table;
        {
            KxUReadStream reader(&tableSink);
            ASSERT_TRUE(reader.Begin(false, false));
            ASSERT_TRUE(table.ReadTable(reader));
            reader.End(true);
        }
        KxOpSheetInfo back;
        int32_t after = 0;
        ASSERT_EQ(Read(sink, &back, KxOpElementRWContext::ePurposeDocument, &after, &table), 0);
        EXPECT_EQ(Text(back.sourcePath), u"/archive/plant.zor");
        EXPECT_EQ(Text(back.innerId), u"7");
        EXPECT_EQ(after, kAfterRecord);

        // A path the table does not list stays as stored.
        KxUXRefTableStreamContext empty;
        // Reads the same record into the same sheet again, so the moved path left by the previous
        // read has to be replaced by the stored one.
        ASSERT_EQ(Read(sink, &back, KxOpElementRWContext::ePurposeDocument, nullptr, &empty), 0);
        EXPECT_EQ(Text(back.sourcePath), u"/models/plant.zor");
    }
}

TEST_F(KxOpSheetRecords, FilesTravelOnlyInUndoReplayAndDuplicateStreams) {
    KxOpSheetInfo sheet;
    Fill(sheet);
    sheet.SetThumbnailFile(UserFile("preview.png", "\x89PNG preview bytes").c_str());
    ASSERT_EQ(Text(sheet.GetThumbnailPath()), Wide(m_user.File("preview.png")));
    EXPECT_EQ(Text(sheet.GetThumbnail()->GetType()), u"thumbnail");
    EXPECT_EQ(Text(sheet.GetThumbnail()->GetExtension()), u"png");
    // A new file record starts with a count of zero and SetPagedFile adds the first reference, so
    // the sheet becomes its sole owner and nothing is released here.
    auto* paged = new KxUEmbeddedFile(UserFile("sheet.vav", std::string(20000, 'v')).c_str());
    sheet.SetPagedFile(paged);

    struct Case {
        int32_t purpose;
        bool files;
    };
    // Purposes 4 and 5 end the record before the files; the other four carry both of them.
    const Case cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purpose);
        KxUStreamBuffer sink;
        Write(sink, sheet, 449, c.purpose);
        KxOpSheetInfo back;
        // An older thumbnail is in place before the read, to tell a sheet that keeps what it has
        // from one that takes what the stream brings.
        back.SetThumbnailFile(UserFile("old.png", "old").c_str());
        // Used only to compare addresses, and only for the purposes without files. In the other
        // cases the read replaces this thumbnail, so the pointer must not be followed afterwards.
        KxUEmbeddedFile* before = back.GetThumbnail();
        int32_t after = 0;
        ASSERT_EQ(Read(sink, &back, c.purpose, &after), 0);
        EXPECT_EQ(after, kAfterRecord);
        if (!c.files) {
            EXPECT_EQ(back.GetThumbnail(), before) << "a document's sheet keeps the thumbnail it has";
            EXPECT_EQ(back.GetPagedFile(), nullptr);
            continue;
        }
        ASSERT_NE(back.GetThumbnail(), nullptr);
        EXPECT_NE(back.GetThumbnail(), sheet.GetThumbnail());
        EXPECT_EQ(Text(back.GetThumbnail()->GetType()), u"thumbnail");
        EXPECT_EQ(Contents(back.GetThumbnailPath()), "\x89PNG preview bytes");
        // The bytes arrive in a new local file of the reading sheet, so the two sheets do not
        // depend on each other's file.
        EXPECT_NE(Text(back.GetThumbnailPath()), Text(sheet.GetThumbnailPath()));
        ASSERT_NE(back.GetPagedFile(), nullptr);
        EXPECT_EQ(Contents(back.GetPagedFile()->GetLocalPath()), std::string(20000, 'v'));
    }

    // A sheet without files reads none, and drops the ones it had.
    KxOpSheetInfo bare;
    KxUStreamBuffer sink;
    // With the undo purpose the record states that there are no files, which clears both. That
    // differs from the document purpose, where the record says nothing about files and the old
    // ones stay.
    Write(sink, bare, 449, KxOpElementRWContext::ePurposeUndo);
    KxOpSheetInfo back;
    back.SetThumbnailFile(UserFile("old.png", "old").c_str());
    back.SetPagedFile(new KxUEmbeddedFile(UserFile("old.vav", "old").c_str()));
    ASSERT_EQ(Read(sink, &back, KxOpElementRWContext::ePurposeUndo), 0);
    EXPECT_EQ(back.GetThumbnail(), nullptr);
    EXPECT_EQ(back.GetThumbnailPath(), nullptr);
    EXPECT_EQ(back.GetPagedFile(), nullptr);

    sheet.SetThumbnailFile(nullptr);
    EXPECT_EQ(sheet.GetThumbnail(), nullptr);
    sheet.SetThumbnailFile(u"");
    EXPECT_EQ(sheet.GetThumbnailPath(), nullptr);
}

TEST_F(KxOpSheetRecords, CopiesShareTheThumbnailAndNeverTakeSheetData) {
    // On the heap so that it can be deleted halfway and the deletion counter checked afterwards.
    auto* sheet = new KxOpSheetInfo;
    Fill(*sheet);
    sheet->SetThumbnailFile(UserFile("preview.png", "png").c_str());
    sheet->SetPagedFile(new KxUEmbeddedFile(UserFile("sheet.vav", "paged sheet").c_str()));
    int32_t deleted = 0;
    sheet->SetSheetData(new TrackedData(&deleted));
    KxUEmbeddedFile* thumbnail = sheet->GetThumbnail();
    KxOaExPropertyAttribute* group = sheet->properties.GetAt(0);

    std::unique_ptr<KxOpSavedItem> item(sheet->Clone());
    auto* copy = dynamic_cast<KxOpSheetInfo*>(item.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), 4);
    EXPECT_EQ(copy->GetTypeId(), KxOpSavedItem::eTypeSheetInfo);
    EXPECT_EQ(copy->GetSheetData(), nullptr);
    // On a copy the first byte can be 1 while GetSheetData is null, so the byte alone does not
    // prove that there is data to use.
    EXPECT_EQ(copy->stateBytes[0], 1) << "the has-data bytes are copied as they stand";
    EXPECT_EQ(copy->stateBytes[1], 1);
    EXPECT_EQ(copy->GetThumbnail(), thumbnail);
    // One reference from each of the two sheets.
    EXPECT_EQ(thumbnail->GetRefCount(), 2);
    ASSERT_EQ(copy->properties.GetLength(), 1);
    EXPECT_EQ(copy->properties.GetAt(0), group);
    EXPECT_EQ(group->GetRefCount(), 2u);
    ASSERT_NE(copy->GetPagedFile(), nullptr);
    EXPECT_NE(copy->GetPagedFile(), sheet->GetPagedFile()) << "the paged-out file is copied";
    EXPECT_NE(Text(copy->GetPagedFile()->GetLocalPath()), Text(sheet->GetPagedFile()->GetLocalPath()));
    EXPECT_EQ(Contents(copy->GetPagedFile()->GetLocalPath()), "paged sheet");
    EXPECT_EQ(Text(copy->GetName()), u"Ground floor");
    EXPECT_TRUE(copy->GetGuid().Equals(m_itemGuid));
    EXPECT_TRUE(copy->sheetGuid.Equals(m_sheetGuid));
    EXPECT_EQ(Text(copy->id), u"3");
    EXPECT_EQ(copy->GetSheetType(), KxOpSheetInfo::eKind2D);
    EXPECT_EQ(Text(copy->sourcePath), u"/models/plant.zor");
    EXPECT_EQ(Text(copy->innerId), u"7");
    EXPECT_EQ(Text(copy->displayFileName), u"plant.zor");

    // Kept as a string of its own, because the path inside the file record goes away with the
    // copy.
    const std::u16string copiedFile = Text(copy->GetPagedFile()->GetLocalPath());
    item.reset();
    EXPECT_FALSE(KxUSysFile::Exists(copiedFile.c_str())) << "the copy removes its own file";
    EXPECT_EQ(thumbnail->GetRefCount(), 1);
    EXPECT_EQ(group->GetRefCount(), 1u);
    // The counter was still 0 until here: neither making nor destroying the copy touched the sheet
    // data. The original's destructor brings it to 1.
    delete sheet;
    EXPECT_EQ(deleted, 1);

    // The prototype made through the registry is a bare sheet.
    std::unique_ptr<KxOpSavedItem> made(KxOpSavedItem::CreateByTypeId(KxOpSavedItem::eTypeSheetInfo));
    auto* bare = dynamic_cast<KxOpSheetInfo*>(made.get());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetSheetType(), KxOpSheetInfo::eKind3D);
    EXPECT_FALSE(bare->HasGuid());
    EXPECT_TRUE(bare->sheetGuid.IsNull());
    EXPECT_EQ(bare->GetThumbnail(), nullptr);
    EXPECT_EQ(KxOpSavedItem::GetTypeIdByName(u"sheetinfo"), 71);
}

// The counter runs through the whole test: replacing the first data makes it 1, dropping the
// second makes it 2, taking the third leaves it at 2. At the end of the block the taken data and
// the data still attached add one each, which gives 4.
TEST_F(KxOpSheetRecords, SheetDataPagedFileAndRequestPath) {
    int32_t deleted = 0;
    {
        KxOpSheetInfo sheet;
        EXPECT_EQ(sheet.GetTypeId(), KxOpSavedItem::eTypeSheetInfo);
        EXPECT_EQ(sheet.GetSheetType(), KxOpSheetInfo::eKind3D);
        EXPECT_FALSE(sheet.HasGuid());

        KxUString key;
        sheet.sourcePath.Assign(u"/m/set.vav");
        sheet.GetRequestPath(&key);
        EXPECT_EQ(Text(key), u"/m/set.vav");
        sheet.innerId.Assign(u"Level 2");
        sheet.GetRequestPath(&key);
        EXPECT_EQ(Text(key), u"/m/set.vav\nLevel 2");

        auto* first = new TrackedData(&deleted);
        sheet.SetSheetData(first);
        EXPECT_EQ(sheet.GetSheetData(), first);
        EXPECT_EQ(sheet.stateBytes[0], 1);
        EXPECT_EQ(sheet.stateBytes[1], 1);
        sheet.SetSheetData(new TrackedData(&deleted));
        EXPECT_EQ(deleted, 1) << "attaching deletes the old content";
        // Dropping the data clears the first byte but leaves the second set, whereas TakeSheetData
        // clears both, so the second byte tells the two ways of losing the data apart.
        sheet.SetSheetData(nullptr);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(sheet.stateBytes[0], 0);
        EXPECT_EQ(sheet.stateBytes[1], 1);

        auto* kept = new TrackedData(&deleted);
        sheet.SetSheetData(kept);
        std::unique_ptr<KxOpKernelSheetData> taken(sheet.TakeSheetData());
        EXPECT_EQ(taken.get(), kept);
        EXPECT_EQ(deleted, 2) << "detaching deletes nothing";
        EXPECT_EQ(sheet.GetSheetData(), nullptr);
        EXPECT_EQ(sheet.stateBytes[0], 0);
        EXPECT_EQ(sheet.stateBytes[1], 0);

        // Copies get a record of their own for the paged-out file and never the sheet data.
        auto* file = new KxUEmbeddedFile(u"/m/paged.vav");
        // A reference held by the test itself, so the count can still be read after the sheet lets
        // go. It goes from 1 to 2 with SetPagedFile, stays 2 while a copy exists because the copy
        // has its own record, and returns to 1 when the sheet is given none.
        file->AddRef();
        sheet.SetPagedFile(file);
        sheet.SetSheetType(KxOpSheetInfo::eKind2D);
        sheet.SetSheetData(new TrackedData(&deleted));
        {
            std::unique_ptr<KxOpSavedItem> item(sheet.Clone());
            auto* copy = dynamic_cast<KxOpSheetInfo*>(item.get());
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy->GetPagedFile(), nullptr);
            EXPECT_NE(copy->GetPagedFile(), file);
            EXPECT_EQ(file->GetRefCount(), 2);
            EXPECT_EQ(copy->GetSheetData(), nullptr);
            EXPECT_TRUE(copy->IsPlot());
            EXPECT_EQ(Text(copy->innerId), u"Level 2");
        }
        // The copy held no data, so its destruction leaves the counter alone.
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(file->GetRefCount(), 2);
        sheet.SetPagedFile(nullptr);
        EXPECT_EQ(sheet.GetPagedFile(), nullptr);
        EXPECT_EQ(file->GetRefCount(), 1);
        file->Release();
    }
    EXPECT_EQ(deleted, 4) << "the sheet deletes the content it holds, the caller what it took";
}

TEST_F(KxOpSheetRecords, DroppedSheetDataHandsOverItsPageStores) {
    // The order of these declarations matters: the sheet's kept objects are plain pointers, so the
    // chunk stream and the store have to be declared before the sheet and are destroyed after it.
    UnopenedChunks chunks;
    std::unique_ptr<KxOaPartitionPropsReadChunkImpl> store(
        KxOaPartition::CreatePropsReadChunk(&chunks, "KxOaPartitionProps"));
    int32_t deleted = 0;
    KxOpSheetInfo sheet;
    {
        auto* data = new TrackedData(&deleted);
        auto* partition = new KxOaPartition(2);
        // Links the partition to the store it would read its properties from. The sheet can reach
        // the store only along the chain from data to model to partition.
        partition->AttachPropsReadChunk(nullptr, store.get(), false);
        auto* model = new KxOpModel;
        model->SetPartition(partition);
        data->record.models.PushBack(model);
        sheet.SetSheetData(data);
    }
    // Attaching data that uses a store does not list the store; dropping the data does.
    EXPECT_EQ(sheet.keptObjects.GetLength(), 0);
    // The store has to be collected before the data is destroyed, because the models that lead to
    // it go with the data.
    sheet.SetSheetData(nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(sheet.stateBytes[0], 0);
    EXPECT_EQ(sheet.stateBytes[1], 1);
    ASSERT_EQ(sheet.keptObjects.GetLength(), 1);
    EXPECT_EQ(sheet.keptObjects[0], store.get());

    // A copy keeps the same page stores; new data empties the list.
    {
        // The pointers are copied without a count, so the end of this copy leaves the store as it
        // is.
        KxOpSheetInfo copy(sheet);
        ASSERT_EQ(copy.keptObjects.GetLength(), 1);
        EXPECT_EQ(copy.keptObjects[0], store.get());
    }
    auto* next = new TrackedData(&deleted);
    sheet.SetSheetData(next);
    EXPECT_EQ(sheet.keptObjects.GetLength(), 0);
    // The sheet has to recognise the pointer it already holds. Destroying the old data first would
    // leave it with a dead object, and the counter would go to 2.
    sheet.SetSheetData(next);
    EXPECT_EQ(deleted, 1) << "setting the data it holds keeps it";
    std::unique_ptr<KxOpKernelSheetData> taken(sheet.TakeSheetData());
    EXPECT_EQ(taken.get(), next);
    EXPECT_EQ(sheet.stateBytes[0], 0);
    EXPECT_EQ(sheet.stateBytes[1], 0);
    EXPECT_EQ(deleted, 1);
}

// Damage in two forms: a good record cut short at many lengths, and complete-looking records with
// impossible counts or sizes.
TEST_F(KxOpSheetRecords, DamagedRecordsFailAndLeaveTheSheetWhole) {
    KxOpSheetInfo sheet;
    Fill(sheet);
    sheet.SetThumbnailFile(UserFile("preview.png", std::string(30000, 'p')).c_str());

    // Every cut of a record with its files fails, and leaves no half-read file behind.
    for (const int32_t purpose :
         {KxOpElementRWContext::ePurposeUndo, KxOpElementRWContext::ePurposeDocument}) {
        KxUStreamBuffer sink;
        Write(sink, sheet, 449, purpose);
        // Steps of 4 up to 512 try the small fields closely, then steps of 1024 move through the
        // bulk: 508, 512, 1536, 2560. The bound keeps each cut at least 8 bytes short of the full
        // buffer, so an intact record is not among the cuts.
        for (size_t length = 0; length + 8 <= sink.GetLength(); length += length < 512 ? 4 : 1024) {
            SCOPED_TRACE(length);
            KxUStreamBuffer part;
            part.SetBuffer(sink.GetData(), length, 1);
            KxOpSheetInfo back;
            KxUReadStream reader(&part);
            reader.knownSchemas.PushBack(KxOaGetStreamFormat());
            KxOaStreamContext::Attach(reader, m_read);
            // A cut may already stop the stream from opening. That counts as a refusal, and the
            // sheet then simply stays as constructed.
            if (reader.Begin(true, false)) {
                reader.schemaVersion = reader.dataVersion;
                KxOpElementReadContext context(&reader, purpose, nullptr, nullptr, nullptr);
                back.ReadBinary(reader, nullptr);
                // A cut can fall just behind the last field, where the record itself is whole;
                // reading the marker then runs past the end and sets the error.
                reader.ReadInt32();
                EXPECT_NE(reader.error, 0);
                context.AttachStream(nullptr);
            }
            reader.End(true);
            m_read->Clear();
            // A thumbnail may be present if the cut came after its last byte, but then it must
            // have its full 30000 bytes.
            if (KxUEmbeddedFile* file = back.GetThumbnail()) {
                EXPECT_EQ(Contents(file->GetLocalPath()).size(), 30000u);
            }
        }
    }

    // Crafted records: counts and sizes the data cannot hold.
    struct Case {
        const char* name;
        int32_t propertyCount;
        uint64_t fileSize;
        // Only the negative count is tied to one error value; the others may fail at different
        // points of the read.
        int32_t error;  // 0: any error
    };
    // The first two rows use a file size of 4, which matches the bytes that follow, so only the
    // count is wrong. The last size is 2^64 - 1: added to a non-zero stream position it wraps to
    // one less than that position, so a bound check on the sum would let it pass.
    const Case cases[] = {
        {"negative attribute count", -1, 4, 16},
        {"huge attribute count", 0x7fffffff, 4, 0},
        {"embedded file longer than the stream", 0, uint64_t(1) << 40, 0},
        {"embedded file of the largest size", 0, ~uint64_t(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        WriteWith(sink, 449, [&](KxUWriteStream& writer) {
            PlainItem().WriteBinary(writer);
            writer.WriteWideString(u"1");
            writer.WriteKind11Word(0);
            writer.WriteInt32Value(c.propertyCount);
            // One null entry follows a positive count. With 0x7fffffff announced, the reader then
            // takes the source path and what comes after it for further entries.
            if (c.propertyCount > 0) KxOaWriteObject(&writer, nullptr);
            writer.WriteWideString(u"/m/a.zor");
            writer.WriteWideString(u"");
            writer.WriteWideString(u"a.zor");
            m_sheetGuid.Write(writer);
            // States that a thumbnail follows, then its type, extension, byte count and content.
            // Nothing is written for the paged-out file, since the read has to fail before it gets
            // there.
            writer.WriteBoolWord(1);
            writer.WriteWideString(u"thumbnail");
            writer.WriteWideString(u"png");
            writer.WriteUInt64(c.fileSize);
            writer.WriteBytes("four", 4);
        });
        KxOpSheetInfo back;
        const int32_t error = Read(sink, &back, KxOpElementRWContext::ePurposeUndo);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_NE(error, 0);
        }
        EXPECT_EQ(back.GetThumbnail(), nullptr) << "no half-read thumbnail";
        EXPECT_EQ(back.GetPagedFile(), nullptr);
    }
}

}  // namespace

}  // namespace sheet_info_test
