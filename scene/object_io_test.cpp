/*
 * Exercises how scene objects pass through object streams: tests fill a KxUStreamBuffer, through
 * the writers or by hand, then read it back and check the result, the stream's error and often the
 * allocated bytes. Small item classes form a conversion chain whose converters change the value
 * and count their calls, so a value shows which steps ran. The fixture registers classes and
 * converters and owns one context for writing and one for reading. BeginWrite and BeginRead attach
 * these, and a test that wants objects unconverted detaches the context afterwards. Objects are
 * read without a reference, so tests take one, drop the object as floating, or clear the context.
 */
#include "scene/object_io.h"

#include <gtest/gtest.h>

#include "graphics/geometry/attribute_sets.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/base.h"
#include "scene/name_stream.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace object_io_test {

namespace {

// Raised by the converters Down and Up. SetUp zeroes both, and the table test zeroes the write
// counter again for each case.
int g_writeCalls = 0;
int g_readCalls = 0;

// A scene object with a value and an optional child; classes of it form a conversion chain
// A (current) -> B (before 300) -> C (before 200).
class ItemBase : public KxOaSceneBase {
public:
    // The child is counted by SetChild, so its reference is given back here. A chain of items is
    // freed from its head this way, which the tests that compare allocated bytes depend on.
    ~ItemBase() override {
        if (child) KxOaBase::Release(child);
    }
    void ClearFlags() override {}
    // The order is base data, value, child. Read takes them in the same order, and the tests that
    // write items by hand repeat it, so a change here has to be made in all of them.
    void Write(KxUWriteStream* stream) override {
        KxOaSceneBase::Write(stream);
        stream->WriteInt32Value(value);
        KxOaWriteObject(stream, child);
    }
    // Recursive through the child: a child defined in place is read in full inside this call. On
    // failure KxOaReadObject gives null, which SetChild accepts, and the error stays in the stream
    // for the outermost caller.
    void Read(KxUReadStream* stream) override {
        KxOaSceneBase::Read(stream);
        value = stream->ReadInt32();
        SetChild(KxOaReadObject(stream));
    }
    // Takes the new reference before giving up the old one, so that setting the child already held
    // cannot drop its last reference in between. Null just clears the child.
    void SetChild(KxOaBase* object) {
        if (object) object->AddRef();
        if (child) KxOaBase::Release(child);
        child = object;
    }

    int32_t value = 0;
    KxOaBase* child = nullptr;
};

// The number serves to make distinct classes with the same layout, each with its own s_type and
// factory, so that a converter visibly changes the type while the value carries over.
template <int N>
class Item : public ItemBase {
public:
    // Zero until KxOaRegisterClass is given its address. GetType reads it at each call, so an
    // object reports whatever the slot holds at that time.
    static int32_t s_type;
    static KxOaBase* Create() { return new Item; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(Item); }
};
template <int N>
int32_t Item<N>::s_type = 0;
using A = Item<0>;
using B = Item<1>;
using C = Item<2>;
using Unregistered = Item<3>;

// One step down the chain: makes a To with the source's value plus one. A value of 1 becomes 2
// after one step and 3 after two, so the stored value tells how many steps ran. The child is not
// carried over, and zero reports success.
template <typename From, typename To>
int32_t Down(KxUWriteStream*, KxOaBase* object, KxOaBase** substitute) {
    ++g_writeCalls;
    auto* made = new To;
    made->value = static_cast<ItemBase*>(object)->value + 1;
    *substitute = made;
    return 0;
}

// One step up the chain, multiplying by ten where Down adds one, so the two directions cannot be
// mistaken for each other: 4 becomes 40 after one step and 400 after two.
template <typename From, typename To>
int32_t Up(KxUReadStream*, KxOaBase* object, KxOaBase** substitute) {
    ++g_readCalls;
    auto* made = new To;
    made->value = static_cast<ItemBase*>(object)->value * 10;
    *substitute = made;
    return 0;
}

// Reports failure by a non-zero result and leaves the substitute untouched. The 2 is not what the
// stream reports: the writer's error is 23.
int32_t Fail(KxUWriteStream*, KxOaBase*, KxOaBase**) {
    return 2;
}

class KxOaObjectIoTest : public ::testing::Test {
protected:
    // Order matters: the base class is initialised first because its type is the parent of the
    // item classes, and the classes are registered before the converters because registration
    // fills the s_type values that the converters are keyed by.
    void SetUp() override {
        KxOaSceneBase::Initialise();
        KxOaName::Initialise();
        const int32_t scene = KxOaSceneBase::GetClassType();
        KxOaRegisterClass(&A::s_type, "TestItemA", scene, A::Create);
        KxOaRegisterClass(&B::s_type, "TestItemB", scene, B::Create);
        KxOaRegisterClass(&C::s_type, "TestItemC", scene, C::Create);
        // The version is an exclusive upper bound: this step runs for streams below 300 and the
        // next for streams below 200, so a stream at 250 takes the first step and one at 100 takes
        // both.
        KxOaAddWriteConverter(A::s_type, Down<A, B>, 300);
        KxOaAddWriteConverter(B::s_type, Down<B, C>, 200);
        KxOaAddReadConverter(C::s_type, Up<C, B>, 200);
        KxOaAddReadConverter(B::s_type, Up<B, A>, 300);
        g_writeCalls = g_readCalls = 0;
        m_write = new KxOaStreamContext;
        m_read = new KxOaStreamContext;
    }
    // Undoes SetUp in reverse: the contexts go while the classes they may hold objects of are
    // still registered, and the base class is terminated last. The tag is emptied here because, as
    // a member, it would otherwise keep its text until the fixture's destructor, after the
    // termination.
    void TearDown() override {
        delete m_read;
        delete m_write;
        m_tag.Assign(nullptr);
        KxOaUnregisterClass(&C::s_type);
        KxOaUnregisterClass(&B::s_type);
        KxOaUnregisterClass(&A::s_type);
        KxOaName::Terminate();
        KxOaSceneBase::Terminate();
    }

