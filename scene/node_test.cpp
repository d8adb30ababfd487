/*
 * Checks scene nodes from outside: what their data look like in a stream at different versions,
 * how they hold, find, replace and copy attributes, and which changes they announce. The fixture
 * registers the classes and makes a write and a read context for each test, and a test sets
 * options such as paging on these before it streams. WriteData and ReadData pass a node's bare
 * data through a buffer in memory, and RoundTrip joins the two. Counts are kept by hand: a node
 * from NewNode, ReadData or RoundTrip carries one count that the test releases.
 */
#include "scene/node.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "runtime/name.h"
#include "scene/graph_data.h"
#include "scene/guid_attribute.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/scene_stream_testing.h"
#include "scene/transform_attribute.h"
#include "storage/checksum.h"

namespace node_test {

namespace {

// A node class that can be streamed, and that records what reaches SetFlags with the own change
// byte at that moment.
class TestNode : public KxOaNode {
public:
    // Registration gets the address of this field, so a TestNode reports a usable type only
    // between SetUp and TearDown.
    static int32_t s_type;
    static KxOaBase* Create() { return new TestNode; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestNode); }
    void SetFlags(uint32_t flags) override {
        // Both records are taken before the base class runs, so ownAtCall shows whether the own
        // change byte was marked ahead of the call and not by it.
        calls.push_back(flags);
        ownAtCall.push_back(GetOwnChanges());
        KxOaNode::SetFlags(flags);
    }
    std::vector<uint32_t> calls;
    std::vector<uint8_t> ownAtCall;
};
int32_t TestNode::s_type = 0;

class KxOaNodeTest : public KxOaSceneStreamTest {
protected:
    // TestNode is registered as a kind of KxOaNode through that class's type, so the node class
    // has to be initialised first; TearDown undoes the steps in reverse order.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaNode::Initialise();
        KxOaTransform::Initialise();
        KxOaRegisterClass(&TestNode::s_type, "TestNode", KxOaNode::GetClassType(), TestNode::Create);
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestNode::s_type);
        KxOaTransform::Terminate();
        KxOaNode::Terminate();
        KxOaName::Terminate();
    }

    TestNode* NewNode() {
        auto* node = new TestNode;
        node->AddRef();
        return node;
    }
    // The transform comes back without a count: the node it is added to becomes its holder, and a
    // test that needs it after that node lets go takes its own. With dependents true it keeps a
    // list in which the nodes carrying it are entered.
    static KxOaExTrans* NewTranslation(double x, bool dependents) {
        auto* transform = new KxOaExTrans({x, 0, 0});
        transform->EnableDependents(dependents);
        return transform;
    }

    int32_t Headerless(int32_t version) const { return m_tag.GetLength() > 0 ? 0 : version; }

    // The node's data alone (no object reference around it), written at a version.
    void WriteData(KxUStreamBuffer& sink, KxOaNode* node, int32_t version) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, version);
        node->Write(&writer);
        // ASSERT_TRUE needs a function returning void and leaves just this helper, so a test goes
        // on after a failure here.
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    // Read into a new node, counted for the caller, with the stream's error.
    TestNode* ReadData(KxUStreamBuffer& sink, int32_t version, int32_t* error) {
        TestNode* node = NewNode();
        KxUReadStream reader(&sink);
        BeginRead(reader, true, Headerless(version));
        node->Read(&reader);
        *error = reader.error;
        reader.End(true);
        m_read->Clear();
        return node;
    }
    TestNode* RoundTrip(KxOaNode* node, int32_t version) {
        KxUStreamBuffer sink;
        WriteData(sink, node, version);
        // Starts at -1 so that an error never written by ReadData would not pass for 0. EXPECT_EQ
        // serves here because the fatal ASSERT forms cannot be used in a function that returns a
        // value.
        int32_t error = -1;
        TestNode* back = ReadData(sink, version, &error);
        EXPECT_EQ(error, 0);
        return back;
    }
};

