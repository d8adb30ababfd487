/*
 * Covers the file information item and its element: adding, finding and inserting sheets,
 * name-based GUIDs, copying, and the binary form. The fixture initialises the components and
 * stream contexts, and its helpers write an element to a memory buffer and read it back. Crafted
 * streams pass through the same reader, with WriteHead supplying the sound beginning so that a
 * test can damage what follows. The last tests use a whole kernel to check sheet events and
 * inserts against a live document element.
 */
#include "kernel/file_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/scenes/sheet_info.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/scene_record.h"
#include "scene/binary_attribute.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace file_info_test {

namespace {

// Null becomes empty text, so strings that were never set can be compared without a check at each
// call.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : u"";
}

std::u16string Text(const KxUString& text) {
    return Text(text.GetData());
}

// Only the first field varies, so two different numbers give two different GUIDs that can be
// recognised later.
KxUGuid Guid(uint32_t first) {
    KxUGuid guid;
    const uint8_t tail[8] = {2, 3, 5, 7, 11, 13, 17, 19};
    guid.FromFields(first, 6, 6, tail);
    return guid;
}

class KxOpFileInfoTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        // The element's Init brings in the file information and sheets as well. Binary attributes
        // are initialised separately because one test puts such objects into a property list.
        KxOpFileInfoElement::Init();
        KxOaBinaryAttribute::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        // Undone in reverse: the contexts go first, while the types they were made under are still
        // initialised.
        DropContexts();
        KxOaBinaryAttribute::Terminate();
        KxOpFileInfoElement::Term();
    }

    // The element's document form at a version into sink.
    void WriteElement(KxOpFileInfoElement& element, KxUStreamBuffer& sink, int32_t version) {
        WriteWith(sink, version, [&](KxUWriteStream& writer) {
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                            nullptr);
            element.Write(context, 0);
            context.AttachStream(nullptr);
        });
    }
    // An element read from sink, with the stream's error.
    std::unique_ptr<KxOpFileInfoElement> ReadElement(KxUStreamBuffer& sink, int32_t* error) {
        // The element is returned even when the read fails, so callers can look at what a damaged
        // stream left behind. It starts with the prototype's copy of the file information.
        auto element = std::make_unique<KxOpFileInfoElement>();
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        // Object references in the stream are resolved through m_read, which has to be attached
        // before Begin.
        KxOaStreamContext::Attach(reader, m_read);
        if (!reader.Begin(true, false)) {
            *error = reader.error;
            return element;
        }
        // Element streams read at the version of the file they come from.
        reader.schemaVersion = reader.dataVersion;
        {
            KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                           nullptr);
            element->Read(context, 0);
            // The context lets go of the stream before it is destroyed, since the reader lives on
            // this stack and is still used below.
            context.AttachStream(nullptr);
        }
        *error = reader.error;
        // The error was copied before End, so the caller sees the outcome of reading the element
        // itself.
        reader.End(true);
        // Cleared after each read so that objects noted for one stream cannot be found by the
        // next.
        m_read->Clear();
        return element;
    }
    // The stream a write puts into a fresh sink at a version, read as the element's form.
    template <typename Write>
    int32_t ReadCrafted(int32_t version, Write write, std::unique_ptr<KxOpFileInfoElement>* out = nullptr) {
        KxUStreamBuffer sink;
        WriteWith(sink, version, write);
        int32_t error = 0;
        std::unique_ptr<KxOpFileInfoElement> element = ReadElement(sink, &error);
        // Handing over the element is optional; without out it is destroyed here and only the
        // error is returned.
        if (out) *out = std::move(element);
        return error;
    }
    // The root's children form up to the file information's property count.
    static void WriteHead(KxUWriteStream& writer, int32_t sheetCount) {
        // One child under the root, followed by its type word, as a root holding a single file
        // information would be written.
        writer.WriteInt32Value(1);
        writer.WriteKind11Word(KxOpSavedItem::eTypeFileInfo);
        KxOpFileInfo bare;
        bare.SetName(u"file");
        // The qualified call writes only the base item's part. The overridden WriteBinary would go
        // on with its own children and leave no place for a chosen sheet count.
        bare.KxOpSavedItem::WriteBinary(writer);
        writer.WriteInt32Value(sheetCount);
    }
};

}  // namespace