    // A write stream of the scene format at a version, with a header naming it.
    void BeginWrite(KxUWriteStream& writer, int32_t version) {
        // Format, version and name are set before Begin, which is asked here to write a header.
        // The name comes from m_tag, a fixture member, so its characters outlast this call; the
        // next BeginWrite overwrites them.
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = version;
        KxOaGetStreamFormatName(version, &m_tag);
        writer.schemaName = m_tag.GetData();
        KxOaStreamContext::Attach(writer, m_write);
        ASSERT_TRUE(writer.Begin(true, false));
    }
    void BeginRead(KxUReadStream& reader) {
        // The format has to be known before Begin reads the header that names it. Attaching m_read
        // makes old objects convert on reading; a test that wants them as stored attaches null
        // after this call.
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, m_read);
        ASSERT_TRUE(reader.Begin(true, false)) << reader.error;
    }

    // Reading the first object fails with error and frees everything it made: nothing is left
    // under its number either.
    void ExpectFailedRead(KxUStreamBuffer& sink, int32_t error) {
        // Taken before the reader exists and compared after the inner scope has destroyed it, so
        // the stream's own memory does not count and a difference means something that the failed
        // read made was left behind or freed wrongly.
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        {
            KxUReadStream reader(&sink);
            BeginRead(reader);
            EXPECT_EQ(KxOaReadObject(&reader), nullptr);
            EXPECT_EQ(reader.error, error);
            // 100 is the number of the first definition in these streams. The lookup comes before
            // End, while the table still belongs to a stream in use.
            EXPECT_EQ(reader.ObjectByNumber(100), nullptr);
            reader.End(true);
        }
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }

    // Text of the format name that BeginWrite hands to the writer.
    KxUString8 m_tag;
    // Made once the engine runs.
    KxOaStreamContext* m_write = nullptr;
    KxOaStreamContext* m_read = nullptr;
};

