/*
 * Writes scene objects to memory buffers through an archive and reads them back, checking the
 * header line, stream errors, transfer state and progress reports. The fixture brings up the
 * components and registers a small test class, so that objects can be created again when read.
 * Transfers run as a begin, one or more object calls and an end, on one archive or on a second one
 * sharing the buffer. Objects start without references, so a test either adds a reference and
 * releases it or drops the object while it is still floating.
 */
#include "scene/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/name.h"
#include "scene/base.h"
#include "scene/binary_attribute.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"

namespace archive_test {

namespace {

// A scene object with a block of bytes and an optional child.
class Blob : public KxOaSceneBase {
public:
    // Handed by address to registration and unregistration, so GetType reports the number found
    // here at run time, not a fixed one.
    static int32_t s_type;
    static KxOaBase* Create() { return new Blob; }

    // A blob owns one reference to its child, taken by Read or handed over by the test that sets
    // the field.
    ~Blob() override {
        if (child) KxOaBase::Release(child);
    }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(Blob); }
    void ClearFlags() override {}
    // Read takes these parts in the same order: base, count, bytes, child. The child is written
    // even when null, so an object entry follows the bytes in either case.
    void Write(KxUWriteStream* stream) override {
        KxOaSceneBase::Write(stream);
        stream->WriteInt32Value(int32_t(bytes.size()));
        stream->WriteBytes(bytes.data(), int32_t(bytes.size()));
        KxOaWriteObject(stream, child);
    }
    // Expects an object fresh from Create, since the child pointer is overwritten without a look
    // at its old value.
    void Read(KxUReadStream* stream) override {
        KxOaSceneBase::Read(stream);
        // The limit of 1048576 keeps a damaged count from asking for a huge allocation; the
        // largest blob made here has 300000 bytes.
        bytes.resize(size_t(stream->ReadCountMax(1 << 20)));
        stream->ReadBytes(bytes.data(), int32_t(bytes.size()));
        KxOaBase* read = KxOaReadObject(stream);
        // The object comes back floating, so the parent takes the reference that its destructor
        // gives up.
        if (read) read->AddRef();
        child = read;
    }

    std::vector<uint8_t> bytes;
    KxOaBase* child = nullptr;
};
int32_t Blob::s_type = 0;

// Stands in for the partition class: registered under its name, so it gets its stream type.
class Model : public Blob {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new Model; }
    // Needed besides the static member: the inherited override would return the type number of
    // Blob.
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(Model); }
};
int32_t Model::s_type = 0;

// Passed to Record as its user data. A refuseAt of -1 matches no index, so no call is refused
// until a test sets another value.
struct Recorder {
    std::vector<double> values;
    int32_t refuseAt = -1;  // the index of the call that answers false
};

// The fraction is stored before the test, so its index is the new size less one: with refuseAt 2,
// the third call makes the size 3 and answers false. Later calls answer true again.
bool Record(double fraction, void* userData, void*, void*) {
    auto* recorder = static_cast<Recorder*>(userData);
    recorder->values.push_back(fraction);
    return int32_t(recorder->values.size()) - 1 != recorder->refuseAt;
}

// Returns the text before the first newline, or an empty string when there is none. The search is
// bounded by the sink's length, as the data carries no terminator.
std::string HeaderLine(const KxUStreamBuffer& sink) {
    const auto* data = reinterpret_cast<const char*>(sink.GetData());
    const char* end = static_cast<const char*>(std::memchr(data, '\n', sink.GetLength()));
    return end ? std::string(data, end) : std::string();
}

// The bytes step by 7 and wrap at 256, so size 3 with seed 9 gives 9, 16, 23. The blob is returned
// without a reference; the caller adds one or hands it on.
Blob* MakeBlob(size_t size, uint8_t seed) {
    auto* blob = new Blob;
    for (size_t i = 0; i < size; ++i) blob->bytes.push_back(uint8_t(seed + i * 7));
    return blob;
}

class KxOaArchiveTest : public ::testing::Test {
protected:
    // The test class comes last because its registration asks the scene base for the parent type.
    void SetUp() override {
        KxOaArchive::Initialise();
        KxOaSceneBase::Initialise();
        KxOaName::Initialise();
        KxOaRegisterClass(&Blob::s_type, "TestBlob", KxOaSceneBase::GetClassType(), Blob::Create);
    }
    // Undoes SetUp in exactly the reverse order, so the test class goes while the registry is
    // still up.
    void TearDown() override {
        KxOaUnregisterClass(&Blob::s_type);
        KxOaName::Terminate();
        KxOaSceneBase::Terminate();
        KxOaArchive::Terminate();
    }