TEST_F(KxOpFileInfoTest, AddSheetNamesTheSheetAfterTheFileAndMakesItActive) {
    KxOpFileInfo info;
    KxOpSheetInfo* sheet = info.AddSheet(u"C:\\p\\b.zor", false, nullptr);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Text(sheet->id), u"b.zor");
    EXPECT_EQ(Text(sheet->GetDisplayName()), u"b.zor");
    EXPECT_EQ(Text(sheet->sourcePath), u"C:\\p\\b.zor");
    EXPECT_FALSE(sheet->IsPlot());
    EXPECT_EQ(sheet->GetParent(), &info);
    EXPECT_EQ(info.GetActiveSheet(), sheet);
    EXPECT_EQ(info.GetActiveSheetIndex(), 0);

    KxUGuid expected;
    // A 3D sheet uses the flag 0, so its GUID can be rebuilt here from the file GUID.
    ASSERT_TRUE(expected.FromName(info.fileGuid, int32_t(0)));
    EXPECT_TRUE(sheet->GetGuid().Equals(expected));

    // A named 2D sheet of another file: the display name is the given one, the id still the file's,
    // and its GUID differs from a 3D sheet's of the same file.
    KxOpSheetInfo* plan = info.AddSheet(u"/m/plan.zor", true, u"Ground floor");
    EXPECT_EQ(Text(plan->id), u"plan.zor");
    EXPECT_EQ(Text(plan->GetDisplayName()), u"Ground floor");
    EXPECT_TRUE(plan->IsPlot());
    EXPECT_EQ(plan->GetSheetType(), KxOpSheetInfo::eKind2D);
    EXPECT_EQ(info.GetActiveSheet(), plan);
    EXPECT_EQ(info.GetActiveSheetIndex(), 1);
    KxUGuid flat;
    // The second AddSheet has remade info.fileGuid from plan.zor, so this GUID differs from the
    // earlier one in both its file and its flag, 1 instead of 0.
    ASSERT_TRUE(flat.FromName(info.fileGuid, int32_t(1)));
    EXPECT_TRUE(plan->GetGuid().Equals(flat));
    EXPECT_FALSE(plan->GetGuid().Equals(expected));
}

TEST_F(KxOpFileInfoTest, SetGuidFromNameIgnoresFolderAndCase) {
    KxOpFileInfo first;
    ASSERT_TRUE(first.SetGuidFromName(u"b.zor"));
    EXPECT_FALSE(first.fileGuid.IsNull());
    EXPECT_TRUE(first.secondGuid.Equals(first.fileGuid)) << "a null second GUID takes the value";
    // The paths vary the case, the folder and the separators, the last one mixing both kinds; each
    // must come down to the same upper-cased name.
    const char16_t* const paths[] = {u"B.ZOR", u"/x/b.zor", u"C:\\p\\B.zor", u"\\\\server\\share/b.ZOR"};
    // Taken by reference into the array, so that subtracting the array's start gives the index
    // shown in a failure.
    for (const char16_t* const& path : paths) {
        SCOPED_TRACE(int(&path - paths));
        KxOpFileInfo other;
        ASSERT_TRUE(other.SetGuidFromName(path));
        EXPECT_TRUE(other.fileGuid.Equals(first.fileGuid));
    }
    KxOpFileInfo different;
    // Set before the name is, to show that only a null second GUID is filled in.
    different.secondGuid = Guid(9);
    ASSERT_TRUE(different.SetGuidFromName(u"/x/c.zor"));
    EXPECT_FALSE(different.fileGuid.Equals(first.fileGuid));
    EXPECT_TRUE(different.secondGuid.Equals(Guid(9))) << "a set second GUID stays";

    // The name-based GUID of the namespace and the upper-cased name in UTF-16LE.
    KxUGuid space;
    const uint8_t tail[8] = {0x81, 0xdd, 0xcc, 0x77, 0x0d, 0xc8, 0xf9, 0x7c};
    space.FromFields(0x5d399802, 0xf169, 0x49c7, tail);
    KxUGuid byName;
    // Rebuilds the value without SetGuidFromName, so a change to the namespace or to the
    // upper-casing would show here even if all paths above still agreed with each other.
    ASSERT_TRUE(byName.FromName(space, u"B.ZOR"));
    EXPECT_TRUE(first.fileGuid.Equals(byName));
}