TEST_F(KxOaObjectIoTest, WriteConvertersApplyBelowTheirVersion) {
    // The rows on the thresholds show that a bound excludes its own version: 300 needs no step and
    // 200 only the first. At 100 both steps run, so the value goes from 1 to 2 to 3 and a C is
    // stored.
    const struct {
        int32_t version;
        int32_t calls;
        int32_t storedType;  // of the object written in A's place
        int32_t value;
    } cases[] = {{449, 0, 0, 1}, {300, 0, 0, 1}, {250, 1, 1, 2}, {200, 1, 1, 2}, {100, 2, 2, 3}};
    for (const auto& c : cases) {
        g_writeCalls = 0;
        m_write->Clear();
        auto* source = new A;
        source->value = 1;
        source->AddRef();
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, c.version);
        EXPECT_TRUE(KxOaWriteObject(&writer, source));
        EXPECT_TRUE(KxOaWriteObject(&writer, source));  // a back reference, not converted again
        ASSERT_TRUE(writer.End());
        EXPECT_EQ(g_writeCalls, c.calls) << c.version;
        // One entry for the source, not one for each step: at version 100 two converters ran, yet
        // the count is 1.
        EXPECT_EQ(m_write->GetSubstituteCount(), c.calls ? 1u : 0u);

        // A reader that converts nothing sees what was stored.
        KxUReadStream reader(&sink);
        BeginRead(reader);
        EXPECT_EQ(reader.dataVersion, c.version);
        // Detached after BeginRead, which attached m_read. With that context the stored B or C
        // would be turned back into an A and the check of the stored type would mean nothing.
        KxOaStreamContext::Attach(reader, nullptr);
        KxOaBase* first = KxOaReadObject(&reader);
        ASSERT_NE(first, nullptr) << c.version;
        const int32_t types[] = {A::s_type, B::s_type, C::s_type};
        EXPECT_EQ(first->GetType(), types[c.storedType]);
        EXPECT_EQ(static_cast<ItemBase*>(first)->value, c.value);
        // The second write left a back reference, so the same pointer must come back rather than a
        // second object.
        EXPECT_EQ(KxOaReadObject(&reader), first);
        EXPECT_TRUE(reader.End(true));
        // The test took no reference to the object, so it is dropped as floating instead of
        // released, and only after its last use and the end of the stream.
        KxOaBase::DropFloating(first);
        // Cleared before the source is released, so that the context keeps no entry for an object
        // that is gone when the next case allocates another, possibly at the same address.
        m_write->Clear();
        KxOaBase::Release(source);
    }
}

TEST_F(KxOaObjectIoTest, ReadConvertersRunOncePerSource) {
    KxUStreamBuffer sink;
    {
        auto* old = new C;
        old->value = 4;
        old->AddRef();
        KxUWriteStream writer(&sink);
        // Version 100 lies below both read bounds, so reading takes the C through B to an A.
        BeginWrite(writer, 100);
        KxOaStreamContext::Attach(writer, nullptr);  // stored as it is
        ASSERT_TRUE(KxOaWriteObject(&writer, old));
        ASSERT_TRUE(KxOaWriteObject(&writer, old));
        ASSERT_TRUE(writer.End());
        KxOaBase::Release(old);
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    EXPECT_EQ(reader.dataVersion, 100);
    KxOaBase* first = KxOaReadObject(&reader);
    KxOaBase* second = KxOaReadObject(&reader);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetType(), A::s_type);
    EXPECT_EQ(static_cast<ItemBase*>(first)->value, 400);
    // Two calls for two reads: one for each step of the chain on the first read, none on the
    // second, which finds the finished A.
    EXPECT_EQ(g_readCalls, 2);
    EXPECT_TRUE(reader.End(true));
    // The test holds no reference to the A, so it releases none and clears the context instead.
    // The pointers must not be used after this.
    m_read->Clear();
}

// A C has read converters for streams below 200, but at 449 it must come back as a C. Both
// counters staying at zero shows that the version decides, not the class.
TEST_F(KxOaObjectIoTest, CurrentStreamsAreNotConverted) {
    KxUStreamBuffer sink;
    auto* object = new C;
    object->AddRef();
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        ASSERT_TRUE(KxOaWriteObject(&writer, object));
        ASSERT_TRUE(KxOaWriteObject(&writer, nullptr));
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxOaBase* read = KxOaReadObject(&reader);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetType(), C::s_type);
    EXPECT_EQ(KxOaReadObject(&reader), nullptr);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(g_readCalls, 0);
    EXPECT_EQ(g_writeCalls, 0);
    EXPECT_TRUE(reader.End(true));
    KxOaBase::DropFloating(read);
    KxOaBase::Release(object);
}