    // Writes one object through an archive with the given settings.
    static void WriteOne(KxUStreamBuffer* sink, KxOaBase* object, bool compressed, int32_t text) {
        // The settings must be in place before BeginWrite, as they decide the form of the header.
        // A fatal assertion returns from this helper only, so the calling test carries on after a
        // failure here.
        KxOaArchive archive(sink, nullptr, nullptr);
        archive.SetCompressed(compressed);
        archive.SetStreamSetting(text);
        ASSERT_TRUE(archive.BeginWrite(0));
        ASSERT_TRUE(KxOaWriteObject(&archive.GetWriteStream(), object));
        ASSERT_TRUE(archive.EndWrite());
    }
};

TEST_F(KxOaArchiveTest, HeadersNameTheFormatAndTheFilter) {
    auto* blob = MakeBlob(10, 1);
    blob->AddRef();
    KxUStreamBuffer compressed;
    WriteOne(&compressed, blob, true, 0);
    EXPECT_EQ(HeaderLine(compressed), "bdru vq:449 kxz");
    KxUStreamBuffer plain;
    WriteOne(&plain, blob, false, 0);
    EXPECT_EQ(HeaderLine(plain), "bdru vq:449");

    // An archive compresses unless told otherwise, so the false below comes from the header that
    // BeginRead has parsed.
    KxOaArchive archive(&plain, nullptr, nullptr);
    ASSERT_TRUE(archive.BeginRead(0));
    EXPECT_FALSE(archive.IsCompressed());
    EXPECT_TRUE(archive.EndRead(1));
    KxOaArchive other(&compressed, nullptr, nullptr);
    ASSERT_TRUE(other.BeginRead(0));
    EXPECT_TRUE(other.IsCompressed());
    EXPECT_TRUE(other.EndRead(1));
    KxOaBase::Release(blob);
}

// Runs one object graph through four combinations of compression and stream setting. The reading
// archive is told neither and has to learn both from the header.
TEST_F(KxOaArchiveTest, ObjectsRoundTripInEveryForm) {
    KxUName* className = KxUName::Create(u"Data", "plant.data", nullptr);
    auto* root = MakeBlob(70000, 3);
    root->SetUserName(u"Block 1");
    root->SetClassUserName(className);
    auto* child = MakeBlob(3, 9);
    child->SetClassUserName(className);
    // This reference passes to root, whose destructor releases it; the test itself releases only
    // root.
    child->AddRef();
    root->child = child;
    root->AddRef();
    const struct {
        bool compressed;
        int32_t text;
    } forms[] = {{true, 0}, {false, 0}, {false, 1}, {true, 1}};
    for (const auto& form : forms) {
        // Gives each form its own number in a failure message: compressed with setting 0 shows as
        // 2, compressed with setting 1 as 3.
        SCOPED_TRACE(form.compressed * 2 + form.text);
        KxUStreamBuffer sink;
        WriteOne(&sink, root, form.compressed, form.text);
        KxOaArchive archive(&sink, nullptr, nullptr);
        ASSERT_TRUE(archive.BeginRead(0));
        auto* read = static_cast<Blob*>(KxOaReadObject(&archive.GetReadStream()));
        ASSERT_NE(read, nullptr) << archive.GetReadStream().error;
        read->AddRef();
        // Numbers start at 100 and follow the order of writing: root 100, its class name 101, the
        // child 102. The class name uses up a number but is no scene object, so asking for it
        // gives null. The child shares that name and adds no number, so 103 is empty.
        EXPECT_EQ(archive.GetReadObject(100), read);
        EXPECT_EQ(archive.GetReadObject(101), nullptr);  // the class user name
        EXPECT_EQ(archive.GetReadObject(102), read->child);
        EXPECT_EQ(archive.GetReadObject(103), nullptr);
        EXPECT_TRUE(archive.EndRead(1)) << archive.GetReadStream().error;
        EXPECT_EQ(archive.IsCompressed(), form.compressed);
        EXPECT_EQ(read->bytes, root->bytes);
        EXPECT_EQ(KxUWcsCompare(read->UserName().GetData(), u"Block 1"), 0);
        EXPECT_STREQ(read->GetTypeName(), "plant.data");
        auto* readChild = static_cast<Blob*>(read->child);
        ASSERT_NE(readChild, nullptr);
        EXPECT_EQ(readChild->bytes, child->bytes);
        // The name was stored once and referred to the second time, so both objects end up with
        // the same one.
        EXPECT_EQ(readChild->GetClassName(), read->GetClassName());
        KxOaBase::Release(read);
    }
    KxOaBase::Release(root);
}

