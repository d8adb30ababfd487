/*
 * Tests file stamps, the ownership rules of scene records and the copying of scene references. The
 * stamp tests work on a real temporary file whose modification time they set themselves. The
 * record tests register an element class that counts its live objects, and read the partition's
 * reference count, to see what has been deleted or released. Each fixture brings up the modules
 * its tests need and takes them down afterwards.
 */
#include "kernel/scene_record.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>
#include <string>

#include "formats/scenes/scene.h"
#include "kernel/element.h"
#include "scene/partition.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace scene_record_test {

namespace {

class KxOpFileStampTest : public ::testing::Test {
protected:
    // Done here and not in a constructor, because the fatal ASSERT macros need a function that
    // returns void.
    void SetUp() override {
        file = folder.File("m.zor");
        // The stream is a temporary that closes at the end of the statement, so all 12 bytes are
        // in the file before a test measures it.
        std::ofstream(file) << "twelve bytes";
        ASSERT_TRUE(KxUString::FromUtf8(file.c_str(), -1, &path));
    }
    // Setting the time outright avoids waiting for the clock to move on. A failing assertion
    // leaves only this helper, and the calling test goes on.
    void SetTime(int64_t seconds) {
        utimbuf times{};
        times.actime = seconds;
        times.modtime = seconds;
        ASSERT_EQ(utime(file.c_str(), &times), 0);
    }

    // Declared first so that it is destroyed last: the path string below must be freed while the
    // runtime is still up.
    KxTestRuntimeScope runtime;
    KxTestTempDir folder;
    std::string file;
    KxUString path;
};

}  // namespace

// Counts the elements alive, so that a test sees which ones a record or scene deleted.
int g_alive = 0;
// Set by the fixture's constructor before each test, and read by GetElementClass and by the tests
// for the slot index.
KxOpElementClass* g_counted;

class CountedElement : public KxOpElement {
public:
    CountedElement() { ++g_alive; }
    ~CountedElement() override { --g_alive; }
    KxOpElementClass* GetElementClass() override { return g_counted; }
    KxOpElement* CreateNew() override { return new CountedElement; }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}
};

// Given to Register as the class's factory, through which the element table makes the elements it
// lacks.
KxOpElement* CreateCounted() {
    return new CountedElement;
}

class KxOpSceneRecordTest : public ::testing::Test {
protected:
    KxOpSceneRecordTest() {
        KxOaPartition::Initialise();
        KxOpElement::Init();
        g_counted = KxOpElementClass::Register("KxTestCountedElement", u"Counted", 0, CreateCounted, 0, 3);
    }
    // Takes down in reverse order what the constructor brought up, after the test's own records
    // have gone.
    ~KxOpSceneRecordTest() override {
        KxOpElementClass::Unregister(g_counted);
        KxOpElement::Term();
        KxOaPartition::Terminate();
    }
};

TEST_F(KxOpSceneRecordTest, ClearingDeletesElementsAndModelsWithTheirScenes) {
    auto* partition = new KxOaPartition(2);
    // The test's own count keeps the partition alive past the record, so that its count can still
    // be read after Clear.
    partition->AddRef();
    {
        KxOpSceneRecord record;
        EXPECT_EQ(record.flag, 1);
        record.units = 3;
        KxOpElementTable::GetOrCreate(&record.elements, g_counted->index);
        auto* model = new KxOpModel;
        model->SetPartition(partition);
        // Setting the same partition again must neither add a count nor drop the last one.
        model->SetPartition(partition);
        auto* scene = new KxOpScene("kxodpscene");
        scene->SetPartition(partition);
        KxOpElementTable::GetOrCreate(scene->GetElements(), g_counted->index);
        model->SetScene(scene);
        model->stamps.PushBack(new KxOpFileStamp);
        record.models.PushBack(model);
        // One count each for the test, the model and the scene.
        EXPECT_EQ(partition->GetRefCount(), 3u);
        // One element belongs to the record and one to the model's scene, so the later fall to 0
        // covers both owners.
        EXPECT_EQ(g_alive, 2);
        partition->upDirection = {0.0, 0.0, 1.0};
        // The direction was set after the scene got its partition, so the scene must read it from
        // there and not from an earlier copy.
        EXPECT_EQ(scene->GetAxisVector1().z, 1.0);
        EXPECT_TRUE(scene->LoadDeferredData(nullptr));

        record.Clear();
        EXPECT_EQ(g_alive, 0);
        EXPECT_EQ(record.models.GetLength(), 0);
        // Slots are addressed by class index, so index 3 would need 4 of them.
        EXPECT_EQ(record.elements.GetLength(), g_counted->index + 1) << "the slots stay";
        EXPECT_EQ(record.units, 3);
        EXPECT_EQ(partition->GetRefCount(), 1u);

        // Filled again after Clear, so that the destructor at the end of the block has a model and
        // an element to delete.
        record.models.PushBack(new KxOpModel);
        KxOpElementTable::GetOrCreate(&record.elements, g_counted->index);
    }
    EXPECT_EQ(g_alive, 0) << "the record's own end deletes what it holds";
    // Gives up the test's count, the last one, while the partition module is still up.
    KxOaBase::Release(partition);
}