// Three causes of failure, each with its own stream: a type that was never registered, a class
// registered without a factory, and a converter that fails. The first two give 19, the last 23.
TEST_F(KxOaObjectIoTest, WritesThatCannotSucceedSetTheError) {
    {
        Unregistered object;
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        EXPECT_FALSE(KxOaWriteObject(&writer, &object));
        EXPECT_EQ(writer.error, 19);
    }
    {
        // The slot is a local, so the class has to be unregistered through it before the block
        // ends.
        int32_t abstractSlot = 0;
        KxOaRegisterClass(&abstractSlot, "TestAbstractItem", KxOaSceneBase::GetClassType(), nullptr);
        // Lends the registered type to the class, since GetType returns s_type. It is set back to
        // zero below so that the class counts as unregistered again.
        Unregistered::s_type = abstractSlot;
        Unregistered object;
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        EXPECT_FALSE(KxOaWriteObject(&writer, &object));
        EXPECT_EQ(writer.error, 19);
        KxOaUnregisterClass(&abstractSlot);
        Unregistered::s_type = 0;
    }
    {
        // The bound of 50 is above the stream's version 20, so the converter is called. A C has no
        // other write converter, which makes this failure the whole conversion.
        KxOaAddWriteConverter(C::s_type, Fail, 50);
        auto* object = new C;
        object->AddRef();
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 20);
        EXPECT_FALSE(KxOaWriteObject(&writer, object));
        EXPECT_EQ(writer.error, 23);
        KxOaBase::Release(object);
    }
}

TEST_F(KxOaObjectIoTest, ReadsOfKind) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        KxOaWriteObject(&writer, nullptr);
        auto* b = new B;
        KxOaWriteObject(&writer, b);
        ASSERT_TRUE(writer.End());
        KxOaBase::DropFloating(b);
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    // The null reference comes first, because an error stays in the stream: this order shows that
    // null alone leaves it at 0 before the stored B is refused as an A with 24.
    EXPECT_EQ(KxOaReadObjectOfKind(&reader, A::s_type), nullptr);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(KxOaReadObjectOfKind(&reader, A::s_type), nullptr);
    EXPECT_EQ(reader.error, 24);
    reader.End(true);
}

TEST_F(KxOaObjectIoTest, ReadsOfVectors) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // A stored list is a count followed by that many references. The shared object is defined
        // in the first entry and the rest are back references, so a long list takes little data.
        writer.WriteInt32Value(200000);
        auto* shared = new A;
        for (int i = 0; i < 200000; ++i) KxOaWriteObject(&writer, shared);
        writer.WriteInt32Value(0);
        writer.WriteInt32Value(2);
        KxOaWriteObject(&writer, shared);
        KxOaWriteObject(&writer, nullptr);
        ASSERT_TRUE(writer.End());
        KxOaBase::DropFloating(shared);
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    KxUPtrVector<KxOaBase> vector;
    EXPECT_TRUE(KxOaReadObjectVector(&vector, &reader));
    ASSERT_EQ(vector.GetLength(), 200000);
    EXPECT_EQ(vector[0], vector[199999]);
    // Each entry holds a reference of its own even when all name the same object. The reader added
    // none that remains.
    EXPECT_EQ(vector[0]->GetRefCount(), 200000u);
    KxOaBase* kept = vector[0];  // the stream refers to it again below
    // Brings the count to 200,001. Reading the empty list releases the 200,000 entries; without
    // this reference that would delete the object, and the third list's back reference would have
    // nothing to name.
    kept->AddRef();
    EXPECT_TRUE(KxOaReadObjectVector(&vector, &reader));
    EXPECT_EQ(vector.GetLength(), 0);
    // The first entry is valid and gets counted, then the null entry fails the list. The vector
    // must be emptied again, which brings the count of kept back to 1.
    EXPECT_FALSE(KxOaReadObjectVector(&vector, &reader));
    EXPECT_EQ(vector.GetLength(), 0);
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(kept->GetRefCount(), 1u);
    reader.End(true);
    KxOaBase::Release(kept);
}

// Raw counts: negative, and huge with hardly any data behind it.
TEST_F(KxOaObjectIoTest, VectorCountsFromOutsideAreChecked) {
    for (const int32_t count : {-1, INT32_MAX}) {
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            writer.WriteInt32Value(count);
            writer.WriteInt32Value(0);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxUPtrVector<KxOaBase> vector;
        EXPECT_FALSE(KxOaReadObjectVector(&vector, &reader)) << count;
        // Any error will do, as the two counts may be refused for different reasons: one is
        // negative, the other runs out of data.
        EXPECT_NE(reader.error, 0);
        EXPECT_EQ(vector.GetLength(), 0);
        // The count in the stream must not decide how much is reserved: INT32_MAX entries are
        // claimed with four bytes behind them. Longer lists are still allowed, as the vector test
        // reads 200,000 entries, but room has to grow with what is really read.
        EXPECT_LE(vector.GetCapacity(), 100000);
        reader.End(true);
    }
}

