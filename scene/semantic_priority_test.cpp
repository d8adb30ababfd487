/*
 * Checks the priority attribute from registration through graph records to storage and cloning.
 * The fixture starts the name, node and priority components, registers TestWeight as a subclass
 * with a computed value, and undoes this in reverse. The graph tests make records and apply them
 * to a state, first by hand and then through nodes. The stream tests write and read bodies at
 * several versions, since the layout depends on the version. The clone test uses TestWeight to
 * show that a computed priority becomes a stored one.
 */
#include "scene/semantic_priority.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/name.h"
#include "scene/graph_data.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"

namespace semantic_priority_test {

namespace {

// A plug-in's priority that computes its value.
class TestWeight : public KxOaSemanticPriority {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestWeight; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestWeight); }
    // With the default base of 1.5 this gives 3.0, the value the clone test expects to find stored
    // in the copy.
    double GetPriority() const override { return base * 2.0; }
    double base = 1.5;
};
int32_t TestWeight::s_type = 0;

class KxOaSemanticPriorityTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaNode::Initialise();
        KxOaSemanticPriority::Initialise();
        // Needs KxOaSemanticPriority started first, because the class type passed as the parent is
        // assigned by that registration.
        KxOaRegisterClass(&TestWeight::s_type, "TestWeight", KxOaSemanticPriority::GetClassType(),
                          TestWeight::Create);
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        // The test's subclass has to go before the Terminate below unregisters its parent class.
        KxOaUnregisterClass(&TestWeight::s_type);
        KxOaSemanticPriority::Terminate();
        KxOaNode::Terminate();
        KxOaName::Terminate();
    }

    // Returns the attribute with one reference already taken, which the calling test has to
    // release.
    static KxOaExSemanticPriority* Make(double priority) {
        auto* attribute = new KxOaExSemanticPriority(priority);
        attribute->AddRef();
        return attribute;
    }
    // Passes the version on only while m_tag is empty; with a tag present the read helpers get 0
    // instead.
    int32_t Headerless(int32_t version) const { return m_tag.GetLength() > 0 ? 0 : version; }
};

TEST_F(KxOaSemanticPriorityTest, ClassesAndComponent) {
    const int32_t plain = KxOaSemanticPriority::GetClassType();
    const int32_t stored = KxOaExSemanticPriority::GetClassType();
    EXPECT_TRUE(KxOaIsAbstractType(plain));
    EXPECT_EQ(KxOaGetParentType(plain), KxOaRenderAttribute::GetClassType());
    EXPECT_FALSE(KxOaIsAbstractType(stored));
    EXPECT_EQ(KxOaGetParentType(stored), plain);
    EXPECT_EQ(KxOaGetStreamTypeOf(stored), 35);  // the format's fixed id of "KxOaExSemanticPriority"
    // The count is 1 because SetUp made the one start that is still open.
    EXPECT_EQ(KxOaSemanticPriority::IsInitialised(), 1);

    auto* created = static_cast<KxOaExSemanticPriority*>(KxOaExSemanticPriority::Create());
    created->AddRef();
    EXPECT_EQ(created->GetType(), stored);
    EXPECT_EQ(created->GetPriority(), 1.0);
    EXPECT_EQ(created->GetStateMask(), 32u);
    // The state flag is set from construction, since the base constructor receives kStateMask;
    // ClearFlags below takes it away.
    EXPECT_EQ(created->GetStateFlags(), 32u);
    EXPECT_TRUE(created->IsRenderAttribute());
    created->ClearFlags();
    EXPECT_EQ(created->GetStateFlags(), 0u);
    // No property list: what the list holds stays.
    KxOaPropertyVector list;
    KxUName* key = KxUName::Create(nullptr, "TestKept", nullptr);
    key->AddRef();
    list.AddFloat(key, 2.0);
    KxUName::Release(key);
    created->GetProperties(&list, nullptr, 15);
    EXPECT_EQ(list.GetLength(), 1);
    KxOaBase::Release(created);

    // A second start only counts; the types stay until the last end.
    KxOaSemanticPriority::Initialise();
    KxOaSemanticPriority::Terminate();
    EXPECT_TRUE(KxOaIsRegisteredType(stored));
}

// Each priority on the way down divides the factor by its value.
TEST_F(KxOaSemanticPriorityTest, NestedPrioritiesMultiplyTheFactor) {
    KxOaExSemanticPriority* outer = Make(2.0);
    KxOaExSemanticPriority* inner = Make(4.0);
    KxOaGraphAttribData* outerRecord = outer->CreateGraphData();
    // Both records are made before either is applied, so each holds only its own reciprocal, 0.5
    // and 0.25, and no product of the path.
    KxOaGraphAttribData* innerRecord = inner->CreateGraphData();
    EXPECT_EQ(static_cast<KxOaGraphSemanticData*>(outerRecord)->factor, 0.5);
    EXPECT_EQ(outerRecord->object, outer);

    KxOaGraphState state;
    state.priorityFactor = 3.0;
    outer->ApplyToState(outerRecord, &state);
    EXPECT_EQ(state.priorityRecord, outerRecord);
    inner->ApplyToState(innerRecord, &state);
    // The state starts at 3.0, so the result is 3.0 * 0.5 * 0.25 = 0.375. These values are exact
    // in binary, which allows a comparison without tolerance.
    EXPECT_EQ(state.priorityFactor, 3.0 * 0.125);
    EXPECT_EQ(state.priorityRecord, innerRecord);
    // The record keeps the value it was made with.
    inner->SetPriority(8.0);
    EXPECT_EQ(static_cast<KxOaGraphSemanticData*>(innerRecord)->factor, 0.25);
    // The test made these records by calling CreateGraphData itself, so it also deletes them.
    delete innerRecord;
    delete outerRecord;
    KxOaBase::Release(inner);
    KxOaBase::Release(outer);
}