TEST_F(KxOpFileInfoTest, SheetLookUpsAnswerMinusOneAndNullForWhatIsNotThere) {
    KxOpFileInfo info;
    EXPECT_EQ(info.GetActiveSheetIndex(), -1);
    EXPECT_EQ(info.GetActiveSheet(), nullptr);
    info.AddSheet(u"/m/a.zor", false, nullptr);
    info.AddSheet(u"/m/b.zor", false, nullptr);
    EXPECT_EQ(info.IndexOfSheet(u"b.zor"), 1);
    EXPECT_EQ(info.IndexOfSheet(u"c.zor"), -1);
    // Null means the empty id, and both sheets have ids of their own, so nothing matches.
    EXPECT_EQ(info.IndexOfSheet(nullptr), -1);
    EXPECT_EQ(info.SheetAt(-1), nullptr);
    EXPECT_EQ(info.SheetAt(2), nullptr);
    info.activeSheetId.Assign(nullptr);
    EXPECT_EQ(info.GetActiveSheetIndex(), -1);
    // An active id may name a sheet that does not exist; the lookup then answers -1 just as it
    // does without an id.
    info.activeSheetId.Assign(u"c.zor");
    EXPECT_EQ(info.GetActiveSheetIndex(), -1);

    // A child that is no sheet, named like a sheet's id, is never one.
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"a.zor");
    // Inserting in front moves the sheets up by one, so a.zor is now at 1 while the folder at 0
    // bears the same text as its name.
    info.InsertChild(0, folder);
    EXPECT_EQ(info.SheetAt(0), nullptr);
    EXPECT_EQ(info.IndexOfSheet(u"a.zor"), 1);
    EXPECT_EQ(info.FindSheet(u"a.zor"), info.GetChild(1));
}

TEST_F(KxOpFileInfoTest, AddModelSheetTakesTheModelsKindAndGuid) {
    KxOpFileInfo info;
    KxOpModel model;
    auto* partition = new KxOaPartition(2);
    // Plot mode 1 is the value AddModelSheet takes as 2D.
    partition->SetPlotMode(1);
    model.SetPartition(partition);
    model.modelGuid = Guid(42);
    KxOpSheetInfo* sheet = info.AddModelSheet(u"/m/sheet.zor", model, u"Sheet A");
    EXPECT_TRUE(sheet->IsPlot());
    EXPECT_TRUE(sheet->GetGuid().Equals(Guid(42)));
    EXPECT_EQ(Text(sheet->GetDisplayName()), u"Sheet A");

    // No partition and no GUID: the sheet falls back to 3D and keeps the GUID derived from the
    // file name with flag 0.
    KxOpModel bare;
    KxOpSheetInfo* solid = info.AddModelSheet(u"/m/solid.zor", bare, nullptr);
    EXPECT_FALSE(solid->IsPlot());
    KxUGuid derived;
    ASSERT_TRUE(derived.FromName(info.fileGuid, int32_t(0)));
    EXPECT_TRUE(solid->GetGuid().Equals(derived));
}