TEST_F(KxOaObjectIoTest, SharedClassNamesAreStoredOnce) {
    KxUName* name = KxUName::Create(u"Valve", "plant.valve", nullptr);
    // A reference of the test's own, so that the name outlives the items that use it and can be
    // released at the end.
    name->AddRef();
    KxUStreamBuffer sink;
    {
        auto* first = new A;
        auto* second = new A;
        first->SetClassUserName(name);
        second->SetClassUserName(name);
        first->SetUserName(u"V-1");
        first->SetChild(second);
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        ASSERT_TRUE(KxOaWriteObject(&writer, first));
        ASSERT_TRUE(writer.End());
        // Frees both items: the first has no holder, and its destructor releases the second.
        KxOaBase::DropFloating(first);
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    auto* first = static_cast<A*>(KxOaReadObject(&reader));
    ASSERT_NE(first, nullptr);
    first->AddRef();
    auto* second = static_cast<ItemBase*>(first->child);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->GetClassName(), nullptr);
    EXPECT_EQ(first->GetClassName(), second->GetClassName());
    EXPECT_STREQ(first->GetTypeName(), "plant.valve");
    EXPECT_EQ(KxUWcsCompare(first->UserName().GetData(), u"V-1"), 0);
    EXPECT_EQ(reader.ObjectByNumber(101), first->GetClassName());  // one definition, then a reference
    // Numbers are given in the order of definition: the first item is 100, its class name 101 and
    // the child 102. Nothing at 103 shows that the child's name was not defined again.
    EXPECT_EQ(reader.ObjectByNumber(103), nullptr);
    EXPECT_TRUE(reader.End(true));
    // Counted after End, when the stream itself no longer holds the name.
    EXPECT_EQ(first->GetClassName()->GetRefCount(), 3);  // the objects and the context's name table
    KxOaBase::Release(first);
    KxUName::Release(name);
}

// Equal names stored as separate objects, in one stream and in two, come back as one name of the
// context's table; without a context each stored name is an object of its own.
TEST_F(KxOaObjectIoTest, NamesReadAreInternedInTheContext) {
    KxUStreamBuffer sink;
    {
        auto* first = new A;
        auto* second = new A;
        first->SetClassUserName(KxUName::Create(u"Valve", "plant.valve", nullptr));
        second->SetClassUserName(KxUName::Create(u"Valve", "plant.valve", nullptr));
        first->SetChild(second);
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        ASSERT_TRUE(KxOaWriteObject(&writer, first));
        ASSERT_TRUE(writer.End());
        KxOaBase::DropFloating(first);
    }
    KxUName* seen = nullptr;
    // Two passes with the same context show that names are shared across streams, and the last
    // pass, without one, shows that the sharing comes from the context.
    for (const bool withContext : {true, true, false}) {
        SCOPED_TRACE(withContext);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        if (!withContext) KxOaStreamContext::Attach(reader, nullptr);
        auto* first = static_cast<ItemBase*>(KxOaReadObject(&reader));
        ASSERT_NE(first, nullptr);
        first->AddRef();
        EXPECT_TRUE(reader.End(true));
        auto* second = static_cast<ItemBase*>(first->child);
        ASSERT_NE(second, nullptr);
        if (withContext) {
            EXPECT_EQ(first->GetClassName(), second->GetClassName());
            EXPECT_TRUE(!seen || first->GetClassName() == seen);
            // Stays valid after the items are released because the context's table holds the name.
            // That also keeps the last pass meaningful: a new name cannot get the address of one
            // still alive.
            seen = first->GetClassName();
            EXPECT_EQ(m_read->names.Count(), 1u);
        } else {
            EXPECT_NE(first->GetClassName(), second->GetClassName());
            EXPECT_NE(first->GetClassName(), seen);
        }
        EXPECT_STREQ(second->GetTypeName(), "plant.valve");
        KxOaBase::Release(first);
    }
    m_read->Clear();
    EXPECT_EQ(m_read->names.Count(), 0u);
}