// The cases sit on both sides of a version limit. An extra byte of 0x1F is stored as 0x0B at 77
// and as 0x0F at 78, so 0x04 begins at 78 and 0x10 is stored at neither. Collapse code 3 is
// dropped at 248 and kept at 249, although codes 1, 2 and 4 are already stored at 100.
TEST_F(KxOaNodeTest, StoredFlagWordFollowsTheVersion) {
    const struct {
        uint8_t extra;
        uint32_t collapse;
        bool further;
        int32_t version;
        uint32_t stored;
    } cases[] = {
        {0x1F, 0, false, 77, 0x0Bu << 24},
        {0x1F, 0, false, 78, 0x0Fu << 24},
        {0, 3, false, 248, 0},
        {0, 3, false, 249, 3u << 18},
        {0, 4, false, 249, 1u << 21},
        {0, 7, false, 449, (3u << 18) | (1u << 21)},
        {0, 1, false, 100, 1u << 18},
        {0, 2, false, 100, 1u << 19},
        {0, 4, false, 100, 1u << 21},
        {0, 4, false, 4, 0},
        {0, 0, true, 449, 1u << 20},
    };
    // In the stored word the two low bits of the collapse code are bits 18 and 19 and its third is
    // bit 21, because bit 20 holds the further bit. Code 7 at 449 therefore gives 0x2C0000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TestNode* node = NewNode();
        node->SetExtraBit1(false);
        node->SetExtraByte(c.extra);
        // Clears the change bits that SetExtraByte leaves behind, which would show up in the
        // stored word; the two setters after it add none, as the expected words show.
        node->ClearFlags();
        node->SetCollapseCode(c.collapse);
        node->SetFurtherBit(c.further);
        EXPECT_EQ(KxOaNode::StoredFlagWord(node->GetFlagWord(), c.version), c.stored);
        KxOaBase::Release(node);
    }
    // Change bytes travel as they are; class bits never do.
    EXPECT_EQ(KxOaNode::StoredFlagWord(0x0700ABCDu, 449), 0xABCDu);
}