TEST_F(KxOaArchiveTest, BinaryAttributesRoundTrip) {
    // The fixture does not bring up this class, so the test does, and takes it down again at its
    // end.
    KxOaBinaryAttribute::Initialise();
    std::vector<uint8_t> bytes(100000);
    // The first term repeats every 256 bytes; the second adds one for each 512, so a misplaced
    // block shows. Byte 0 is 0, while byte 512 is 15872 + 1, which wraps to 1.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 9));
    auto* attribute = new KxOaBinaryAttribute;
    attribute->SetData(bytes.data(), int32_t(bytes.size()));
    attribute->SetUserName(u"Scan");
    attribute->AddRef();
    auto* empty = new KxOaBinaryAttribute;
    empty->AddRef();
    const struct {
        bool compressed;
        int32_t text;
    } forms[] = {{true, 0}, {false, 0}, {false, 1}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.compressed * 2 + form.text);
        KxUStreamBuffer sink;
        {
            // The inner scope destroys the writing archive before another one opens the same sink.
            KxOaArchive archive(&sink, nullptr, nullptr);
            archive.SetCompressed(form.compressed);
            archive.SetStreamSetting(form.text);
            ASSERT_TRUE(archive.BeginWrite(0));
            ASSERT_TRUE(KxOaWriteObject(&archive.GetWriteStream(), attribute));
            ASSERT_TRUE(KxOaWriteObject(&archive.GetWriteStream(), empty));
            ASSERT_TRUE(archive.EndWrite());
        }
        KxOaArchive archive(&sink, nullptr, nullptr);
        ASSERT_TRUE(archive.BeginRead(0));
        const int32_t kind = KxOaBinaryAttribute::GetClassType();
        auto* read = static_cast<KxOaBinaryAttribute*>(KxOaReadObjectOfKind(&archive.GetReadStream(), kind));
        ASSERT_NE(read, nullptr) << archive.GetReadStream().error;
        read->AddRef();
        // Objects come back in the order they were written, so the empty attribute is the second.
        auto* readEmpty =
            static_cast<KxOaBinaryAttribute*>(KxOaReadObjectOfKind(&archive.GetReadStream(), kind));
        ASSERT_NE(readEmpty, nullptr);
        EXPECT_TRUE(archive.EndRead(1));
        ASSERT_EQ(read->GetDataSize(), int32_t(bytes.size()));
        EXPECT_EQ(std::memcmp(read->GetData(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(KxUWcsCompare(read->UserName().GetData(), u"Scan"), 0);
        EXPECT_EQ(readEmpty->GetDataSize(), 0);
        // No reference was added to this one, so it is dropped as floating, while the first is
        // released.
        KxOaBase::DropFloating(readEmpty);
        KxOaBase::Release(read);
    }
    // An archive of a binary attribute holds no partition.
    KxUStreamBuffer sink;
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        EXPECT_TRUE(archive.WritePartition(attribute));
    }
    KxOaArchive archive(&sink, nullptr, nullptr);
    EXPECT_EQ(archive.ReadPartition(), nullptr);
    // Null without an error means the archive was sound but held something else; a failed read
    // leaves its code here.
    EXPECT_EQ(archive.GetReadStream().error, 0);
    KxOaBase::Release(empty);
    KxOaBase::Release(attribute);
    KxOaBinaryAttribute::Terminate();
}

TEST_F(KxOaArchiveTest, WriteVersionsSetTagAndEncoding) {
    // Versions 3 and 5 have tags of their own, the others use the number itself. The encoding
    // changes from 2 to 0 between 406 and 407, so both sides of that step are listed.
    const struct {
        int32_t version;
        const char* tag;
        int32_t encoding;
    } cases[] = {{3, "vadirar-1.4", 1}, {5, "vadirar-3.0", 2}, {21, "vq:21", 2},
                 {406, "vq:406", 2},    {407, "vq:407", 0},    {449, "vq:449", 0}};
    auto* blob = MakeBlob(5, 2);
    blob->SetUserName(u"Named");
    blob->AddRef();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        KxUStreamBuffer sink;
        {
            KxOaArchive archive(&sink, nullptr, nullptr);
            ASSERT_TRUE(archive.SetWriteVersion(c.version));
            EXPECT_EQ(archive.GetWriteStream().schemaVersion, c.version);
            EXPECT_EQ(archive.GetWriteStream().encoding, c.encoding);
            ASSERT_TRUE(archive.BeginWrite(0));
            ASSERT_TRUE(KxOaWriteObject(&archive.GetWriteStream(), blob));
            ASSERT_TRUE(archive.EndWrite());
        }
        const std::string header = HeaderLine(sink);
        // The header opens with four letters and a space, so the tag starts at 5. In "bdru vq:449
        // kxz" the next space is at 11, which leaves the 6 characters "vq:449".
        EXPECT_EQ(header.substr(5, header.find(' ', 5) - 5), c.tag);
        // What was written reads back at its own version: before 22 without the names.
        KxOaArchive archive(&sink, nullptr, nullptr);
        ASSERT_TRUE(archive.BeginRead(0)) << archive.GetReadStream().error;
        EXPECT_EQ(archive.GetReadStream().dataVersion, c.version);
        auto* read = static_cast<Blob*>(KxOaReadObject(&archive.GetReadStream()));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->bytes, blob->bytes);
        // "Named" has 5 characters. Versions 3, 5 and 21 store no user name, so it comes back
        // empty there.
        EXPECT_EQ(read->UserName().GetLength(), c.version < 22 ? 0 : 5);
        EXPECT_TRUE(archive.EndRead(1));
        KxOaBase::DropFloating(read);
    }
    // No sink is needed, as only settings are touched. 4 falls between two known versions and 450
    // is one past the newest; a refused version leaves the default of 449 standing.
    KxOaArchive archive(nullptr, nullptr, nullptr);
    for (const int32_t version : {4, 450, 0, -1}) EXPECT_FALSE(archive.SetWriteVersion(version)) << version;
    EXPECT_EQ(archive.GetWriteStream().schemaVersion, 449);
    EXPECT_STREQ(archive.GetWriteStream().schemaName, "vq:449");
    KxOaBase::Release(blob);
}