TEST_F(KxOaObjectIoTest, NamesBefore22AreLeftToTheClass) {
    KxUName* name = KxUName::Create(u"Valve", "plant.valve", nullptr);
    auto* object = new C;
    object->SetClassUserName(name);
    object->SetUserName(u"V-1");
    object->value = 9;
    object->AddRef();
    KxUStreamBuffer old;
    {
        KxUWriteStream writer(&old);
        // Version 21 is the last one below the bound of 22, where the base data holds no names.
        BeginWrite(writer, 21);
        KxOaStreamContext::Attach(writer, nullptr);
        ASSERT_TRUE(KxOaWriteObject(&writer, object));
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&old);
    BeginRead(reader);
    // At version 21 both read converters would apply and turn the C into an A worth 900. Detached,
    // the value of 9 shows that the reader did not take the value's bytes for names.
    KxOaStreamContext::Attach(reader, nullptr);
    auto* read = static_cast<C*>(KxOaReadObject(&reader));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value, 9);
    EXPECT_EQ(read->GetClassName(), nullptr);
    EXPECT_EQ(read->UserName().GetLength(), 0);
    EXPECT_TRUE(reader.End(true));
    KxOaBase::DropFloating(read);
    KxOaBase::Release(object);
}

TEST_F(KxOaObjectIoTest, DeepNestingEndsWithAnError) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        const int32_t id = KxOaGetStreamTypeOf(A::s_type);
        // Each pass writes an item up to its value and leaves out the child, so the next pass's
        // definition becomes that child. The result is 100,000 levels, a hundred times the limit,
        // and reading them all would nest as many calls of Read.
        for (int32_t i = 0; i < 100000; ++i) {
            writer.WriteUInt32(uint32_t(100 + i));
            writer.WriteUInt32(uint32_t(id));
            writer.WriteWideString(nullptr);
            writer.WriteObjectRef(nullptr, 0, nullptr);
            writer.WriteInt32Value(i);
        }
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    EXPECT_EQ(KxOaReadObject(&reader), nullptr);
    EXPECT_EQ(reader.error, 16);
    reader.End(true);
}

TEST_F(KxOaObjectIoTest, UnknownStreamTypesGiveError24) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // A number and a stream type open a definition. No data needs to follow, since the type is
        // looked up before an object can be made.
        writer.WriteUInt32(100);
        writer.WriteUInt32(150);  // a fixed id no class registered
        ASSERT_TRUE(writer.End());
    }
    KxUReadStream reader(&sink);
    BeginRead(reader);
    EXPECT_EQ(KxOaReadObject(&reader), nullptr);
    EXPECT_EQ(reader.error, 24);
    reader.End(true);
}

// Graphics nodes share the stream's numbers: one met where a scene object or a name is expected,
// or one whose reading failed, is disposed of as the node it is, not as a scene object.
TEST_F(KxOaObjectIoTest, GraphicsNodesInPlaceOfSceneObjects) {
    const int32_t id = KxOglNode::GetStreamId(KxOglCoordSet3f::GetClassType());
    ASSERT_GT(id, 0);
    // A complete node where a scene object belongs, a node's header without data, and an item
    // whose class name is a node.
    enum Case { kWhole, kCut, kAsName };
    const auto readAsScene = [&](Case c) {
        const bool whole = c != kCut;
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            if (c == kAsName) {
                writer.WriteUInt32(100);
                writer.WriteUInt32(uint32_t(KxOaGetStreamTypeOf(A::s_type)));
                // The item's user name. The node written next therefore stands where the class
                // name is expected.
                writer.WriteWideString(u"Item");
            }
            if (whole) {
                auto* node = new KxOglCoordSet3f;
                node->AddRef();
                KxOglNode::WriteTyped(&writer, node);
                KxOglNode::Release(node);
            } else {
                writer.WriteUInt32(100);
                writer.WriteUInt32(uint32_t(id));  // and no data
            }
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        EXPECT_EQ(KxOaReadObject(&reader), nullptr);
        // Compares two truths: complete nodes must fail with 24 for the wrong kind, while the cut
        // one must fail with another error, whose number is left open.
        EXPECT_EQ(reader.error == 24, whole) << reader.error;
        EXPECT_NE(reader.error, 0);
        reader.End(true);
    };
    readAsScene(kWhole);  // the first node read sets up what every later one shares
    for (const Case c : {kWhole, kCut, kAsName}) {
        SCOPED_TRACE(c);
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        readAsScene(c);
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }
}