TEST_F(KxOpFileInfoTest, TheFileInformationRoundTripsAtBothForms) {
    // 306 is the first version that carries the GUIDs and 305 the last without them, so the pair
    // tests both sides of the limit.
    for (const int32_t version : {449, 306, 305}) {
        SCOPED_TRACE(version);
        KxOpFileInfoElement element;
        KxOpFileInfo* info = element.GetFileInfo();
        ASSERT_NE(info, nullptr);
        info->SetName(u"Plant");
        info->AddSheet(u"/m/a.zor", false, u"Model A");
        info->AddSheet(u"/m/b.zor", true, nullptr);
        // AddSheet left b.zor active; choosing the first sheet shows that the stored id is read
        // back and not simply the last one added.
        info->activeSheetId.Assign(u"a.zor");
        // Differs from fileGuid, so a read that mixed up the two GUIDs would be noticed.
        info->secondGuid = Guid(5);
        auto* group = new KxOaExPropertyAttribute(u"Document");
        // The vector takes the pointer as it is and releases it later, so the reference it will
        // own is added by hand.
        group->AddRef();
        info->properties.PushBack(group);
        info->properties.PushBack(nullptr);

        KxUStreamBuffer sink;
        WriteElement(element, sink, version);
        // Starts at -1 so that the 0 expected below must have been set by the read.
        int32_t error = -1;
        std::unique_ptr<KxOpFileInfoElement> back = ReadElement(sink, &error);
        ASSERT_EQ(error, 0);
        KxOpFileInfo* read = back->GetFileInfo();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Text(read->GetName()), u"Plant");
        EXPECT_EQ(Text(read->activeSheetId), u"a.zor");
        ASSERT_EQ(read->GetChildCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const auto* sheet = dynamic_cast<const KxOpSheetInfo*>(read->GetChild(i));
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(Text(sheet->GetDisplayName()), Text(info->GetChild(i)->GetName()));
            EXPECT_TRUE(sheet->GetGuid().Equals(info->GetChild(i)->GetGuid()));
        }
        ASSERT_EQ(read->properties.GetLength(), 2);
        ASSERT_NE(read->properties.GetAt(0), nullptr);
        EXPECT_TRUE(KxOaPropertyAttribute::Equals(*read->properties.GetAt(0), *group));
        EXPECT_EQ(read->properties.GetAt(1), nullptr);
        // Below 306 neither GUID is in the stream and both must read as null, although the source
        // holds values.
        if (version >= 306) {
            EXPECT_TRUE(read->fileGuid.Equals(info->fileGuid));
            EXPECT_TRUE(read->secondGuid.Equals(Guid(5)));
        } else {
            EXPECT_TRUE(read->fileGuid.IsNull());
            EXPECT_TRUE(read->secondGuid.IsNull());
        }
        // A read replaces what the element held.
        KxUStreamBuffer again;
        // Writing the element that was read must give the same bytes at the same version, which
        // catches a field the checks above do not compare.
        WriteElement(*back, again, version);
        EXPECT_EQ(again.GetLength(), sink.GetLength());
        EXPECT_EQ(std::memcmp(again.GetData(), sink.GetData(), sink.GetLength()), 0);
    }
}

TEST_F(KxOpFileInfoTest, CloneCopiesEveryField) {
    KxOpFileInfo info;
    info.SetName(u"Plant");
    info.AddSheet(u"/m/a.zor", true, nullptr);
    info.secondGuid = Guid(3);
    auto* group = new KxOaExPropertyAttribute(u"Document");
    group->AddRef();
    info.properties.PushBack(group);
    std::unique_ptr<KxOpSavedItem> item(info.Clone());
    auto* copy = dynamic_cast<KxOpFileInfo*>(item.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeId(), KxOpSavedItem::eTypeFileInfo);
    EXPECT_EQ(Text(copy->GetName()), u"Plant");
    EXPECT_EQ(Text(copy->activeSheetId), u"a.zor");
    EXPECT_TRUE(copy->fileGuid.Equals(info.fileGuid));
    EXPECT_TRUE(copy->secondGuid.Equals(Guid(3)));
    ASSERT_EQ(copy->properties.GetLength(), 1);
    // Property groups are shared, not cloned: the same pointer with two references, one for each
    // list.
    EXPECT_EQ(copy->properties.GetAt(0), group);
    EXPECT_EQ(group->GetRefCount(), 2u);
    KxOpSheetInfo* sheet = copy->GetActiveSheet();
    ASSERT_NE(sheet, nullptr);
    // Sheets, unlike property groups, are cloned, so the active id leads to a separate sheet whose
    // parent is the copy.
    EXPECT_NE(sheet, info.GetActiveSheet());
    EXPECT_EQ(sheet->GetParent(), copy);
    EXPECT_TRUE(sheet->IsPlot());
    EXPECT_EQ(Text(sheet->sourcePath), u"/m/a.zor");
    EXPECT_TRUE(sheet->GetGuid().Equals(info.GetActiveSheet()->GetGuid()));
    item.reset();
    // Deleting the copy gives back only its own reference; the original's list still holds the
    // group.
    EXPECT_EQ(group->GetRefCount(), 1u);
}

