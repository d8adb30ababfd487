/*
 * Checks how pointers to objects travel through a stream. The first time the writer meets an
 * object it stores a definition with a number from 100 up, and later meetings store only that
 * number; the reader turns both back into the same pointers. Tests write nodes into a memory
 * buffer, or lay out raw words by hand, and read them with a second stream over that buffer.
 * Creating, reading and writing go through function pointers in the schema's classes, so tests
 * swap these to provoke errors. Further tests cover copying of typed data, classes the reader's
 * schema lacks, and class tables that must be refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "storage/object_stream.h"
#include "storage/object_stream_testing.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"

namespace object_stream_refs_test {

namespace {

using namespace stream_test;

// gtest calls SetUp before and TearDown after each test body, so no test depends on library state
// that another one left behind.
class ObjectReferences : public ::testing::Test {
protected:
    void SetUp() override { KxUStream::Init(); }
    void TearDown() override { KxUStream::Term(); }
};

// Copies the bytes into 32-bit words in the machine's own byte order; memcpy avoids reading a byte
// array through a uint32_t pointer. A tail shorter than 4 bytes is dropped, so 10 bytes give 2
// words.
std::vector<uint32_t> Words(const Bytes& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

bool FailRead(KxUReadStream*, int32_t, void*) {
    return false;
}

void* CreateNothing(KxUReadStream*, int32_t, int32_t, int32_t*) {
    return nullptr;
}

TEST_F(ObjectReferences, DefThenUseAndAgainAfterForgetting) {
    KxUStreamSchema schema("nodes", 0);
    ASSERT_TRUE(schema.Resize(1));
    SetP(schema.GetClass(0));
    Node node{42};
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    writer.SetSchema(&schema);
    ASSERT_TRUE(writer.Begin(false, false));
    // The first call defines the node: number 100, class 0, then the body, 42 and 0 for the null
    // child. The second finds the node known and writes only 1 and 100.
    EXPECT_EQ(writer.WriteObjectRef(&node, 0, nullptr), 100);
    EXPECT_EQ(writer.WriteObjectRef(&node, 0, nullptr), 100);
    EXPECT_EQ(writer.FindObject(&node), 100);
    EXPECT_TRUE(writer.ForgetObject(&node));
    EXPECT_FALSE(writer.ForgetObject(&node));
    EXPECT_EQ(writer.FindObject(&node), 0);
    // Forgetting removes the pointer but does not free its number, so the same node is defined
    // afresh as 101 with its whole body.
    EXPECT_EQ(writer.WriteObjectRef(&node, 0, nullptr), 101);
    EXPECT_EQ(writer.WriteObjectRef(nullptr, 0, nullptr), 0);
    ASSERT_TRUE(writer.End());
    // 100 0 42 0 is the definition, 1 100 the use, 101 0 42 0 the second definition and 0 the null
    // reference. That makes 11 words or 44 bytes, and the last 0 pads them to 48, a multiple of 8.
    const std::vector<uint32_t> expected = {100, 0, 42, 0, 1, 100, 101, 0, 42, 0, 0, 0};
    EXPECT_EQ(Words(Contents(sink)), expected);
}

// Whether, inside a body, the object itself and its child are still being read.
std::vector<bool> g_refs_seen_open;

// Records the open state after ReadP has returned, so an inner object adds its two entries before
// the outer one. The stream closes an object only when this function has returned, which is why
// the object itself still counts as open here.
bool ReadSeeingOpen(KxUReadStream* stream, int32_t classIndex, void* object) {
    const bool read = ReadP(stream, classIndex, object);
    const Node* node = static_cast<const Node*>(object);
    g_refs_seen_open.push_back(stream->IsBeingRead(node));
    g_refs_seen_open.push_back(node->child && stream->IsBeingRead(node->child));
    return read;
}

TEST_F(ObjectReferences, ADefinitionIsBeingReadUntilItsBodyEnds) {
    KxUStreamSchema schema("nodes", 0);
    ASSERT_TRUE(schema.Resize(1));
    SetP(schema.GetClass(0));
    schema.GetClass(0)->read = ReadSeeingOpen;
    // root -> leaf -> root: the leaf's body names the root, whose body is still open.
    Node root{1};
    Node leaf{2, &root};
    root.child = &leaf;
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    writer.SetSchema(&schema);
    ASSERT_TRUE(writer.Begin(true, true));
    writer.WriteObjectRef(&root, 0, nullptr);
    ASSERT_TRUE(writer.End());

    // A deque keeps the addresses of its elements when it grows at the end, so nodes in the pool
    // can point to each other. It is declared before the reader and therefore outlives it.
    std::deque<Node> pool;
    KxUReadStream reader(&sink);
    reader.knownSchemas.PushBack(&schema);
    reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
    ASSERT_TRUE(reader.Begin(true, true));
    // The list is global because the read callback has a fixed signature, so it is emptied here,
    // just before the read that fills it.
    g_refs_seen_open.clear();
    Node* first = static_cast<Node*>(reader.ReadObjectRef(nullptr, nullptr));
    ASSERT_NE(first, nullptr);
    // The leaf: itself and the root open; then the root: itself open, the finished leaf not.
    EXPECT_EQ(g_refs_seen_open, (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(reader.IsBeingRead(first));
    EXPECT_FALSE(reader.IsBeingRead(first->child));
    EXPECT_TRUE(reader.End(true)) << reader.error;
}

TEST_F(ObjectReferences, NullObjectAndTheSamePointerReadBack) {
    KxUStreamSchema schema("nodes", 0);
    ASSERT_TRUE(schema.Resize(1));
    SetP(schema.GetClass(0));
    Node leaf{5};
    Node root{9, &leaf};
    // The reader is not told which form it gets: with a header, Begin takes typed from the data,
    // so the same checks serve both rounds.
    for (const int32_t typed : {0, 1}) {
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        writer.SetSchema(&schema);
        writer.typed = typed;
        ASSERT_TRUE(writer.Begin(true, true));
        writer.WriteObjectRef(nullptr, 0, nullptr);
        // Writing root defines root as 100 and, from inside its body, leaf as 101. The next two
        // calls are then uses of 100 and 101, not new definitions.
        writer.WriteObjectRef(&root, 0, nullptr);
        writer.WriteObjectRef(&root, 0, nullptr);
        writer.WriteObjectRef(&leaf, 0, nullptr);
        ASSERT_TRUE(writer.End());

        std::deque<Node> pool;
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(&schema);
        reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
        ASSERT_TRUE(reader.Begin(true, true));
        int32_t classIndex = 7;
        EXPECT_EQ(reader.ReadObjectRef(&classIndex, nullptr), nullptr);
        EXPECT_EQ(classIndex, -1);
        Node* first = static_cast<Node*>(reader.ReadObjectRef(&classIndex, nullptr));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(classIndex, 0);
        EXPECT_EQ(first->value, 9);
        ASSERT_NE(first->child, nullptr);
        EXPECT_EQ(first->child->value, 5);
        EXPECT_EQ(reader.ReadObjectOfType(0), first);
        EXPECT_EQ(reader.ReadObjectRef(nullptr, nullptr), first->child);
        EXPECT_EQ(reader.ObjectByNumber(100), first);
        EXPECT_EQ(reader.ObjectByNumber(101), first->child);
        EXPECT_EQ(reader.ObjectByNumber(102), nullptr);
        classIndex = 7;
        EXPECT_EQ(reader.ObjectByNumber(101, &classIndex), first->child);
        EXPECT_EQ(classIndex, 0);
        EXPECT_EQ(reader.ObjectByNumber(102, &classIndex), nullptr);
        EXPECT_EQ(classIndex, -1);
        EXPECT_TRUE(reader.End(true)) << reader.error;
        EXPECT_EQ(first->finished, 1);
        EXPECT_EQ(first->child->finished, 1);
    }
}

TEST_F(ObjectReferences, UnknownNumbersAndClassesGiveNullWithoutError) {
    KxUStreamSchema schema("nodes", 0);
    ASSERT_TRUE(schema.Resize(1));
    SetP(schema.GetClass(0));
    // Three references: a use of 99, a use of 150, and a definition of 100 with class 5. No object
    // has the first two numbers and the schema has just class 0, so each gives null while the
    // stream stays free of error.
    const uint32_t words[] = {1, 99, 1, 150, 100, 5, 0};
    KxUStreamBuffer sink;
    sink.SetBuffer(words, sizeof words, 1);
    std::deque<Node> pool;
    KxUReadStream reader(&sink);
    reader.SetSchema(&schema);
    reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
    ASSERT_TRUE(reader.Begin(false, false));
    EXPECT_EQ(reader.ReadObjectRef(nullptr, nullptr), nullptr);
    EXPECT_EQ(reader.ReadObjectRef(nullptr, nullptr), nullptr);
    EXPECT_EQ(reader.ReadObjectRef(nullptr, nullptr), nullptr);  // class 5 is not in the map
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
}

struct ReadCase {
    KxUStreamCreateFunction create;
    KxUStreamReadFunction read;
    int32_t classIndex;  // expected by ReadObjectOfType
    int32_t error;
};

TEST_F(ObjectReferences, ClassFunctionsThatFailStopTheStream) {
    // In order: create returns null (21), read returns false (22), there is no create function at
    // all (2), and an intact object of class 0 is met where class 1 is asked for (24).
    for (const ReadCase& c : {ReadCase{CreateNothing, ReadP, 0, 21}, ReadCase{CreateNode, FailRead, 0, 22},
                              ReadCase{nullptr, ReadP, 0, 2}, ReadCase{CreateNode, ReadP, 1, 24}}) {
        KxUStreamSchema schema("nodes", 0);
        ASSERT_TRUE(schema.Resize(2));
        SetP(schema.GetClass(0));
        SetP(schema.GetClass(1));
        Node node{1};
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        writer.SetSchema(&schema);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.WriteObjectRef(&node, 0, nullptr);
        ASSERT_TRUE(writer.End());

        // The functions are swapped only after End, so the data itself is good and the error comes
        // from the reading side alone.
        schema.GetClass(0)->create = c.create;
        schema.GetClass(0)->read = c.read;
        std::deque<Node> pool;
        KxUReadStream reader(&sink);
        reader.SetSchema(&schema);
        reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
        ASSERT_TRUE(reader.Begin(false, false));
        EXPECT_EQ(reader.ReadObjectOfType(c.classIndex), nullptr);
        EXPECT_EQ(reader.error, c.error);
        reader.End(false);
    }
}

TEST_F(ObjectReferences, ReferencesNeedASchemaAndAWriteFunction) {
    Node node;
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    ASSERT_TRUE(writer.Begin(false, false));
    EXPECT_EQ(writer.WriteObjectRef(&node, 0, nullptr), 0);
    EXPECT_EQ(writer.error, 1);
    writer.End();

    KxUStreamSchema schema("nodes", 0);
    ASSERT_TRUE(schema.Resize(1));
    writer.SetSchema(&schema);
    ASSERT_TRUE(writer.Begin(false, false));
    EXPECT_EQ(writer.WriteObjectRef(&node, 0, nullptr), 0);
    EXPECT_EQ(writer.error, 2);
    writer.End();

    // A definition made by hand: number 100, class 0. The reader has no schema to look the class
    // up in, hence the same code 1 as on the writing side.
    const uint32_t words[] = {100, 0};
    KxUStreamBuffer source;
    source.SetBuffer(words, sizeof words, 1);
    KxUReadStream reader(&source);
    ASSERT_TRUE(reader.Begin(false, false));
    EXPECT_EQ(reader.ReadObjectRef(nullptr, nullptr), nullptr);
    EXPECT_EQ(reader.error, 1);
    reader.End(false);
}

// Every code a typed stream holds, written once.
void WriteEveryCode(KxUWriteStream& w) {
    const uint8_t bytes[3] = {1, 2, 3};
    const int16_t shorts[2] = {-4, 5};
    const uint16_t ushorts[2] = {6, 65535};
    const int32_t ints[4] = {-1, 2, -3, 4};
    const uint32_t uints[1] = {0xDEADBEEF};
    const float floats[2] = {0.5f, -1.25f};
    const double doubles[2] = {0.1, 1e300};
    const uint64_t longs[2] = {1, 0xFFFFFFFFFFFFFFFFull};
    w.WriteUInt8(200);
    w.WriteInt16(-300);
    w.WriteUInt16(60000);
    w.WriteInt32Value(-70000);
    w.WriteUInt32(0x80000001u);
    w.WriteFloat(3.5f);
    w.WriteDoubleValue(0.1);
    w.WriteReal(0.1);
    w.WriteBoolWord(2);
    w.WriteKind11Word(11);
    w.WriteKind12Word(12);
    w.WriteString("text");
    w.WriteString(nullptr);
    w.WriteBytes(bytes, 3);
    w.WriteInt16Array(shorts, 2);
    w.WriteUInt16Array(ushorts, 2);
    w.WriteInt32Array(ints, 4);
    w.WriteInt32Array(ints, 0);
    w.WriteUInt32Array(uints, 1);
    w.WriteFloatArray(floats, 2);
    w.WriteDoubleArray(doubles, 2);
    w.WriteRealArray(doubles, 2);
    w.WriteUInt64(0x0123456789ABCDEFull);
    w.WriteUInt64Array(longs, 2);
}

TEST_F(ObjectReferences, TypedCopyCarriesEveryCode) {
    KxUStreamBuffer original;
    KxUWriteStream writer(&original);
    writer.typed = 1;
    ASSERT_TRUE(writer.Begin(false, false));
    WriteEveryCode(writer);
    ASSERT_TRUE(writer.End());

    // The copy is read back as the typed readers see it, reals at the target's precision.
    KxUStreamBuffer copied;
    KxUWriteStream target(&copied);
    target.typed = 1;
    // With doubles at 0 the target stores reals as floats, while values written as doubles keep
    // full width. So WriteReal(0.1) comes back as double(0.1f) but WriteDoubleValue(0.1) as 0.1.
    target.doubles = 0;
    ASSERT_TRUE(target.Begin(false, false));
    KxUReadStream source(&original);
    source.typed = 1;
    ASSERT_TRUE(source.Begin(false, false));
    source.CopyTyped(&target, false);
    EXPECT_TRUE(source.End(false));
    ASSERT_TRUE(target.End());

    KxUReadStream r(&copied);
    // No header was written, so the reader has to be given typed and doubles by hand, with the
    // target's values.
    r.typed = 1;
    r.doubles = 0;
    ASSERT_TRUE(r.Begin(false, false));
    EXPECT_EQ(r.ReadUInt8(), 200);
    EXPECT_EQ(r.ReadInt16(), -300);
    EXPECT_EQ(r.ReadUInt16(), 60000);
    EXPECT_EQ(r.ReadInt32(), -70000);
    EXPECT_EQ(r.ReadUInt32(), 0x80000001u);
    EXPECT_EQ(r.ReadFloat(), 3.5f);
    EXPECT_EQ(r.ReadDoubleValue(), 0.1);
    EXPECT_EQ(r.ReadReal(), double(0.1f));
    EXPECT_EQ(r.ReadBoolWord(), 2u);
    EXPECT_EQ(r.ReadKind11Word(), 11u);
    EXPECT_EQ(r.ReadKind12Word(), 12u);
    KxUString8 text;
    r.ReadString(text);
    EXPECT_STREQ(text.GetData(), "text");
    r.ReadString(text);
    EXPECT_EQ(text.GetData(), nullptr);
    uint8_t bytes[3] = {};
    r.ReadBytes(bytes, 3);
    EXPECT_EQ(bytes[2], 3);
    int16_t shorts[2] = {};
    r.ReadInt16Array(shorts, 2);
    EXPECT_EQ(shorts[0], -4);
    uint16_t ushorts[2] = {};
    r.ReadUInt16Array(ushorts, 2);
    EXPECT_EQ(ushorts[1], 65535);
    int32_t ints[4] = {};
    r.ReadInt32Array(ints, 4);
    EXPECT_EQ(ints[2], -3);
    r.ReadInt32Array(ints, 0);
    uint32_t uints[1] = {};
    r.ReadUInt32Array(uints, 1);
    EXPECT_EQ(uints[0], 0xDEADBEEF);
    float floats[2] = {};
    r.ReadFloatArray(floats, 2);
    EXPECT_EQ(floats[1], -1.25f);
    EXPECT_TRUE(r.End(false));
    EXPECT_EQ(r.error, 0);

    // Byte for byte, a copy at the same precision is the original.
    KxUStreamBuffer same;
    KxUWriteStream again(&same);
    again.typed = 1;
    ASSERT_TRUE(again.Begin(false, false));
    KxUReadStream source2(&original);
    source2.typed = 1;
    ASSERT_TRUE(source2.Begin(false, false));
    source2.CopyTyped(&again, false);
    source2.End(false);
    ASSERT_TRUE(again.End());
    EXPECT_EQ(Contents(same), Contents(original));
}

TEST_F(ObjectReferences, TypedCopyOfBadData) {
    struct Case {
        std::vector<int32_t> words;
        int32_t error;
        size_t copiedWords;  // of the target, before its end marker and padding
    };
    // 18 means that the data ran out, 16 a count that cannot be, 25 a definition whose number is
    // not the next one: the first must be 100, so 101 is refused. Of {5, 9, 26, 5, 10} just the
    // pair 5 9 is copied.
    const std::vector<Case> cases = {
        {{17, 1000000, 1, 2}, 18, 0},  // far more elements than the data holds
        {{17, -1}, 16, 0},
        {{5, 9, 26, 5, 10}, 0, 2},  // a code beyond 25 ends the copy
        {{22, 101, 0}, 25, 0},      // a definition out of sequence
        {{22, 100, 3, 5, 1, 23, 5, 2}, 0, 8},
    };
    for (const Case& c : cases) {
        KxUStreamBuffer source;
        source.SetBuffer(c.words.data(), c.words.size() * 4, 1);
        KxUStreamBuffer copied;
        KxUWriteStream target(&copied);
        target.typed = 1;
        ASSERT_TRUE(target.Begin(false, false));
        KxUReadStream reader(&source);
        reader.typed = 1;
        ASSERT_TRUE(reader.Begin(false, false));
        reader.CopyTyped(&target, false);
        EXPECT_EQ(reader.error, c.error) << c.words[0];
        reader.End(false);
        target.End();
        // After a copy without error the target's End puts the marker 1 right behind the copied
        // words, so its position shows how many there were. After an error the target's content is
        // left unchecked.
        if (c.error == 0) {
            const std::vector<uint32_t> words = Words(Contents(copied));
            ASSERT_GE(words.size(), c.copiedWords + 1);
            EXPECT_EQ(words[c.copiedWords], 1u) << c.words[0];
        }
    }
}

// The writer's schema declares D with parent P; a reader that knows only P keeps the rest.
class Remainders : public ObjectReferences {
protected:
    Remainders() : writerSchema("nodes", 1), readerSchema("nodes", 1) {}

    void SetUp() override {
        ObjectReferences::SetUp();
        ASSERT_TRUE(writerSchema.Resize(2));
        SetP(writerSchema.GetClass(0));
        SetD(writerSchema.GetClass(1));
        ASSERT_TRUE(readerSchema.Resize(1));
        SetP(readerSchema.GetClass(0));
    }

    KxUStreamSchema writerSchema;
    KxUStreamSchema readerSchema;
};

TEST_F(Remainders, WritingBackReproducesTheDeclaredClassesBytes) {
    Node child{3};
    Node derived{11, &child};
    Node plain{12};
    KxUStreamBuffer original;
    {
        KxUWriteStream writer(&original);
        writer.SetSchema(&writerSchema);
        ASSERT_TRUE(writer.Begin(true, true));
        // The returned numbers show the order of definition: derived is 100, its child takes 101
        // from inside the body, and plain gets 102.
        EXPECT_EQ(writer.WriteObjectRef(&derived, 1, nullptr), 100);
        EXPECT_EQ(writer.WriteObjectRef(&plain, 0, nullptr), 102);
        ASSERT_TRUE(writer.End());
    }

    std::deque<Node> pool;
    KxUReadStream reader(&original);
    reader.knownSchemas.PushBack(&readerSchema);
    reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
    ASSERT_TRUE(reader.Begin(true, true));
    // The reader leaves the schema it was given as it is and works with another that has the
    // declared class 1 as well. Alias 0 says that objects of class 1 are created as class 0.
    ASSERT_NE(reader.GetWorkingSchema(), &readerSchema);
    ASSERT_EQ(reader.GetWorkingSchema()->GetClassCount(), 2);
    EXPECT_EQ(reader.GetWorkingSchema()->GetClass(1)->alias, 0);
    EXPECT_EQ(readerSchema.GetClassCount(), 1);
    KxUStreamRemainder* remainder = nullptr;
    int32_t classIndex = -1;
    Node* read = static_cast<Node*>(reader.ReadObjectRef(&classIndex, &remainder));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(remainder, nullptr);
    // The extra reference keeps the remainder usable after reader.End, until the rewriting is
    // done; the Release at the end of the test gives it back.
    remainder->AddRef();
    EXPECT_EQ(classIndex, 0);
    EXPECT_EQ(remainder->classIndex, 1);
    EXPECT_EQ(read->value, 11);
    ASSERT_NE(read->child, nullptr);
    EXPECT_EQ(read->child->value, 3);
    Node* next = static_cast<Node*>(reader.ReadObjectRef(nullptr, nullptr));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->value, 12);
    EXPECT_EQ(reader.ObjectByNumber(102), next);
    ASSERT_TRUE(reader.End(true)) << reader.error;

    KxUStreamBuffer rewritten;
    KxUWriteStream writer(&rewritten);
    // The working schema is needed here, since readerSchema has no class 1 for the remainder to
    // name. The node goes out as class 0 with its remainder, and yet the bytes match a write as
    // class 1.
    writer.SetSchema(reader.GetWorkingSchema());
    ASSERT_TRUE(writer.Begin(true, true));
    writer.WriteObjectRef(read, 0, remainder);
    writer.WriteObjectRef(next, 0, nullptr);
    ASSERT_TRUE(writer.End()) << writer.error;
    EXPECT_EQ(Contents(rewritten), Contents(original));
    remainder->Release();
}

TEST_F(Remainders, DeclaredClassWithoutACreatableAncestor) {
    Node derived{11};
    KxUStreamBuffer original;
    KxUWriteStream writer(&original);
    writer.SetSchema(&writerSchema);
    ASSERT_TRUE(writer.Begin(true, true));
    writer.WriteObjectRef(&derived, 1, nullptr);
    ASSERT_TRUE(writer.End());

    // Class 1 now has no ancestor that can be created, which shows as alias -2. Begin still
    // succeeds: error 20 comes only when an object of that class is met.
    readerSchema.GetClass(0)->create = nullptr;
    std::deque<Node> pool;
    KxUReadStream reader(&original);
    reader.knownSchemas.PushBack(&readerSchema);
    reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
    ASSERT_TRUE(reader.Begin(true, true));
    EXPECT_EQ(reader.GetWorkingSchema()->GetClass(1)->alias, -2);
    EXPECT_EQ(reader.ReadObjectRef(nullptr, nullptr), nullptr);
    EXPECT_EQ(reader.error, 20);
    reader.End(false);
}

// One row of the class table in the data: index, name and parent index. An index of -1 ends the
// table.
struct Entry {
    int32_t index;
    const char* name;
    int32_t parent;
};

TEST_F(ObjectReferences, BadClassTablesAreRefused) {
    struct Case {
        std::vector<Entry> entries;
        int32_t error;
    };
    // 17 marks a row that is wrong in itself: its own parent, index 16385 or -2, an empty name, no
    // parent. 19 marks a clash with the classes known so far: index 1 or the name Q is taken, or
    // parent 2 does not exist. Row 3 with parent 2 passes once row 2 has come before it.
    const std::vector<Case> cases = {
        {{{1, "D", 1}}, 17},  {{{16385, "D", 0}}, 17}, {{{1, "", 0}}, 17},
        {{{1, "D", -1}}, 17}, {{{-2, "D", 0}}, 17},    {{{1, "D", 0}, {1, "E", 0}}, 19},
        {{{3, "D", 2}}, 19},  {{{2, "Q", 0}}, 19},     {{{2, "D", 0}, {3, "E", 2}}, 0},
        {{{1, "D", 0}}, 19},
    };
    for (const Case& c : cases) {
        // A schema built with 0 makes the writer emit no table of its own, so the rows below stand
        // where the reader, whose schema is built with 1, looks for one.
        KxUStreamSchema plainSchema("nodes", 0);
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        writer.SetSchema(&plainSchema);
        ASSERT_TRUE(writer.Begin(true, true));
        for (const Entry& e : c.entries) {
            writer.WriteInt32Value(e.index);
            writer.WriteString(e.name);
            writer.WriteInt32Value(e.parent);
        }
        writer.WriteInt32Value(-1);
        ASSERT_TRUE(writer.End());

        KxUStreamSchema schema("nodes", 1);
        ASSERT_TRUE(schema.Resize(2));
        SetP(schema.GetClass(0));
        schema.GetClass(1)->SetName("Q");
        schema.GetClass(1)->parent = -1;
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(&schema);
        reader.Begin(true, true);
        EXPECT_EQ(reader.error, c.error) << c.entries.size() << " " << c.entries[0].index;
        reader.End(false);
    }
}

}  // namespace

}  // namespace object_stream_refs_test