// The other way round: a graphics node reference that names a scene object frees what it made.
TEST_F(KxOaObjectIoTest, SceneObjectsInPlaceOfGraphicsNodes) {
    const auto readAsNode = [&](bool whole) {
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            if (whole) {
                auto* item = new A;
                // A child makes the refused object own another one, so the comparison of bytes
                // also covers what hangs below it.
                item->SetChild(new A);
                item->AddRef();
                KxOaWriteObject(&writer, item);
                KxOaBase::Release(item);
            } else {
                writer.WriteUInt32(100);
                writer.WriteUInt32(uint32_t(KxOaGetStreamTypeOf(A::s_type)));  // and no data
            }
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        EXPECT_EQ(KxOglNode::ReadNode(&reader), nullptr);
        EXPECT_EQ(reader.error == 24, whole) << reader.error;
        EXPECT_NE(reader.error, 0);
        reader.End(true);
    };
    readAsNode(true);  // the first read sets up what every later one shares
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole);
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        readAsNode(whole);
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }
}

// A back reference where a name belongs names an object others hold or still read: here the
// object being read itself. It fails the read and is freed once, with the object.
TEST_F(KxOaObjectIoTest, BackReferencesInPlaceOfNamesAreLeftToTheirHolders) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        writer.WriteUInt32(100);
        writer.WriteUInt32(uint32_t(KxOaGetStreamTypeOf(A::s_type)));
        // The user name, value and null child are all valid, so the reference in the class name's
        // place is the sole reason for the failure.
        writer.WriteWideString(u"Self");
        writer.WriteUInt32(1);  // USE 100 as the class user name
        writer.WriteUInt32(100);
        writer.WriteInt32Value(5);
        writer.WriteObjectRef(nullptr, 0, nullptr);
        ASSERT_TRUE(writer.End());
    }
    ExpectFailedRead(sink, 24);
}

// An item listing itself in a list whose reading fails: letting go of the list's entries must not
// delete the item while it is still being read.
class ListItem : public ItemBase {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new ListItem; }
    // The entries are counted, so they are released here; the base destructor then releases the
    // child.
    ~ListItem() override { KxOaReleaseObjectVector(&children); }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(ListItem); }
    // The list follows the item's ordinary data. Its result is not looked at, because a failure
    // stays in the stream, where the outer KxOaReadObject finds it.
    void Read(KxUReadStream* stream) override {
        ItemBase::Read(stream);
        KxOaReadObjectVector(&children, stream);
    }
    KxUPtrVector<KxOaBase> children;
};
int32_t ListItem::s_type = 0;

TEST_F(KxOaObjectIoTest, ObjectsReachedFromTheirOwnDataSurviveTheirRead) {
    // Registered before the stream is written, as the hand-written definition needs the stream
    // type that goes with it.
    KxOaRegisterClass(&ListItem::s_type, "TestListItem", KxOaSceneBase::GetClassType(), ListItem::Create);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        writer.WriteUInt32(100);
        writer.WriteUInt32(uint32_t(KxOaGetStreamTypeOf(ListItem::s_type)));
        writer.WriteWideString(nullptr);
        writer.WriteObjectRef(nullptr, 0, nullptr);  // no class user name
        writer.WriteInt32Value(3);
        writer.WriteObjectRef(nullptr, 0, nullptr);  // no child
        // The first entry is the item itself and is counted; the null entry then fails the list
        // with 16 and that reference is let go, all while the item's Read is still running.
        writer.WriteInt32Value(2);
        writer.WriteUInt32(1);  // USE 100, then a null entry
        writer.WriteUInt32(100);
        writer.WriteObjectRef(nullptr, 0, nullptr);
        ASSERT_TRUE(writer.End());
    }
    ExpectFailedRead(sink, 16);
    KxOaUnregisterClass(&ListItem::s_type);
}