TEST_F(KxOaArchiveTest, NewerFormatsAreRefused) {
    KxUStreamBuffer sink;
    {
        // Uses a bare stream because SetWriteVersion refuses 450. Only the schema name is
        // replaced, so the header claims a newer version than the format behind it.
        KxUWriteStream writer(&sink);
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaName = "vq:450";
        ASSERT_TRUE(writer.Begin(true, false));
        writer.WriteInt32Value(1);
        ASSERT_TRUE(writer.End());
    }
    Recorder recorder;
    KxOaArchive archive(&sink, Record, &recorder);
    EXPECT_FALSE(archive.BeginRead(0));
    EXPECT_EQ(archive.GetReadStream().error, 14);
    // Ending a refused read also fails, and the error stays at 14 through the later ReadPartition.
    EXPECT_FALSE(archive.EndRead(1));
    EXPECT_EQ(archive.ReadPartition(), nullptr);
    EXPECT_EQ(archive.GetReadStream().error, 14);
    // The archive has a callback, so this also shows that a refused begin leaves no progress stage
    // in front of the sink.
    EXPECT_EQ(archive.GetReadStream().GetSink(), &sink);
}

TEST_F(KxOaArchiveTest, PartitionsAreTheOnlyObjectsReadAsPartitions) {
    auto* blob = MakeBlob(4, 1);
    blob->AddRef();
    KxUStreamBuffer sink;
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        // Writing does not ask for a partition; the check is made on reading. The call opens and
        // ends its own transfer, so the state is back at 0.
        EXPECT_TRUE(archive.WritePartition(blob));
        EXPECT_EQ(archive.GetState(), 0);
    }
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        EXPECT_EQ(archive.ReadPartition(), nullptr);
        EXPECT_EQ(archive.GetReadStream().error, 0);
        EXPECT_EQ(archive.GetState(), 0);
    }

    // Registered only now, so the read above ran with no partition class known and the next one
    // runs with it.
    KxOaRegisterClass(&Model::s_type, "KxOaPartition", KxOaSceneBase::GetClassType(), Model::Create);
    ASSERT_EQ(KxOaGetStreamTypeOf(Model::s_type), 32);
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        EXPECT_EQ(archive.ReadPartition(), nullptr);  // a blob still is no partition
    }
    auto* model = new Model;
    model->bytes = {1, 2, 3};
    model->child = blob;
    // A second reference to the blob, for the model's destructor; the test keeps its own from the
    // start.
    blob->AddRef();
    model->AddRef();
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        EXPECT_TRUE(archive.WritePartition(model));
        EXPECT_EQ(archive.GetSceneContext().partition, model);
        // Object numbers live as long as the write stream's object table: until the end.
        EXPECT_EQ(archive.GetObjectNumber(model), 0);
        // Inside an open write, WritePartition joins the transfer and leaves it open, so the
        // numbers can still be asked for until EndWrite. On its own it has already ended the
        // write, which is why the number above is 0.
        ASSERT_TRUE(archive.BeginWrite(0));
        EXPECT_TRUE(archive.WritePartition(model));
        EXPECT_EQ(archive.GetObjectNumber(model), 100);
        EXPECT_EQ(archive.GetObjectNumber(blob), 101);
        EXPECT_TRUE(archive.EndWrite());
    }
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        // The sink held a blob's archive before. The model comes out first, so a new write starts
        // over and does not append.
        KxOaSceneBase* read = archive.ReadPartition();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetType(), Model::s_type);
        EXPECT_EQ(read->GetRefCount(), 0u);
        EXPECT_EQ(static_cast<Model*>(read)->bytes, model->bytes);
        ASSERT_NE(static_cast<Model*>(read)->child, nullptr);
        EXPECT_EQ(static_cast<Blob*>(static_cast<Model*>(read)->child)->bytes, blob->bytes);
        // A read leaves the context's partition unset, unlike the write above.
        EXPECT_EQ(archive.GetSceneContext().partition, nullptr);
        KxOaBase::DropFloating(read);
    }
    KxOaBase::Release(model);
    // TearDown unregisters only Blob, so Model has to go here, after its last instance is
    // released.
    KxOaUnregisterClass(&Model::s_type);
    KxOaBase::Release(blob);
}