TEST_F(KxOpFileInfoTest, AssignReplacesEverythingButTheParent) {
    KxOpFileInfo source;
    source.SetName(u"Plant");
    source.AddSheet(u"/m/a.zor", false, nullptr);
    source.secondGuid = Guid(4);
    auto* group = new KxOaExPropertyAttribute(u"Document");
    group->AddRef();
    source.properties.PushBack(group);

    KxOpFolderItem folder;
    // Made with new because the folder takes it as a child and deletes it.
    auto* target = new KxOpFileInfo;
    folder.AppendChild(target);
    target->AddSheet(u"/m/old.zor", false, nullptr);
    target->AddSheet(u"/m/older.zor", false, nullptr);
    auto* old = new KxOaExPropertyAttribute(u"Old");
    old->AddRef();
    // One reference is for the list, the other for the test, so the count can still be read after
    // Assign has released the list's.
    old->AddRef();
    target->properties.PushBack(old);
    target->Assign(source);
    // Self-assignment must change nothing; the checks below would find an empty property list if
    // the groups were released first.
    target->Assign(*target);
    EXPECT_EQ(target->GetParent(), &folder);
    EXPECT_EQ(Text(target->GetName()), u"Plant");
    ASSERT_EQ(target->GetChildCount(), 1);
    EXPECT_EQ(Text(target->activeSheetId), u"a.zor");
    EXPECT_NE(target->GetActiveSheet(), source.GetActiveSheet());
    EXPECT_TRUE(target->fileGuid.Equals(source.fileGuid));
    EXPECT_TRUE(target->secondGuid.Equals(Guid(4)));
    ASSERT_EQ(target->properties.GetLength(), 1);
    EXPECT_EQ(target->properties.GetAt(0), group);
    // One reference held by the source and one by the target; the self-assignment added none.
    EXPECT_EQ(group->GetRefCount(), 2u);
    EXPECT_EQ(old->GetRefCount(), 1u) << "the replaced property group is released";
    // Gives up the test's own reference, the last one left.
    KxOaBase::Release(old);
}