// A reader that refuses what it read frees it when nobody holds it: a later back reference to the
// same number must then read as null, not as the freed object. One that has a holder stays.
TEST_F(KxOaObjectIoTest, DroppedObjectsLeaveTheStreamsTable) {
    // Scene object and graphics node, each without and with a holder, as the two families are
    // freed in different ways.
    const struct {
        bool node;
        bool held;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " held " << c.held);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, kKxOaStreamVersion);
            // Each written twice: the second time as a back reference.
            if (c.node) {
                auto* node = new KxOglCoordSet3f;
                node->AddRef();
                KxOglNode::WriteTyped(&writer, node);
                KxOglNode::WriteTyped(&writer, node);
                KxOglNode::Release(node);
            } else {
                auto* item = new A;
                item->value = 7;
                item->AddRef();
                ASSERT_TRUE(KxOaWriteObject(&writer, item));
                ASSERT_TRUE(KxOaWriteObject(&writer, item));
                KxOaBase::Release(item);
            }
            ASSERT_TRUE(writer.End());
        }
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        {
            KxUReadStream reader(&sink);
            BeginRead(reader);
            // Asked before the read, because this is the number that the read will define.
            // KxOaDropUnclaimed uses it to tell an object defined by that read from an older one.
            const int32_t number = reader.NextObjectNumber();
            void* first = nullptr;
            // The object is passed on as a plain pointer, so the stream type alone tells which
            // family it belongs to.
            int32_t streamType = 0;
            if (c.node) {
                KxOglNode* node = KxOglNode::ReadNode(&reader);
                if (node && c.held) node->AddRef();
                first = node;
                streamType = KxOglNode::GetStreamId(KxOglCoordSet3f::GetClassType());
            } else {
                KxOaBase* item = KxOaReadObject(&reader);
                if (item && c.held) item->AddRef();
                first = item;
                streamType = KxOaGetStreamTypeOf(A::s_type);
            }
            ASSERT_NE(first, nullptr);
            KxOaDropUnclaimed(&reader, number, first, streamType);
            EXPECT_EQ(reader.ObjectByNumber(number), c.held ? first : nullptr);
            void* again = c.node ? static_cast<void*>(KxOglNode::ReadNode(&reader))
                                 : static_cast<void*>(KxOaReadObject(&reader));
            // The back reference to a dropped object reads as null and is not an error, so the
            // stream can still be read to its end.
            EXPECT_EQ(again, c.held ? first : nullptr);
            EXPECT_EQ(reader.error, 0);
            EXPECT_TRUE(reader.End(true));
            // The pointer is cast back to the type it was stored from, and the one reference taken
            // after the first read is given up.
            if (c.held && c.node) KxOglNode::Release(static_cast<KxOglNode*>(first));
            if (c.held && !c.node) KxOaBase::Release(static_cast<KxOaBase*>(first));
        }
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }
}

// An item whose child must be a B: a back reference to the item itself, still being read, is of
// the wrong kind and fails the read; the item is freed once, when its read fails, not by the check.
class KindItem : public ItemBase {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new KindItem; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KindItem); }
    // Calls the scene base and not ItemBase, whose Read would already take the child and accept
    // one of any kind. The layout in the stream is the same as an ordinary item's.
    void Read(KxUReadStream* stream) override {
        KxOaSceneBase::Read(stream);
        value = stream->ReadInt32();
        // A child of the wrong kind gives null and sets 24. The refused object must not be freed
        // here when it is a back reference: in the test below it is this very item.
        SetChild(KxOaReadObjectOfKind(stream, B::s_type));
    }
};
int32_t KindItem::s_type = 0;

TEST_F(KxOaObjectIoTest, BackReferencesOfTheWrongKindAreLeftToTheirHolders) {
    KxOaRegisterClass(&KindItem::s_type, "TestKindItem", KxOaSceneBase::GetClassType(), KindItem::Create);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, kKxOaStreamVersion);
        writer.WriteUInt32(100);
        writer.WriteUInt32(uint32_t(KxOaGetStreamTypeOf(KindItem::s_type)));
        writer.WriteWideString(nullptr);
        writer.WriteObjectRef(nullptr, 0, nullptr);  // no class user name
        writer.WriteInt32Value(3);
        writer.WriteUInt32(1);  // USE 100 as the child
        writer.WriteUInt32(100);
        ASSERT_TRUE(writer.End());
    }
    // A KindItem is not a B, hence 24. The byte comparison inside shows that the item, refused as
    // its own child, is gone afterwards.
    ExpectFailedRead(sink, 24);
    KxOaUnregisterClass(&KindItem::s_type);
}

}  // namespace

}  // namespace object_io_test