TEST_F(KxOaArchiveTest, TransfersRefuseTheOtherDirection) {
    auto* blob = MakeBlob(4, 1);
    blob->AddRef();
    KxUStreamBuffer sink;
    WriteOne(&sink, blob, true, 0);
    // A copy of the whole archive, to show that neither the refused write nor the unfinished read
    // changes the sink.
    const std::vector<uint8_t> before(sink.GetData(), sink.GetData() + sink.GetLength());
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        ASSERT_TRUE(archive.BeginRead(0));
        EXPECT_FALSE(archive.WritePartition(blob));
        // The state is 1 during a read, 2 during a write and 0 between transfers. A refused call
        // leaves the open transfer as it was.
        EXPECT_EQ(archive.GetState(), 1);
        // Left open: the archive ends the read itself.
    }
    EXPECT_EQ(std::vector<uint8_t>(sink.GetData(), sink.GetData() + sink.GetLength()), before);
    KxUStreamBuffer other;
    {
        KxOaArchive archive(&other, nullptr, nullptr);
        ASSERT_TRUE(archive.BeginWrite(0));
        EXPECT_EQ(archive.ReadPartition(), nullptr);
        EXPECT_EQ(archive.GetState(), 2);
        // The refused read must leave the stream usable, so this object still goes into the open
        // write.
        ASSERT_TRUE(KxOaWriteObject(&archive.GetWriteStream(), blob));
    }
    // The write left open was ended whole.
    KxOaArchive archive(&other, nullptr, nullptr);
    ASSERT_TRUE(archive.BeginRead(0));
    KxOaBase* read = KxOaReadObject(&archive.GetReadStream());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<Blob*>(read)->bytes, blob->bytes);
    EXPECT_TRUE(archive.EndRead(1));
    KxOaBase::DropFloating(read);
    KxOaBase::Release(blob);
}

// A progress stage is put in place only when there is a callback. A compressed write has it in
// place of the first filter, a plain write in place of the sink, and a read in place of the sink
// either way. The end puts back what was there.
TEST_F(KxOaArchiveTest, StagesStandInTheChainOnlyWhileATransferRuns) {
    KxUStreamBuffer sink;
    Recorder recorder;
    for (const bool callback : {false, true}) {
        SCOPED_TRACE(callback);
        for (const bool compressed : {true, false}) {
            SCOPED_TRACE(compressed);
            KxOaArchive archive(&sink, callback ? Record : nullptr, &recorder);
            archive.SetCompressed(compressed);
            KxUWriteStream& writer = archive.GetWriteStream();
            // Taken before BeginWrite, so that the filter can be told from the stage that stands
            // in for it.
            KxUStreamFilter* zlib = compressed ? writer.filters[0] : nullptr;
            ASSERT_TRUE(archive.BeginWrite(0));
            if (!callback) {
                EXPECT_EQ(writer.GetSink(), &sink);
                EXPECT_EQ(compressed ? writer.filters[0] : nullptr, zlib);
            } else if (compressed) {
                EXPECT_EQ(writer.GetSink(), &sink);
                ASSERT_NE(writer.filters[0], zlib);
                // The stage gives the id of the filter it replaces, so the header still names the
                // compression.
                EXPECT_STREQ(writer.filters[0]->GetId(), "kxz");
            } else {
                EXPECT_NE(writer.GetSink(), &sink);
            }
            writer.WriteInt32Value(5);
            ASSERT_TRUE(archive.EndWrite());
            EXPECT_EQ(writer.GetSink(), &sink);
            EXPECT_EQ(compressed ? writer.filters[0] : nullptr, zlib);
            EXPECT_EQ(HeaderLine(sink), compressed ? "bdru vq:449 kxz" : "bdru vq:449");

            KxUReadStream& reader = archive.GetReadStream();
            ASSERT_TRUE(archive.BeginRead(0));
            EXPECT_EQ(reader.GetSink() == &sink, !callback);
            EXPECT_EQ(reader.ReadInt32(), 5);
            EXPECT_TRUE(archive.EndRead(1));
            EXPECT_EQ(reader.GetSink(), &sink);
        }
    }
    EXPECT_FALSE(recorder.values.empty());
}