TEST_F(KxOpFileInfoTest, DamagedCountsAndForeignObjectsReadSafely) {
    // Counts that are negative, or that the data ends before, are error 16.
    struct Case {
        const char* name;
        int32_t sheets;
        int32_t properties;  // written when sheets is 0
        int32_t propertiesWritten;
    };
    const Case cases[] = {
        {"negative sheet count", -1, 0, 0},
        {"sheet count beyond the data", 1000000, 0, 0},
        {"sheet count at the largest", 2147483647, 0, 0},
        {"negative property count", 0, -5, 0},
        {"property count beyond the data", 0, 2000000000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxOpFileInfoElement> element;
        // At version 305 no GUIDs follow the property list, so the end of the crafted data is the
        // end of the list.
        const int32_t error = ReadCrafted(
            305,
            [&](KxUWriteStream& writer) {
                WriteHead(writer, c.sheets);
                // With a nonzero sheet count the stream stops right after the count, so the
                // promised children are missing.
                if (c.sheets != 0) return;
                writer.WriteWideString(u"a.zor");
                writer.WriteInt32Value(c.properties);
                auto* group = new KxOaExPropertyAttribute(u"only");
                for (int32_t i = 0; i < c.propertiesWritten; ++i) KxOaWriteObject(&writer, group);
                // The group was never given a reference, so it is dropped as a floating object
                // once it has been written.
                KxOaBase::DropFloating(group);
            },
            &element);
        EXPECT_EQ(error, 16);
        const KxOpFileInfo* info = element->GetFileInfo();
        // A read that fails inside the item may leave no file information under the root, which is
        // allowed here.
        if (info) {
            // All the cases end without a single child, even where the count promised a million.
            EXPECT_EQ(info->GetChildCount(), 0);
            // Only what the data holds: the entries written, and the end's alignment padding,
            // which reads as a null reference.
            EXPECT_LE(info->properties.GetLength(), c.propertiesWritten + 1);
            if (c.propertiesWritten) {
                EXPECT_NE(info->properties.GetAt(0), nullptr);
            }
        }
    }

    // Objects that are no property groups are kept as null entries, also when named again; a child
    // that is no sheet is kept but never found as one.
    std::unique_ptr<KxOpFileInfoElement> element;
    const int32_t error = ReadCrafted(
        449,
        [&](KxUWriteStream& writer) {
            WriteHead(writer, 2);
            auto* folder = new KxOpFolderItem;
            // Named like the active id written below, to show that a lookup goes by sheet ids and
            // never by a folder's name.
            folder->SetName(u"a.zor");
            KxOpSavedItem::WriteItem(writer, folder);
            delete folder;
            KxOpSheetInfo sheet;
            sheet.SetName(u"b");
            KxOpSavedItem::WriteItem(writer, &sheet);
            writer.WriteWideString(u"a.zor");
            // Four entries: the binary attribute, the group, a null and the binary attribute once
            // more, the last written as a reference to an object already in the stream.
            writer.WriteInt32Value(4);
            auto* binary = new KxOaBinaryAttribute;
            auto* group = new KxOaExPropertyAttribute(u"kept");
            KxOaWriteObject(&writer, binary);
            KxOaWriteObject(&writer, group);
            KxOaWriteObject(&writer, nullptr);
            KxOaWriteObject(&writer, binary);
            KxOaBase::DropFloating(binary);
            KxOaBase::DropFloating(group);
            Guid(1).Write(writer);
            Guid(2).Write(writer);
        },
        &element);
    // An object of the wrong kind is no damage: its entry becomes null and the read goes on.
    ASSERT_EQ(error, 0);
    const KxOpFileInfo* info = element->GetFileInfo();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->GetChildCount(), 2);
    EXPECT_EQ(info->FindSheet(u"a.zor"), nullptr);
    EXPECT_EQ(info->GetActiveSheet(), nullptr);
    EXPECT_EQ(info->IndexOfSheet(u"a.zor"), -1);
    EXPECT_EQ(info->FindSheet(nullptr), info->GetChild(1)) << "the sheet read has an empty id";
    ASSERT_EQ(info->properties.GetLength(), 4);
    EXPECT_EQ(info->properties.GetAt(0), nullptr);
    ASSERT_NE(info->properties.GetAt(1), nullptr);
    // The list holds the only reference; none is left over from reading.
    EXPECT_EQ(info->properties.GetAt(1)->GetRefCount(), 1u);
    EXPECT_EQ(info->properties.GetAt(2), nullptr);
    // The first mention was dropped when it proved to be no group, so the second must find null.
    EXPECT_EQ(info->properties.GetAt(3), nullptr);
    EXPECT_TRUE(info->fileGuid.Equals(Guid(1)));
    EXPECT_TRUE(info->secondGuid.Equals(Guid(2)));

    // File information nested in file information past any document's depth is refused.
    {
        KxOpFileInfoElement deep;
        KxOpFileInfo* level = deep.GetFileInfo();
        // A hundred levels below the element's own file information go well past the 64 that a
        // read accepts, so error 16 is due at the 65th.
        for (int32_t i = 0; i < 100; ++i) {
            auto* inner = new KxOpFileInfo;
            level->AppendChild(inner);
            level = inner;
        }
        KxUStreamBuffer sink;
        WriteElement(deep, sink, 449);
        int32_t deepError = 0;
        ReadElement(sink, &deepError);
        EXPECT_EQ(deepError, 16);
    }

    // Every cut of a good stream reads with an error, never past the data.
    KxOpFileInfoElement full;
    full.GetFileInfo()->AddSheet(u"/m/a.zor", false, nullptr);
    full.GetFileInfo()->properties.PushBack(new KxOaExPropertyAttribute(u"Document"));
    // The list's reference is added after the push here; the group ends up with the same single
    // count.
    full.GetFileInfo()->properties.GetAt(0)->AddRef();
    KxUStreamBuffer sink;
    WriteElement(full, sink, 449);
    // Each cut lacks at least 8 bytes of the full stream: with 100 bytes the lengths tried would
    // be 0, 4, 8 and so on up to 92.
    for (size_t length = 0; length + 8 <= sink.GetLength(); length += 4) {
        KxUStreamBuffer part;
        part.SetBuffer(sink.GetData(), length, 1);
        int32_t cutError = 0;
        ReadElement(part, &cutError);
        EXPECT_NE(cutError, 0) << length;
    }
}