// Two nodes on a path, each with its priority, build the state the way the graph pass does.
TEST_F(KxOaSemanticPriorityTest, NodesOnAPathApplyTheirPriorities) {
    KxOaNode* nodes[2] = {new KxOaNode, new KxOaNode};
    KxOaGraphNodeData* records[2];
    KxOaGraphAttribData* attributeRecords[2];
    const double priorities[2] = {2.0, 4.0};
    for (int i = 0; i < 2; ++i) {
        nodes[i]->AddRef();
        auto* attribute = new KxOaExSemanticPriority(priorities[i]);
        // The test takes no reference of its own here and uses the attribute only while the node
        // that received it is alive.
        nodes[i]->AddAttribute(attribute);
        records[i] = nodes[i]->CreateGraphData();
        attributeRecords[i] = attribute->CreateGraphData();
        // The node's record must list the attribute's record before BuildTraversalState runs,
        // because the state is expected to end up pointing at that very record.
        records[i]->attributeRecords.PushBack(attributeRecords[i]);
    }
    KxOaGraphState state;
    for (int i = 0; i < 2; ++i) nodes[i]->BuildTraversalState(nullptr, records[i], &state);
    // No starting factor is set here, so the expected 0.125 is 1 * 0.5 * 0.25 and also checks that
    // a new state begins at 1.
    EXPECT_EQ(state.priorityFactor, 0.125);
    // The deeper node is applied last, so its record is the one that remains.
    EXPECT_EQ(state.priorityRecord, attributeRecords[1]);
    EXPECT_TRUE(state.changed & eKxOaGraphPriorityBit);
    for (int i = 0; i < 2; ++i) {
        delete attributeRecords[i];
        delete records[i];
        KxOaBase::Release(nodes[i]);
    }
}

TEST_F(KxOaSemanticPriorityTest, ZeroPriorityGivesAnInfiniteFactor) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The two zeros compare equal, so only signbit can tell them apart in the expectation below.
    for (double priority : {0.0, -0.0}) {
        SCOPED_TRACE(priority);
        KxOaExSemanticPriority* attribute = Make(priority);
        KxOaGraphAttribData* record = attribute->CreateGraphData();
        const double factor = static_cast<KxOaGraphSemanticData*>(record)->factor;
        EXPECT_TRUE(std::isinf(factor));
        EXPECT_EQ(factor, std::signbit(priority) ? -infinity : infinity);
        KxOaGraphState state;
        attribute->ApplyToState(record, &state);
        // The fresh state's factor of 1 times an infinity is that same infinity, so the sign
        // survives the multiplication too.
        EXPECT_EQ(state.priorityFactor, factor);
        delete record;
        KxOaBase::Release(attribute);
    }
}

TEST_F(KxOaSemanticPriorityTest, StoredFormRoundTripsAtEveryVersion) {
    // The versions lie on both sides of each layout change: 22 and 21 for the place of the names,
    // 4 and 2 for internal names, and 0 for the extra real.
    for (int32_t version : {449, 22, 21, 4, 2, 0}) {
        SCOPED_TRACE(version);
        // 0.375 is 3/8 and exact in binary, so the value read back can be compared with EXPECT_EQ.
        KxOaExSemanticPriority* source = Make(0.375);
        source->SetUserName(u"Valves");
        source->SetClassUserName(new KxUName(u"Weight", "TestWeightName"));
        source->SetExtraByte(0x21);
        KxUStreamBuffer sink;
        WriteOne(sink, source, version);
        int32_t error = -1;
        KxOaBase* read = version == 0 ? nullptr : ReadOne(sink, &error, true, Headerless(version));
        // Version 0 does not go through ReadOne; it needs a reader prepared by
        // BeginReadVersionZero, so the steps are spelled out here.
        if (version == 0) {
            KxUReadStream reader(&sink);
            BeginReadVersionZero(reader);
            read = KxOaReadObject(&reader);
            // Takes the reference that the Release at the end of the loop drops, so both ways of
            // reading finish alike.
            if (read) read->AddRef();
            error = reader.error;
            reader.End(true);
            // The read context is emptied only after the reader has ended.
            m_read->Clear();
        }
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        auto* back = static_cast<KxOaExSemanticPriority*>(read);
        EXPECT_EQ(back->GetType(), KxOaExSemanticPriority::GetClassType());
        EXPECT_EQ(back->GetPriority(), 0.375);
        EXPECT_EQ(back->GetStateFlags(), 32u);
        EXPECT_EQ(back->GetExtraByte(), 0x21);
        EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Valves");
        ASSERT_NE(back->GetClassName(), nullptr);
        // Streams before version 3 keep no internal names: the user text stands in.
        EXPECT_STREQ(back->GetClassName()->GetInternalName(), version >= 3 ? "TestWeightName" : "Weight");
        KxOaBase::Release(back);
        KxOaBase::Release(source);
    }
}