// Steps straight on the stage: with no header and nothing written by the stream, every step is
// one the test makes.
TEST_F(KxOaArchiveTest, ProgressCountsBytesOrSteps) {
    // With a total, each report is the bytes so far over that total. Without one, each commit adds
    // 0.01, and the value stops at 95.
    for (const uint32_t total : {1000u, 0u}) {
        SCOPED_TRACE(total);
        Recorder recorder;
        KxUStreamBuffer sink;
        KxOaArchive archive(&sink, Record, &recorder);
        archive.SetCompressed(false);
        // Without a header the sink receives just the committed bytes, and the length check at the
        // end can be exact.
        archive.SetOpenFlag(0);
        ASSERT_TRUE(archive.BeginWrite(total));
        // With compression off the stage takes the place of the sink, so the stream hands it out
        // here.
        KxUStreamSink* stage = archive.GetWriteStream().GetSink();
        ASSERT_NE(stage, &sink);
        // 4 commits of 250 bytes reach the total of 1000. 9600 commits go 100 past the 9500 at
        // which the step count meets its limit.
        const int32_t steps = total ? 4 : 9600;
        const int32_t size = total ? 250 : 1;
        for (int32_t i = 0; i < steps; ++i) {
            uint8_t* window = nullptr;
            int32_t room = 0;
            ASSERT_TRUE(stage->GetWriteBuffer(&window, &room));
            ASSERT_GE(room, size);
            std::memset(window, 0x33, size_t(size));
            ASSERT_TRUE(stage->Commit(size));
        }
        EXPECT_TRUE(archive.EndWrite());
        // Two reports come on top of the steps: 0.0 from the begin and 1.0 from the end.
        ASSERT_EQ(recorder.values.size(), size_t(steps + 2));
        EXPECT_EQ(recorder.values.front(), 0.0);
        EXPECT_EQ(recorder.values.back(), 1.0);
        if (total) {
            EXPECT_EQ(recorder.values, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0, 1.0}));
        } else {
            EXPECT_DOUBLE_EQ(recorder.values[1], 0.01);
            EXPECT_DOUBLE_EQ(recorder.values[250], 2.5);
            EXPECT_DOUBLE_EQ(recorder.values[9499], 94.99);
            EXPECT_EQ(recorder.values[9500], 95.0);
            EXPECT_EQ(recorder.values[9600], 95.0);
        }
        EXPECT_EQ(sink.GetLength(), size_t(steps * size));
        EXPECT_EQ(archive.IsCancelled(), 0);
    }
}

TEST_F(KxOaArchiveTest, ProgressFollowsTheBytesRead) {
    auto* blob = MakeBlob(200000, 5);
    blob->AddRef();
    KxUStreamBuffer sink;
    WriteOne(&sink, blob, true, 0);
    Recorder recorder;
    KxOaArchive archive(&sink, Record, &recorder);
    // The total is the compressed length, since the stage on a read counts what is taken from the
    // sink, not what is unpacked.
    ASSERT_TRUE(archive.BeginRead(uint32_t(sink.GetLength())));
    KxOaBase* read = KxOaReadObject(&archive.GetReadStream());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(archive.EndRead(1));
    // Beyond the begin and end reports there must be at least one from the stage, which the checks
    // on the last but one value rely on.
    ASSERT_GE(recorder.values.size(), 3u);
    EXPECT_EQ(recorder.values.front(), 0.0);
    EXPECT_EQ(recorder.values.back(), 1.0);
    // Compares neighbours among the stage's own reports; the first and last values come from the
    // begin and the end and are left out.
    for (size_t i = 2; i + 1 < recorder.values.size(); ++i)
        EXPECT_LE(recorder.values[i - 1], recorder.values[i]);
    EXPECT_GT(recorder.values[recorder.values.size() - 2], 0.0);
    EXPECT_LE(recorder.values[recorder.values.size() - 2], 1.0);
    KxOaBase::DropFloating(read);
    KxOaBase::Release(blob);
}