TEST_F(KxOpFileInfoTest, AResetOfAFileSetWithSheetsAnnouncesItsActiveSheetAroundIt) {
    KxOpKernel kernel(nullptr);
    kernel_testing::NoticeLog log;
    kernel_testing::RecordingWatcher watcher("sheet", &log, &kernel, 0);
    watcher.AddObjectWatch(kernel.GetActiveSheetEvent());
    std::vector<std::pair<int32_t, std::u16string>> seen;
    watcher.onNotify = [&](uint32_t, int32_t) {
        const KxOpActiveSheetEvent* event = kernel.GetActiveSheetEvent();
        // Flag 0 is recorded with the event's sheet id, any other flag with its previous sheet id,
        // so one list shows both the order and the sheet named.
        seen.emplace_back(event->flag, Text(event->flag == 0 ? event->sheetId : event->previousSheetId));
    };
    kernel.ResetContents(false);
    EXPECT_TRUE(seen.empty()) << "a file set without sheets announces nothing";

    // Fetched after the first reset, so the sheet goes into the file information that the second
    // reset will find.
    auto* element =
        dynamic_cast<KxOpFileInfoElement*>(kernel.GetElement(KxOpFileInfoElement::GetClass()->index));
    ASSERT_NE(element, nullptr);
    element->GetFileInfo()->AddSheet(u"/m/a.zor", false, nullptr);
    kernel.ResetContents(false);
    // The one reset gives two notices in this order, flag 0 and then flag 1, both naming the sheet
    // that was active when it began.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::u16string>>{{0, u"a.zor"}, {1, u"a.zor"}}));
}