TEST_F(KxOaNodeTest, FlagWordAndStoreIndexReadBack) {
    const struct {
        uint8_t extra;
        uint32_t collapse;
        int32_t version;
        uint8_t extraBack;
        uint32_t collapseBack;
    } cases[] = {
        {0x1F, 0, 77, 0x0B, 0}, {0x1F, 0, 78, 0x0F, 0}, {0, 3, 248, 0, 0}, {0, 3, 249, 0, 3},
        {0, 4, 4, 0, 0},        {0, 4, 100, 0, 4},      {0, 2, 100, 0, 2}, {0x09, 6, 449, 0x09, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        TestNode* node = NewNode();
        node->SetExtraByte(c.extra);
        node->SetCollapseCode(c.collapse);
        node->SetFurtherBit(true);
        TestNode* back = RoundTrip(node, c.version);
        EXPECT_EQ(back->GetExtraByte(), c.extraBack);
        EXPECT_EQ(back->GetCollapseCode(), c.collapseBack);
        EXPECT_TRUE(back->HasFurtherBit());
        EXPECT_EQ(back->GetOwnChanges(), node->GetOwnChanges());
        EXPECT_EQ(back->GetDescendantChanges(), node->GetDescendantChanges());
        KxOaBase::Release(back);
        KxOaBase::Release(node);
    }
    for (int32_t version : {214, 215}) {
        TestNode* node = NewNode();
        node->SetStoreIndex(7);
        TestNode* back = RoundTrip(node, version);
        EXPECT_EQ(back->GetStoreIndex(), version == 214 ? 0u : 7u);
        KxOaBase::Release(back);
        KxOaBase::Release(node);
    }
}

TEST_F(KxOaNodeTest, AttributesTravelAsObjects) {
    TestNode* node = NewNode();
    node->SetUserName(u"Pump");
    node->AddAttribute(new KxOaExTextAttribute(u"Tag", u"P-101"));
    node->AddAttribute(NewTranslation(5, true));
    KxUStreamBuffer sink;
    // WriteOne and ReadOne send the node as an object with its class, so the reader makes the node
    // itself, whereas ReadData fills one made beforehand.
    WriteOne(sink, node, 449);
    int32_t error = -1;
    auto* back = static_cast<TestNode*>(ReadOne(sink, &error));
    ASSERT_EQ(error, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Pump");
    ASSERT_EQ(back->GetAttributeCount(), 2);
    // Asking for the base class finds the KxOaExTextAttribute that was added, since the search
    // takes derived classes too; the transform is found the same way.
    auto* text = static_cast<KxOaTextAttribute*>(back->FindAttribute(KxOaTextAttribute::GetClassType()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text->GetText()), u"P-101");
    auto* transform = static_cast<KxOaExTrans*>(back->FindAttribute(KxOaTransform::GetClassType()));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetTranslation().x, 5.0);
    ASSERT_NE(transform->GetDependents(), nullptr);
    EXPECT_EQ(transform->GetDependents()->IndexOf(back), 0);
    KxOaBase::Release(back);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, PagingWritesPageableAttributesAsNull) {
    TestNode* node = NewNode();
    node->AddAttribute(new KxOaExTextAttribute(u"Once", u"a"));
    auto* shared = new KxOaExTextAttribute(u"Shared", u"b");
    shared->AddRef();
    node->AddAttribute(shared);
    node->AddAttribute(NewTranslation(1, false));
    // Of the three just the first qualifies: a text attribute held by this node alone. The second
    // has another holder, and the transform stays out though nothing else holds it.
    EXPECT_TRUE(KxOaAttributeIsPageable(node->GetAttribute(0)));
    EXPECT_FALSE(KxOaAttributeIsPageable(shared));
    EXPECT_FALSE(KxOaAttributeIsPageable(node->GetAttribute(2)));

    KxUStreamBuffer sink;
    // Both contexts have to be paging. The writer then puts a null in place of the pageable
    // attribute, and the reader takes that null as a slot paged out instead of as an error.
    m_write->paging = 1;
    WriteData(sink, node, 449);
    m_read->paging = 1;
    int32_t error = -1;
    TestNode* back = ReadData(sink, 449, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(back->GetAttributeCount(), 3);
    EXPECT_TRUE(back->IsPagedOutAt(0));
    EXPECT_FALSE(back->IsPagedOutAt(1));
    EXPECT_FALSE(back->IsPagedOutAt(2));
    // A search for a render attribute passes the empty slot by.
    EXPECT_NE(back->FindAttribute(KxOaTransform::GetClassType()), nullptr);
    // This has to be asked before GetAttribute(0), which fills the slot and ends the paged-out
    // state.
    EXPECT_TRUE(back->IsPagedOutAt(0));
    // In no paging partition the slot cannot come back: the stand-in attribute takes it, for good.
    KxOaAttribute* stand = back->GetAttribute(0);
    EXPECT_EQ(stand, KxOaNode::GetStandInAttribute());
    EXPECT_TRUE(back->IsPlaceholderAt(0));
    EXPECT_EQ(back->GetAttribute(0), stand);
    KxUString classText;
    stand->GetClassUserName(&classText);
    EXPECT_EQ(std::u16string(classText.GetData()), u"???");
    EXPECT_STREQ(stand->GetTypeName(), "KxOaNodeDummyPropertyAttribute");
    EXPECT_EQ(std::u16string(static_cast<KxOaTextAttribute*>(stand)->GetText()), u"???");

    // The same bytes outside paging: error 16, the attributes read before the null kept.
    m_read->paging = 0;
    KxOaBase::Release(back);
    back = ReadData(sink, 449, &error);
    EXPECT_EQ(error, 16);
    // The null is the first of the three, so no attribute came before it;
    // NullAfterAttributesKeepsThoseRead has it second and keeps one.
    EXPECT_EQ(back->GetAttributeCount(), 0);
    KxOaBase::Release(back);

    // An empty slot outside paging is written as what it pages in to.
    m_write->paging = 0;
    node->SetAttributeEntry(0, nullptr);
    KxUStreamBuffer plain;
    WriteData(plain, node, 449);
    back = ReadData(plain, 449, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(back->GetAttributeCount(), 3);
    EXPECT_STREQ(back->GetAttribute(0)->GetTypeName(), "KxOaNodeDummyPropertyAttribute");
    KxOaBase::Release(back);
    KxOaBase::Release(shared);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, NullAfterAttributesKeepsThoseRead) {
    TestNode* node = NewNode();
    node->AddAttribute(NewTranslation(1, false));
    node->AddAttribute(new KxOaExTextAttribute(u"Gone", u"x"));
    KxUStreamBuffer sink;
    // The writer alone is paging, so the text attribute turns into a null that the reader does not
    // accept. The transform comes first and cannot be paged, so it is read before the error.
    m_write->paging = 1;
    WriteData(sink, node, 449);
    int32_t error = -1;
    TestNode* back = ReadData(sink, 449, &error);
    EXPECT_EQ(error, 16);
    ASSERT_EQ(back->GetAttributeCount(), 1);
    EXPECT_NE(back->FindAttribute(KxOaTransform::GetClassType()), nullptr);
    KxOaBase::Release(back);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, OmittingPropertiesKeepsRenderAttributes) {
    TestNode* node = NewNode();
    node->AddAttribute(new KxOaExNameAttribute);
    node->AddAttribute(NewTranslation(2, false));
    node->AddAttribute(new KxOaExTextAttribute(u"Note", u"n"));
    m_write->omitProperties = 1;
    // RoundTrip also expects error 0, so the count written must be that of the one attribute kept
    // and not the three on the node, or the reader would look for objects that are not there.
    TestNode* back = RoundTrip(node, 449);
    ASSERT_EQ(back->GetAttributeCount(), 1);
    EXPECT_NE(back->FindAttribute(KxOaTransform::GetClassType()), nullptr);
    KxOaBase::Release(back);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, BadAttributeListsEndWithTheirErrors) {
    // Hand-made data: the node's head, then an attribute list of the given count and objects.
    auto write = [&](KxUStreamBuffer& sink, int32_t count, KxOaBase* object) {
        TestNode* head = NewNode();
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 449);
        // The qualified call writes just the base part of the node. The two zeros and the count
        // then stand where a node's own data would, so this order has to follow what KxOaNode
        // reads at 449.
        head->KxOaSceneBase::Write(&writer);
        writer.WriteKind12Word(0);
        writer.WriteUInt32(0u);
        writer.WriteInt32Value(count);
        if (object) KxOaWriteObject(&writer, object);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
        KxOaBase::Release(head);
    };
    TestNode* other = NewNode();
    KxUStreamBuffer notAttribute;
    write(notAttribute, 1, other);
    int32_t error = -1;
    TestNode* back = ReadData(notAttribute, 449, &error);
    EXPECT_EQ(error, 24);
    EXPECT_EQ(back->GetAttributeCount(), 0);
    KxOaBase::Release(back);

    // A huge count over one attribute: the data run out, nothing near the count is allocated.
    auto* text = new KxOaExTextAttribute(u"One", u"1");
    text->AddRef();
    KxUStreamBuffer huge;
    write(huge, INT_MAX, text);
    back = ReadData(huge, 449, &error);
    EXPECT_NE(error, 0);
    EXPECT_EQ(back->GetAttributeCount(), 1);
    KxOaBase::Release(back);

    // A negative count: error 16, no attributes.
    KxUStreamBuffer negative;
    write(negative, -5, nullptr);
    back = ReadData(negative, 449, &error);
    EXPECT_EQ(error, 16);
    EXPECT_EQ(back->GetAttributeCount(), 0);
    KxOaBase::Release(back);
    KxOaBase::Release(text);
    KxOaBase::Release(other);
}

TEST_F(KxOaNodeTest, OldChangeRecordIsReadAndDropped) {
    TestNode* node = NewNode();
    node->AddAttribute(new KxOaExTextAttribute(u"Old", u"o"));
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 0);
        node->Write(&writer);
        // The old record: a definition of its stream type holding two null references.
        const int32_t streamType = KxOaGetStreamFormat()->FindClass("KxOaNodeModified");
        ASSERT_GT(streamType, 0);
        KxUStreamClass* entry = KxOaGetStreamFormat()->GetClass(streamType);
        int32_t created = -1;
        void* record = entry->create(nullptr, streamType, streamType, &created);
        writer.WriteObjectRef(record, streamType, nullptr);
        entry->finish(nullptr, streamType, record, entry);
        // The attribute went out with the node already, so this second write is a reference back
        // to it and marks the place right after the record.
        KxOaWriteObject(&writer, node->GetAttribute(0));
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    TestNode* back = NewNode();
    KxUReadStream reader(&sink);
    BeginReadVersionZero(reader);
    back->Read(&reader);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(back->GetAttributeCount(), 1);
    // The record is used up: what follows it comes next.
    KxOaBase* next = KxOaReadObject(&reader);
    EXPECT_EQ(reader.error, 0);
    // Had the record been left unread, this read would have met it here instead of the attribute
    // that back already holds. No count comes with the result, so there is nothing to release for
    // it.
    EXPECT_EQ(next, back->GetAttribute(0));
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(back);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, RenderAttributesListTheNodeAndNoteTheirMask) {
    TestNode* node = NewNode();
    KxOaExTrans* transform = NewTranslation(1, true);
    node->AddAttribute(transform);
    ASSERT_EQ(transform->GetDependents()->GetLength(), 1);
    EXPECT_EQ(transform->GetDependents()->GetAt(0), node);
    ASSERT_EQ(node->calls.size(), 1u);
    EXPECT_EQ(node->calls[0], 1u);
    EXPECT_EQ(node->ownAtCall[0] & 1u, 1u);

    // A passive attribute changes no state.
    node->calls.clear();
    node->AddAttribute(new KxOaExTextAttribute(u"Tag", u"t"));
    EXPECT_TRUE(node->calls.empty());

    // Replacing the transform by one without a list: the node leaves the old list, the mask goes out.
    KxOaExTrans* plain = NewTranslation(2, false);
    // Replacing gives up the node's count on the old transform, so the test takes one first to be
    // able to look at it afterwards.
    transform->AddRef();
    node->ReplaceAttribute(transform, plain);
    EXPECT_EQ(transform->GetDependents()->GetLength(), 0);
    ASSERT_EQ(node->calls.size(), 1u);
    EXPECT_EQ(node->calls[0], 1u);
    EXPECT_EQ(node->IndexOfAttribute(plain), 0);

    node->calls.clear();
    // The list runs plain, text before this and transform, plain, text after it; removal by kind
    // then takes plain and removal by pointer takes the transform, which leaves the text.
    node->InsertAttribute(0, transform);
    EXPECT_EQ(node->IndexOfAttribute(transform), 0);
    EXPECT_EQ(transform->GetDependents()->GetLength(), 1);
    node->RemoveAttributeOfKind(KxOaTransform::GetClassType());  // the last one: plain
    EXPECT_EQ(node->IndexOfAttribute(plain), -1);
    node->RemoveAttribute(transform);
    EXPECT_EQ(transform->GetDependents()->GetLength(), 0);
    // Three edits were made since the calls were cleared, yet two calls are expected, so one of
    // the edits passes on no mask.
    EXPECT_EQ(node->calls, (std::vector<uint32_t>{1u, 1u}));
    EXPECT_EQ(node->GetAttributeCount(), 1);
    EXPECT_EQ(transform->GetRefCount(), 1u);
    KxOaBase::Release(transform);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, FindsByTypeNameAndClassText) {
    TestNode* node = NewNode();
    auto* label = new KxOaExTextAttribute(u"Tag", u"t");
    // The internal part of this name answers the search by type name and the text part the search
    // by class text. An attribute without such a name answers to its C++ class name.
    label->SetClassUserName(KxUName::ConstructInternalFirst("Label", u"Equipment label"));
    node->AddAttribute(new KxOaExTextAttribute(u"Plain", u"p"));
    node->AddAttribute(label);
    EXPECT_EQ(node->FindAttributeByTypeName("Label"), label);
    EXPECT_EQ(node->FindAttributeByTypeName("KxOaExTextAttribute"), node->GetAttribute(0));
    EXPECT_EQ(node->FindAttributeByTypeName("KxOaExTrans"), nullptr);
    EXPECT_EQ(node->FindAttributeByClassUserName(u"Equipment label"), label);
    EXPECT_EQ(node->FindAttributeByClassUserName(u"Nothing"), nullptr);
    EXPECT_EQ(node->FindAttribute(KxOaTransform::GetClassType()), nullptr);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, GuidOfAnUnplacedNodeComesFromItsAttribute) {
    TestNode* node = NewNode();
    EXPECT_EQ(node->GetGuid(), nullptr);
    auto* attribute = new KxOaGuidAttribute;
    KxUGuid guid;
    guid.Data1 = 0xA1B2C3D4;
    attribute->SetGuid(guid);
    node->AddAttribute(attribute);
    ASSERT_NE(node->GetGuid(), nullptr);
    EXPECT_TRUE(node->GetGuid()->Equals(guid));
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, DisplayByteNotifiesOnlyOnChange) {
    TestNode* node = NewNode();
    EXPECT_EQ(node->SetExtraBits(true, 0x01), 0x01);
    EXPECT_EQ(node->calls, (std::vector<uint32_t>{128u}));
    node->calls.clear();
    EXPECT_EQ(node->SetExtraBits(true, 0x01), 0x01);
    EXPECT_TRUE(node->calls.empty());
    EXPECT_EQ(node->SetExtraBits(true, 0x08), 0x09);
    EXPECT_EQ(node->calls, (std::vector<uint32_t>{130u}));
    node->calls.clear();
    EXPECT_EQ(node->SetExtraBits(false, 0x01), 0x08);
    EXPECT_EQ(node->calls, (std::vector<uint32_t>{130u}));
    node->calls.clear();
    // The byte is 0x08 already and the call still goes out: SetExtraByte does not compare first as
    // SetExtraBits does.
    node->SetExtraByte(0x08);
    EXPECT_EQ(node->calls, (std::vector<uint32_t>{130u}));
    node->calls.clear();
    node->SetExtraBit1(true);
    EXPECT_EQ(node->GetExtraByte(), 0x0A);
    EXPECT_TRUE(node->calls.empty());
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, ChangeBytesGatherAndClear) {
    TestNode* node = NewNode();
    node->SetFlags(2);
    EXPECT_EQ(node->GetDescendantChanges(), 2);
    node->SetFlags(4);
    EXPECT_EQ(node->GetDescendantChanges(), 6);
    node->SetExtraByte(0);
    node->ClearFlags();
    EXPECT_EQ(node->GetFlagWord() & KxOaNode::kChangeFlags, 0u);
    // Just the three low bits are kept: 13 is binary 1101, which leaves 101, or 5. The code is no
    // change flag, so the ClearFlags after it does not touch it.
    node->SetCollapseCode(13);
    EXPECT_EQ(node->GetCollapseCode(), 5u);
    node->ClearFlags();
    EXPECT_EQ(node->GetCollapseCode(), 5u);
    KxLBox3f box;
    node->GetBoundingBox(&box, 0);
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    EXPECT_EQ(box.min.x, 1.0);
    EXPECT_EQ(box.max.z, 0.0);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, MemoryCountsSlotsAndAttributesOnce) {
    TestNode* node = NewNode();
    auto* shared = new KxOaExTextAttribute(u"S", u"s");
    node->AddAttribute(shared);
    node->AddAttribute(shared);
    node->AddAttribute(NewTranslation(1, false));
    // An emptied slot still costs its 8 bytes but no attribute, and the attribute in two slots is
    // counted once, hence 3 * 8 and a single usage of shared.
    node->SetAttributeEntry(2, nullptr);
    const uint64_t usage = KxOaGetMemoryUsage(node, 0, 0);
    EXPECT_EQ(usage, node->GetSize() + 3 * 8 + KxOaGetMemoryUsage(shared, 0, 0));
    KxOaBase::Release(node);
}

// A node with a shape of its own: the unit box.
class BoxNode : public KxOaNode {
public:
    // A plain node reports an empty box, which would leave a transform nothing to move, so the box
    // test below needs this override.
    void GetBoundingBox(KxLBox3f* out, uint32_t) override {
        out->min = {0, 0, 0};
        out->max = {1, 1, 1};
    }
};

TEST_F(KxOaNodeTest, TransformedBoxFollowsTheTransformWhenAsked) {
    auto* node = new BoxNode;
    node->AddRef();
    KxLBox3f box;
    node->GetTransformedBoundingBox(&box, 1);
    EXPECT_EQ(box.max.x, 1.0);
    node->AddAttribute(NewTranslation(5, false));
    node->GetTransformedBoundingBox(&box, 0x100);  // the low byte is 0: the own box
    EXPECT_EQ(box.min.x, 0.0);
    // The mode's low byte is 1, so x from 0 to 1 becomes 5 to 6 while y, which the translation
    // leaves alone, still ends at 1.
    node->GetTransformedBoundingBox(&box, 1);
    EXPECT_EQ(box.min.x, 5.0);
    EXPECT_EQ(box.max.x, 6.0);
    EXPECT_EQ(box.max.y, 1.0);
    KxOaBase::Release(node);
}

TEST_F(KxOaNodeTest, CopiesCloneAttributesAndShareTheRest) {
    TestNode* source = NewNode();
    source->SetUserName(u"Valve");
    // A plain text attribute copies as a new concrete one that takes its text.
    auto* text = new KxOaTextAttribute;
    text->SetText(u"V-7");
    source->AddAttribute(text);
    KxOaExTrans* transform = NewTranslation(3, true);
    source->AddAttribute(transform);
    source->SetExtraBits(true, 0x01);
    source->SetCollapseCode(2);
    source->SetStoreIndex(9);

    KxOaCopyContext context;
    TestNode* copy = NewNode();
    // Each attribute decides how it is copied: the text attribute yields a new object of another
    // class, the transform yields itself and so gains the copy as its second dependent.
    source->CopyTo(&context, copy);
    EXPECT_EQ(std::u16string(copy->UserName().GetData()), u"Valve");
    ASSERT_EQ(copy->GetAttributeCount(), 2);
    EXPECT_NE(copy->GetAttribute(0), text);
    EXPECT_EQ(copy->GetAttribute(0)->GetType(), KxOaExTextAttribute::GetClassType());
    EXPECT_EQ(std::u16string(static_cast<KxOaTextAttribute*>(copy->GetAttribute(0))->GetText()), u"V-7");
    EXPECT_EQ(copy->GetAttribute(1), transform);  // its own class shares itself
    EXPECT_EQ(transform->GetDependents()->GetLength(), 2);
    EXPECT_EQ(transform->GetDependents()->IndexOf(copy), 1);
    EXPECT_EQ(copy->GetFlagWord(), source->GetFlagWord());
    EXPECT_EQ(copy->GetStoreIndex(), 9u);

    // In place, the plain attribute is replaced by its clone; what clones to itself stays once.
    KxOaCopyContext again;
    // The source held the one count on the first text attribute, so the pointer text must not be
    // used after this call.
    source->CopyTo(&again, source);
    ASSERT_EQ(source->GetAttributeCount(), 2);
    EXPECT_EQ(source->GetAttribute(0)->GetType(), KxOaExTextAttribute::GetClassType());
    EXPECT_NE(source->GetAttribute(0), copy->GetAttribute(0));
    EXPECT_EQ(source->GetAttribute(1), transform);
    // Still the source and the first copy: copying in place must not enter the source a second
    // time.
    EXPECT_EQ(transform->GetDependents()->GetLength(), 2);
    KxOaBase::Release(copy);
    KxOaBase::Release(source);
    EXPECT_EQ(KxOaNode::IsInitialised(), 1);
}

TEST_F(KxOaNodeTest, ChecksumTellsAttributesApart) {
    auto value = [&](const char16_t* userName, const char16_t* text, bool withClass) {
        TestNode* node = NewNode();
        auto* attribute = new KxOaExTextAttribute(userName, text);
        if (withClass) attribute->SetClassUserName(KxUName::ConstructInternalFirst("Label", u"Label"));
        node->AddAttribute(attribute);
        KxUChecksum checksum;
        node->AddAttributesToChecksum(&checksum);
        KxOaBase::Release(node);
        return checksum.GetValue();
    };
    const uint32_t base = value(u"Tag", u"a", false);
    EXPECT_EQ(value(u"Tag", u"a", false), base);
    EXPECT_NE(value(u"Tag", u"b", false), base);
    EXPECT_NE(value(u"Tog", u"a", false), base);
    EXPECT_NE(value(u"Tag", u"a", true), base);
    EXPECT_NE(value(nullptr, u"a", false), base);
}

TEST_F(KxOaNodeTest, TraversalStateTakesTheNodeAndItsAttributes) {
    TestNode* node = NewNode();
    KxOaExTrans* transform = NewTranslation(4, false);
    node->AddAttribute(new KxOaExTextAttribute(u"Tag", u"t"));
    node->AddAttribute(transform);
    node->SetExtraBits(true, 0x01);
    transform->SetStateFlags(0x01);

    KxOaGraphNodeData* record = node->CreateGraphData();
    EXPECT_EQ(record->object, node);
    EXPECT_TRUE(record->attributeRecords.IsEmpty());
    // A new node record has no attribute records, so the transform's own is put in by hand for
    // BuildTraversalState to find.
    KxOaGraphAttribData* transformRecord = transform->CreateGraphData();
    record->attributeRecords.PushBack(transformRecord);

    // Nothing settled from above: the transform's own flags count as changed and settled.
    KxOaGraphState state;
    node->BuildTraversalState(nullptr, record, &state);
    EXPECT_EQ(state.nodeRecord, record);
    EXPECT_EQ(state.changed, 0x01);
    EXPECT_EQ(state.mask, 0x01);
    EXPECT_EQ(state.nodeFlags, 0x01);
    EXPECT_EQ(state.transformRecord, transformRecord);
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f moved;
    KxLTransform3f::TransformPoint(&moved, &origin, &state.transform);
    EXPECT_EQ(moved.x, 4.0);

    // A transform change settled above marks the transform changed whatever its flags.
    transform->SetStateFlags(0);
    KxOaGraphState below;
    // With the transform's flags cleared, this preset mask is what leads to changed being 0x01.
    below.mask = 0x01;
    node->BuildTraversalState(nullptr, record, &below);
    EXPECT_EQ(below.changed, 0x01);
    delete transformRecord;
    delete record;
    KxOaBase::Release(node);
}

}  // namespace

}  // namespace node_test