TEST_F(KxOaArchiveTest, CallbacksCancel) {
    auto* blob = MakeBlob(300000, 5);
    blob->AddRef();
    KxUStreamBuffer sink;
    WriteOne(&sink, blob, true, 0);
    {
        Recorder recorder;
        // Index 0 is the report made by the begin itself, so the read is refused before it starts.
        // The flag outlives EndRead.
        recorder.refuseAt = 0;
        KxOaArchive archive(&sink, Record, &recorder);
        EXPECT_FALSE(archive.BeginRead(0));
        EXPECT_EQ(archive.IsCancelled(), 1);
        EXPECT_FALSE(archive.EndRead(1));
        EXPECT_EQ(archive.IsCancelled(), 1);
        recorder.refuseAt = -1;  // the next begin clears the flag
        ASSERT_TRUE(archive.BeginRead(0));
        EXPECT_EQ(archive.IsCancelled(), 0);
        EXPECT_TRUE(archive.EndRead(0));
    }
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        Recorder recorder;
        // Index 0 belongs to the begin, so index 2 falls among the stage's reports, in the middle
        // of the transfer. The blob must be large enough to cause that many.
        recorder.refuseAt = 2;
        KxUStreamBuffer target;
        KxOaArchive archive(&target, Record, &recorder);
        archive.SetCompressed(compressed);
        EXPECT_FALSE(archive.WritePartition(blob));
        EXPECT_EQ(archive.IsCancelled(), 1);
        // The refusal reaches the stream as an error, and this is what makes the object write
        // stop.
        EXPECT_NE(archive.GetWriteStream().error, 0);
        EXPECT_EQ(archive.GetState(), 0);
    }
    {
        Recorder recorder;
        recorder.refuseAt = 2;
        KxOaArchive archive(&sink, Record, &recorder);
        ASSERT_TRUE(archive.BeginRead(0));
        // Here the refusal comes while the object is being read, so no object is handed out.
        EXPECT_EQ(KxOaReadObject(&archive.GetReadStream()), nullptr);
        EXPECT_NE(archive.GetReadStream().error, 0);
        EXPECT_FALSE(archive.EndRead(1));
        EXPECT_EQ(archive.IsCancelled(), 1);
    }
    KxOaBase::Release(blob);
}

TEST_F(KxOaArchiveTest, ProgressOutsideAStage) {
    Recorder recorder;
    KxOaArchive archive(nullptr, Record, &recorder);
    EXPECT_TRUE(archive.BeginProgress(nullptr, nullptr));
    EXPECT_TRUE(archive.EndProgress(nullptr, nullptr));
    EXPECT_EQ(recorder.values, (std::vector<double>{0.0, 1.0}));
    // Two values are already recorded, so the next call has index 2 and is the one refused.
    recorder.refuseAt = 2;
    EXPECT_FALSE(archive.BeginProgress(nullptr, nullptr));
    EXPECT_EQ(archive.IsCancelled(), 1);
    // Without a callback there is nobody to refuse, and both calls succeed.
    KxOaArchive silent(nullptr, nullptr, nullptr);
    EXPECT_TRUE(silent.BeginProgress(nullptr, nullptr));
    EXPECT_TRUE(silent.EndProgress(nullptr, nullptr));
}