TEST_F(KxOpFileInfoTest, InsertSheetMakesGuidIdAndNameUnique) {
    KxOpKernel kernel(nullptr);
    auto* element =
        dynamic_cast<KxOpFileInfoElement*>(kernel.GetElement(KxOpFileInfoElement::GetClass()->index));
    ASSERT_NE(element, nullptr) << "the reset makes the file information element";
    KxOpFileInfo* info = element->GetFileInfo();
    ASSERT_NE(info, nullptr);

    // The unique_ptr keeps the sheet until the insert has answered 0; only then is it released,
    // because the file information owns it from there on.
    auto first = std::make_unique<KxOpSheetInfo>();
    first->id.Assign(u"a.zor");
    first->SetDisplayName(u"Model");
    first->SetGuid(Guid(7));
    // Nothing in the document knows this GUID, id or name yet, so all three must come through
    // unchanged.
    ASSERT_EQ(KxOpFileInfoElement::InsertSheet(&kernel, info, 0, first.get()), 0);
    KxOpSheetInfo* a = first.release();
    EXPECT_TRUE(a->GetGuid().Equals(Guid(7)));
    EXPECT_EQ(Text(a->id), u"a.zor");
    EXPECT_EQ(Text(a->GetDisplayName()), u"Model");

    // A known GUID, a used id and a used name are all replaced.
    auto second = std::make_unique<KxOpSheetInfo>();
    second->id.Assign(u"a.zor");
    second->SetDisplayName(u"Model");
    second->SetGuid(Guid(7));
    ASSERT_EQ(KxOpFileInfoElement::InsertSheet(&kernel, info, 1, second.get()), 0);
    KxOpSheetInfo* b = second.release();
    EXPECT_FALSE(b->GetGuid().IsNull());
    EXPECT_FALSE(b->GetGuid().Equals(Guid(7)));
    KxUGuid fromId;
    EXPECT_TRUE(fromId.FromString(b->id.GetData())) << "the new id is a GUID's text";
    // A GUID's text without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(b->id.GetLength(), 36);
    EXPECT_NE(Text(b->GetDisplayName()), u"Model");
    // The first sheet keeps its name; only the newcomer is renamed.
    EXPECT_EQ(info->IndexOfChildByName(u"Model"), 0);
    EXPECT_EQ(info->FindSheet(b->id.GetData()), b);

    // A null GUID gets one; fresh id and name stay.
    auto third = std::make_unique<KxOpSheetInfo>();
    third->id.Assign(u"c.zor");
    third->SetDisplayName(u"Plan");
    ASSERT_EQ(KxOpFileInfoElement::InsertSheet(&kernel, info, 2, third.get()), 0);
    KxOpSheetInfo* c = third.release();
    EXPECT_FALSE(c->GetGuid().IsNull());
    EXPECT_EQ(Text(c->id), u"c.zor");
    EXPECT_EQ(Text(c->GetDisplayName()), u"Plan");
    EXPECT_EQ(info->GetChildCount(), 3);
    // The insert also enters the sheet into the element's index, which is what later inserts
    // search for a GUID already in use.
    EXPECT_EQ(element->GetIndex().Find(c->GetGuid()), c);

    // The saved-items codes come through: a bad position changes nothing.
    auto fourth = std::make_unique<KxOpSheetInfo>();
    // Position 9 does not exist among three children, so the insert answers 2 and the sheet stays
    // with its unique_ptr.
    EXPECT_EQ(KxOpFileInfoElement::InsertSheet(&kernel, info, 9, fourth.get()), 2);
    EXPECT_EQ(info->GetChildCount(), 3);
}

TEST_F(KxOpFileInfoTest, TheElementStartsWithOneFileInformation) {
    const KxOpElementClass* record = KxOpFileInfoElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "KxOpFileInfoElement");
    EXPECT_EQ(record->flags, 0x89001);
    // The last argument given to Register in Init.
    EXPECT_EQ(record->notifyKind, 3);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpFileInfoElement"), record->index);
    KxOpFileInfoElement element;
    ASSERT_EQ(element.GetRoot()->GetChildCount(), 1);
    EXPECT_NE(element.GetFileInfo(), nullptr);
    // The name under which Init registered the prototype leads to its type id, and the same id
    // makes a new item below.
    EXPECT_EQ(KxOpSavedItem::GetTypeIdByName(u"fileinfo"), KxOpSavedItem::eTypeFileInfo);
    EXPECT_EQ(KxOpSavedItem::GetTypeIdByName(u"sheetinfo"), KxOpSavedItem::eTypeSheetInfo);
    std::unique_ptr<KxOpSavedItem> made(KxOpSavedItem::CreateByTypeId(KxOpSavedItem::eTypeFileInfo));
    EXPECT_NE(dynamic_cast<KxOpFileInfo*>(made.get()), nullptr);

    // A copy of the element holds a copy of the file information.
    element.GetFileInfo()->AddSheet(u"/m/a.zor", false, nullptr);
    // CreateNew gives an element with only the prototype's copy; CopyFrom then has to replace that
    // with the source's tree, active sheet included.
    std::unique_ptr<KxOpElement> copy(element.CreateNew());
    copy->CopyFrom(element);
    KxOpFileInfo* copied = static_cast<KxOpFileInfoElement*>(copy.get())->GetFileInfo();
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(copied->GetActiveSheet(), nullptr);
    // A separate object, so a later change to one element's file information does not reach the
    // other.
    EXPECT_NE(copied, element.GetFileInfo());
}

}  // namespace file_info_test