TEST_F(KxOpSceneRecordTest, AReferenceCopiesEveryField) {
    KxOpSceneRef ref;
    EXPECT_EQ(ref.transform.m[0], 1.0);
    EXPECT_EQ(ref.transform.m[1], 0.0);
    EXPECT_EQ(ref.secondWord, 1);
    ref.localPath.Assign(u"C:\\m\\a.zor");
    ref.path.Assign(u"http://host/a.zor");
    ref.sheetId.Assign(u"3");
    ref.sheetName.Assign(u"Level 3");
    ref.pluginName.Assign("kxfile");
    ref.sortLocale.Assign("zh-CN");
    ref.value = 7;
    ref.transform.m[4] = 2.0;
    ref.translation = {1.0, 2.0, 3.0};
    ref.transformResult = 5;
    ref.units = 4;
    ref.axes[2] = {0.0, 1.0, 0.0};
    ref.overrideFlags = KxOpSceneRef::eOverrideUnits | KxOpSceneRef::eOverrideAxes;
    ref.stateWords[1] = 9;
    ref.sceneGuid.Data1 = 0x1234;
    ref.modelGuid.Data4[7] = 0x56;
    const KxOpSceneRef copy(ref);
    // Changing the source after the copy shows that the copy holds its own text.
    ref.path.Assign(u"changed");
    EXPECT_EQ(std::u16string(copy.localPath.GetData()), u"C:\\m\\a.zor");
    EXPECT_EQ(std::u16string(copy.path.GetData()), u"http://host/a.zor");
    EXPECT_EQ(std::u16string(copy.sheetId.GetData()), u"3");
    EXPECT_EQ(std::u16string(copy.sheetName.GetData()), u"Level 3");
    EXPECT_STREQ(copy.pluginName.GetData(), "kxfile");
    EXPECT_STREQ(copy.sortLocale.GetData(), "zh-CN");
    EXPECT_EQ(copy.value, 7);
    EXPECT_EQ(copy.transform.m[4], 2.0);
    EXPECT_EQ(copy.translation.z, 3.0);
    EXPECT_EQ(copy.transformResult, 5);
    EXPECT_EQ(copy.units, 4);
    EXPECT_EQ(copy.axes[2].y, 1.0);
    EXPECT_EQ(copy.overrideFlags, 5);
    EXPECT_EQ(copy.stateWords[1], 9);
    EXPECT_EQ(copy.sceneGuid.Data1, 0x1234u);
    EXPECT_EQ(copy.modelGuid.Data4[7], 0x56);
    EXPECT_EQ(copy.sheetId.GetLength(), 1);
    const KxOpSceneRef empty;
    const KxOpSceneRef emptyCopy(empty);
    // A string that was never set stays null in the copy and does not become an empty text.
    EXPECT_EQ(emptyCopy.path.GetData(), nullptr);
}

TEST_F(KxOpFileStampTest, ALocalFileIsMeasuredAndItsChangesAreSeen) {
    SetTime(1700000000);
    KxOpFileStamp stamp;
    stamp.Set(path.GetData(), true);
    EXPECT_EQ(std::u16string(stamp.GetPath()), std::u16string(path.GetData()));
    EXPECT_EQ(stamp.GetSize(), 12u);
    EXPECT_EQ(stamp.GetTime(), 1700000000);
    EXPECT_FALSE(stamp.HasChanged());
    SetTime(1700000100);
    EXPECT_TRUE(stamp.HasChanged()) << "a new time";
    // Stamping again takes the new time as the base, so the same file counts as unchanged.
    stamp.Set(path.GetData(), true);
    EXPECT_FALSE(stamp.HasChanged());
    std::ofstream(file, std::ios::app) << "!";
    // Appending makes the file 13 bytes long but also moves its time; putting the time back leaves
    // the size as the only difference.
    SetTime(1700000100);
    EXPECT_TRUE(stamp.HasChanged()) << "a new size at the same time";
}

TEST_F(KxOpFileStampTest, UnmeasuredStampsUrlsAndMissingFilesHoldZeros) {
    KxOpFileStamp stamp;
    stamp.Set(path.GetData(), false);
    EXPECT_EQ(stamp.GetSize(), 0u);
    EXPECT_EQ(stamp.GetTime(), 0);
    // The stamp holds 0 and 0 while HasChanged measures 12 bytes and a real time, so an unmeasured
    // stamp of an existing file reads as changed.
    EXPECT_TRUE(stamp.HasChanged()) << "the file itself has a size and a time";
    // The first is turned away as a URL before any query; the second counts as local, but its
    // query fails.
    for (const char16_t* other : {u"http://host/m.zor", u"/no/such/folder/m.zor"}) {
        stamp.Set(other, true);
        // The length printed on failure tells the two apart: 17 for the URL, 21 for the missing
        // file.
        EXPECT_EQ(stamp.GetSize(), 0u) << std::u16string(other).size();
        EXPECT_EQ(stamp.GetTime(), 0);
        EXPECT_FALSE(stamp.HasChanged());
    }
    stamp.Clear();
    EXPECT_EQ(stamp.GetPath(), nullptr);
    EXPECT_EQ(stamp.GetSize(), 0u);
}

}  // namespace scene_record_test