// Without a header the read takes the scene format at the write version.
TEST_F(KxOaArchiveTest, StreamsWithoutAHeader) {
    auto* blob = MakeBlob(8, 4);
    blob->SetUserName(u"Old");
    blob->AddRef();
    KxUStreamBuffer sink;
    // One archive does both transfers: the stream does not carry its version, so the read depends
    // on the settings made for the write.
    KxOaArchive archive(&sink, nullptr, nullptr);
    archive.SetOpenFlag(0);
    archive.SetCompressed(false);
    ASSERT_TRUE(archive.SetWriteVersion(21));
    ASSERT_TRUE(archive.BeginWrite(0));
    ASSERT_TRUE(KxOaWriteObject(&archive.GetWriteStream(), blob));
    ASSERT_TRUE(archive.EndWrite());
    EXPECT_NE(HeaderLine(sink).substr(0, 4), "bdru");
    ASSERT_TRUE(archive.BeginRead(0));
    EXPECT_EQ(archive.GetReadStream().dataVersion, 21);
    auto* read = static_cast<Blob*>(KxOaReadObject(&archive.GetReadStream()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->bytes, blob->bytes);
    // Version 21 is below 22, so the user name was not stored.
    EXPECT_EQ(read->UserName().GetLength(), 0);
    EXPECT_TRUE(archive.EndRead(1));
    KxOaBase::DropFloating(read);
    KxOaBase::Release(blob);
}

TEST_F(KxOaArchiveTest, SettingsReachBothStreamsAndTheContext) {
    KxUStreamBuffer sink;
    KxUStreamBuffer other;
    KxOaArchive archive(&sink, nullptr, nullptr);
    archive.SetSecondStreamSetting(1);
    archive.SetDoubleReals(0);
    archive.SetContextFlag(1);
    // Changed before the first transfer, so the original sink stays empty to the end.
    archive.SetSink(&other);
    EXPECT_EQ(archive.GetWriteStream().typed, 1);
    EXPECT_EQ(archive.GetReadStream().typed, 1);
    EXPECT_EQ(archive.GetWriteStream().doubles, 0);
    EXPECT_EQ(archive.GetReadStream().doubles, 0);
    EXPECT_EQ(archive.GetSceneContext().splitProperties, 1);
    EXPECT_EQ(archive.GetGraphicsContext().paging, 1);
    EXPECT_EQ(KxOglDB::Get(archive.GetWriteStream()), &archive.GetGraphicsContext());
    EXPECT_EQ(KxOglDB::Get(archive.GetReadStream()), &archive.GetGraphicsContext());
    EXPECT_EQ(archive.GetWriteStream().GetSink(), &other);
    EXPECT_EQ(archive.GetReadStream().GetSink(), &other);
    EXPECT_EQ(KxOaStreamContext::Get(archive.GetWriteStream()), &archive.GetSceneContext());
    EXPECT_EQ(KxOaStreamContext::Get(archive.GetReadStream()), &archive.GetSceneContext());
    ASSERT_TRUE(archive.BeginWrite(0));
    archive.GetWriteStream().WriteReal(0.1);
    ASSERT_TRUE(archive.EndWrite());
    // With typed at 1 and doubles at 0 the header opens with "bsdu", not the default "bdru".
    EXPECT_EQ(HeaderLine(other), "bsdu vq:449 kxz");
    ASSERT_TRUE(archive.BeginRead(0));
    // With doubles off the value goes through a float, so it comes back as about 0.1000000015, not
    // as 0.1.
    EXPECT_EQ(archive.GetReadStream().ReadReal(), double(0.1f));
    EXPECT_TRUE(archive.EndRead(1));
    EXPECT_EQ(sink.GetLength(), 0u);
}

TEST_F(KxOaArchiveTest, DamagedArchivesFailCleanly) {
    auto* blob = MakeBlob(5000, 5);
    blob->AddRef();
    KxUStreamBuffer whole;
    WriteOne(&whole, blob, true, 0);
    const std::vector<uint8_t> bytes(whole.GetData(), whole.GetData() + whole.GetLength());
    // The header line takes 16 bytes with its newline. Length 5 cuts into it, 17 leaves one byte
    // after it, and the last two cut the compressed data.
    for (size_t length : {size_t(0), size_t(5), size_t(17), bytes.size() / 2, bytes.size() - 3}) {
        SCOPED_TRACE(length);
        KxUStreamBuffer sink;
        sink.SetBuffer(bytes.data(), length, 1);
        KxOaArchive archive(&sink, nullptr, nullptr);
        EXPECT_EQ(archive.ReadPartition(), nullptr);
        EXPECT_EQ(archive.GetState(), 0);
    }
    std::vector<uint8_t> flipped = bytes;
    // An exclusive or with a nonzero value is certain to change the byte.
    flipped[flipped.size() / 2] ^= 0x5A;
    KxUStreamBuffer sink;
    sink.SetBuffer(flipped.data(), flipped.size(), 1);
    KxOaArchive archive(&sink, nullptr, nullptr);
    ASSERT_TRUE(archive.BeginRead(0));
    // Damage inside the compressed data may only show at the check at its end.
    KxOaBase::DropFloating(KxOaReadObject(&archive.GetReadStream()));
    EXPECT_FALSE(archive.EndRead(1));
    EXPECT_NE(archive.GetReadStream().error, 0);
    KxOaBase::Release(blob);
}

// Uses no fixture, because SetUp would already have started the base. The first check also needs
// each earlier test to have matched its initialise and terminate calls.
TEST(KxOaArchiveComponent, StartsTheSceneBase) {
    ASSERT_EQ(KxOaBase::IsInitialised(), 0);
    KxOaArchive::Initialise();
    EXPECT_EQ(KxOaArchive::IsInitialised(), 1);
    EXPECT_EQ(KxOaBase::IsInitialised(), 1);
    EXPECT_NE(KxOaGetStreamFormat(), nullptr);
    KxOaArchive::Terminate();
    EXPECT_EQ(KxOaArchive::IsInitialised(), 0);
    EXPECT_EQ(KxOaBase::IsInitialised(), 0);
}

}  // namespace

}  // namespace archive_test