// At 21 the names sit between the flag word and the priority; from 22 the base writes them first.
TEST_F(KxOaSemanticPriorityTest, Version21HoldsTheNamesBeforeThePriority) {
    KxOaExSemanticPriority* source = Make(6.0);
    source->SetUserName(u"Pipes");
    KxUStreamBuffer sink;
    WriteBody(sink, source, 21);
    KxUReadStream reader(&sink);
    BeginRead(reader, true, Headerless(21));
    // Steps over the flag word, which comes first in the body; its value is not checked here.
    reader.ReadKind12Word();
    KxUString user;
    reader.ReadWideString(user);
    ASSERT_NE(user.GetData(), nullptr);
    EXPECT_EQ(std::u16string(user.GetData()), u"Pipes");
    // The class user name is read only to move the stream on to the priority; its result is
    // ignored.
    KxUStreamReadName(&reader);
    EXPECT_EQ(reader.ReadReal(), 6.0);
    EXPECT_EQ(reader.error, 0);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(source);
}

// A version 0 stream holds one real after the flag word that readers skip before the names and
// the priority.
TEST_F(KxOaSemanticPriorityTest, VersionZeroSkipsOneReal) {
    KxOaExSemanticPriority* source = Make(5.0);
    source->SetUserName(u"Old");
    KxUStreamBuffer sink;
    {
        // The inner block destroys the writer before a reader is opened on the same buffer.
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 0);
        // The qualified call bypasses the virtual Write and puts out only the render attribute's
        // part, so the test can place the following fields by hand.
        source->KxOaRenderAttribute::Write(&writer);
        // Differs from the 2.5 below, so a reader that took this real as the priority would be
        // noticed.
        writer.WriteReal(-9.0);
        source->WriteNamesBefore22(&writer);
        writer.WriteReal(2.5);
        // A marker behind the body: reading 77 back afterwards shows that Read consumed exactly
        // its own fields, no more and no less.
        writer.WriteInt32Value(77);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginReadVersionZero(reader);
    // Starts at 1.0, so a priority of 2.5 afterwards can only have come from the stream.
    KxOaExSemanticPriority* back = Make(1.0);
    back->Read(&reader);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(back->GetPriority(), 2.5);
    EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Old");
    EXPECT_EQ(reader.ReadInt32(), 77);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(back);
    KxOaBase::Release(source);
}

TEST_F(KxOaSemanticPriorityTest, CutBodiesKeepTheStickyError) {
    KxOaExSemanticPriority* source = Make(3.0);
    source->SetUserName(u"Cut");
    KxUStreamBuffer sink;
    WriteOne(sink, source, 449);
    // The buffer holds one complete object at this point, so a failure comes from the cut and not
    // from the data written.
    ExpectCutsFail(sink, {1, 8, 20});
    KxOaBase::Release(source);
}

TEST_F(KxOaSemanticPriorityTest, OtherClassesCloneToStoredPriorities) {
    KxOaCopyContext context;
    KxOaExSemanticPriority* stored = Make(2.0);
    EXPECT_EQ(stored->Clone(&context), stored);
    // Returning the object itself leaves no entry in the context, unlike the conversion of
    // TestWeight below.
    EXPECT_EQ(context.FindCopy(stored), nullptr);

    auto* weight = static_cast<TestWeight*>(TestWeight::Create());
    weight->AddRef();
    weight->SetUserName(u"Computed");
    weight->SetExtraByte(0x7);
    auto* copy = static_cast<KxOaExSemanticPriority*>(weight->Clone(&context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), KxOaExSemanticPriority::GetClassType());
    // GetPriority of the source is 1.5 * 2.0, and the copy stores the 3.0 without keeping the
    // formula.
    EXPECT_EQ(copy->GetPriority(), 3.0);
    EXPECT_EQ(copy->GetFlagWord(), weight->GetFlagWord());
    EXPECT_EQ(std::u16string(copy->UserName().GetData()), u"Computed");
    // Once per context: the second clone is the first copy, a new context makes another.
    EXPECT_EQ(weight->Clone(&context), copy);
    {
        KxOaCopyContext other;
        // The test takes no reference to this clone or to the first one, so it reads each only
        // while its context is alive.
        KxOaSceneBase* second = weight->Clone(&other);
        EXPECT_NE(second, copy);
        EXPECT_EQ(static_cast<KxOaExSemanticPriority*>(second)->GetPriority(), 3.0);
    }
    KxOaBase::Release(weight);
    KxOaBase::Release(stored);
}

}  // namespace

}  // namespace semantic_priority_test
