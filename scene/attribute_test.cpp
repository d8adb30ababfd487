/*
 * Exercises the attribute base classes and the binary attribute through small test classes: how
 * the flag word is laid out and stored at different stream versions, how dependents are told of
 * changes, and how binary data is kept, shown and read. StoredWord looks at the raw word in a
 * stream, while WriteOne and ReadOne carry an object through a full write and read. The fixture
 * registers the test classes on top of the library's components and prepares the read and write
 * contexts, which StoredWord clears after each use.
 */
#include "scene/attribute.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "scene/binary_attribute.h"
#include "scene/graph_data.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace attribute_test {

namespace {

// Serves as both the mask and the initial flags of TestMaterial, so a stored word of exactly 2
// means that nothing else was set.
constexpr uint32_t kMaterialMask = 2;

// A render attribute of the material kind.
class TestMaterial : public KxOaRenderAttribute {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestMaterial; }
    TestMaterial() : KxOaRenderAttribute(kMaterialMask) {}
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestMaterial); }
    uint32_t GetStateMask() const override { return kMaterialMask; }
};
int32_t TestMaterial::s_type = 0;

// A passive attribute that can also store a forged flag word.
class TestNote : public KxOaPassiveAttribute {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestNote; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestNote); }
    // With forgeWord set, the scene base part is written as usual and the word follows raw, in the
    // place where the attribute's own Write would put it. This yields bits that the normal path
    // does not store, such as the content bit at version 41.
    void Write(KxUWriteStream* stream) override {
        if (!forgeWord) return KxOaPassiveAttribute::Write(stream);
        KxOaSceneBase::Write(stream);
        stream->WriteKind12Word(forgedWord);
    }
    bool forgeWord = false;
    uint32_t forgedWord = 0;
};
int32_t TestNote::s_type = 0;

// A node stand-in that records the flags its attributes send.
class Recorder : public KxOaSceneBase {
public:
    void ClearFlags() override {}
    void SetFlags(uint32_t flags) override { received.push_back(flags); }
    std::vector<uint32_t> received;
};

class KxOaAttributeTest : public KxOaSceneStreamTest {
protected:
    // The components come first because the test classes name their types as parents; TearDown
    // goes the opposite way.
    void SetUp() override {
        KxOaBinaryAttribute::Initialise();
        KxOaRenderAttribute::Initialise();
        KxOaName::Initialise();
        KxOaRegisterClass(&TestMaterial::s_type, "TestMaterial", KxOaRenderAttribute::GetClassType(),
                          TestMaterial::Create);
        KxOaRegisterClass(&TestNote::s_type, "TestNote", KxOaPassiveAttribute::GetClassType(),
                          TestNote::Create);
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestNote::s_type);
        KxOaUnregisterClass(&TestMaterial::s_type);
        KxOaName::Terminate();
        KxOaRenderAttribute::Terminate();
        KxOaBinaryAttribute::Terminate();
    }

    // The flag word as stored: the scene base's names come first from version 22.
    uint32_t StoredWord(KxOaAttribute* object, int32_t version) {
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        BeginWrite(writer, version);
        // Write is called directly, so the stream starts with the object's own fields and the
        // reads below can step through them by hand.
        object->Write(&writer);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
        KxUReadStream reader(&sink);
        BeginRead(reader);
        KxUString user;
        // From version 22 the user name and the class name have to be consumed first; at 21 the
        // flag word is the first thing in the stream.
        if (version >= 22) {
            reader.ReadWideString(user);
            KxUStreamReadName(&reader);
        }
        const uint32_t word = reader.ReadKind12Word();
        EXPECT_TRUE(reader.End(true));
        m_read->Clear();
        return word;
    }
};

// Bit 16, 0x10000, is the content bit. A passive attribute writes it at version 40 and no longer
// at 41. A render attribute with a dependents list writes it at both versions tried here: mask 2
// then becomes 0x10002.
TEST_F(KxOaAttributeTest, ContentBitFollowsTheVersionAndTheDependentsList) {
    auto* note = new TestNote;
    note->AddRef();
    auto* material = new TestMaterial;
    material->AddRef();
    EXPECT_NE(StoredWord(note, 40) & 0x10000u, 0u);
    EXPECT_EQ(StoredWord(note, 41) & 0x10000u, 0u);
    // Exact equality, so this also shows that the render mark is not part of the stored word.
    EXPECT_EQ(StoredWord(material, 449), kMaterialMask);
    material->EnableDependents(true);
    EXPECT_EQ(StoredWord(material, 449), kMaterialMask | 0x10000u);
    EXPECT_EQ(StoredWord(material, 21), kMaterialMask | 0x10000u);
    KxOaBase::Release(material);
    KxOaBase::Release(note);
}

// What comes back is the presence of a list, not its contents: with a list enabled the object read
// has an empty one, and without it GetDependents is null. The content bit is what differs between
// the two stored words.
TEST_F(KxOaAttributeTest, RenderAttributesKeepTheirListAcrossAStream) {
    for (bool withList : {false, true}) {
        SCOPED_TRACE(withList);
        auto* material = new TestMaterial;
        material->AddRef();
        material->EnableDependents(withList);
        KxUStreamBuffer sink;
        WriteOne(sink, material, 449);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(read->GetType(), TestMaterial::s_type);
        auto* back = static_cast<TestMaterial*>(read);
        EXPECT_EQ(back->GetDependents() != nullptr, withList);
        if (withList) {
            EXPECT_EQ(back->GetDependents()->GetLength(), 0);
        }
        EXPECT_TRUE(back->IsRenderAttribute());
        EXPECT_EQ(back->GetStateFlags(), kMaterialMask);
        KxOaBase::Release(read);
        KxOaBase::Release(material);
    }
}

// The stored word holds the state flags in bits 0 to 15, the content bit in 16, the class bit in
// 17 and the extra byte in 24 to 31; bits 18 to 23 stay zero. The first case gives 0x5A028001.
TEST_F(KxOaAttributeTest, ExtraByteClassBitAndFlagsRoundTrip) {
    const struct {
        int32_t version;
        uint8_t extra;
        bool classBit;
        uint32_t flags;
    } cases[] = {
        {449, 0x5A, true, 0x8001}, {449, 0, false, 0}, {41, 0xFF, true, 0xFFFF}, {21, 0x5A, false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto* note = new TestNote;
        note->AddRef();
        note->SetExtraByte(c.extra);
        note->SetClassBit(c.classBit);
        note->SetStateFlags(c.flags);
        const uint32_t word = StoredWord(note, c.version);
        EXPECT_EQ(word >> 24, c.extra);
        EXPECT_EQ((word >> 17) & 1u, c.classBit ? 1u : 0u);
        EXPECT_EQ((word >> 18) & 0x3Fu, 0u);
        KxUStreamBuffer sink;
        WriteOne(sink, note, c.version);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        // The whole word must match, so nothing stored only for an older version, such as the
        // content bit, may leak into the object read.
        EXPECT_EQ(static_cast<KxOaAttribute*>(read)->GetFlagWord(), note->GetFlagWord());
        EXPECT_FALSE(static_cast<KxOaAttribute*>(read)->IsRenderAttribute());
        KxOaBase::Release(read);
        KxOaBase::Release(note);
    }
}

// The forged word 0x10005 holds the content bit and flags 5. Version 40 accepts it and keeps the 5
// as state flags; versions 41 and 449 give error 16 and no object.
TEST_F(KxOaAttributeTest, ContentBitOnAPassiveAttributeIsAnErrorFromVersion41) {
    for (int32_t version : {40, 41, 449}) {
        SCOPED_TRACE(version);
        auto* note = new TestNote;
        note->AddRef();
        note->forgeWord = true;
        note->forgedWord = 0x10000u | 5u;
        KxUStreamBuffer sink;
        WriteOne(sink, note, version);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        if (version < 41) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(error, 0);
            EXPECT_EQ(static_cast<KxOaAttribute*>(read)->GetStateFlags(), 5u);
        } else {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(error, 16);
        }
        if (read) KxOaBase::Release(read);
        KxOaBase::Release(note);
    }
}

// The recorders live on the stack, so the list is switched off and the material released before
// they go out of scope.
TEST_F(KxOaAttributeTest, DependentsLearnOfChanges) {
    auto* material = new TestMaterial;
    material->AddRef();
    Recorder first, second;
    material->AddDependent(&first);  // no list yet: ignored
    material->SetFlags(7);
    EXPECT_TRUE(first.received.empty());
    material->EnableDependents(true);
    material->AddDependent(&first);
    material->AddDependent(&second);
    // The list keeps duplicates: it is now first, second, first, and one SetFlags call reaches
    // first twice.
    material->AddDependent(&first);
    material->SetFlags(4);
    EXPECT_EQ(first.received, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(second.received, (std::vector<uint32_t>{4}));
    // With three entries the usage is the object's size plus 24. A type filter of 0 or the render
    // type counts the object; the passive type, which is no ancestor of it, gives 0.
    EXPECT_EQ(KxOaGetMemoryUsage(material, 0, 0), material->GetSize() + 24);
    EXPECT_EQ(KxOaGetMemoryUsage(material, KxOaRenderAttribute::GetClassType(), 0), material->GetSize() + 24);
    EXPECT_EQ(KxOaGetMemoryUsage(material, KxOaPassiveAttribute::GetClassType(), 0), 0u);

    // Removes one entry only, the earliest match, so the later entry for first stays behind
    // second.
    material->RemoveDependent(&first);
    ASSERT_EQ(material->GetDependents()->GetLength(), 2);
    EXPECT_EQ(material->GetDependents()->GetAt(0), &second);
    EXPECT_EQ(material->GetDependents()->GetAt(1), &first);

    material->ClearFlags();
    EXPECT_EQ(material->GetStateFlags(), 0u);
    EXPECT_TRUE(material->IsRenderAttribute());
    first.received.clear();
    second.received.clear();
    // Rebuilds the flags from the state mask and sends them on, so each recorder gets 2 once.
    material->UpdateStateFlags();
    EXPECT_EQ(material->GetStateFlags(), kMaterialMask);
    EXPECT_EQ(first.received, (std::vector<uint32_t>{kMaterialMask}));
    EXPECT_EQ(second.received, (std::vector<uint32_t>{kMaterialMask}));
    material->EnableDependents(false);
    EXPECT_EQ(material->GetDependents(), nullptr);
    EXPECT_EQ(KxOaGetMemoryUsage(material, 0, 0), material->GetSize());
    KxOaBase::Release(material);
}

TEST_F(KxOaAttributeTest, CopyToCopiesNamesAndTheWholeFlagWord) {
    auto* source = new TestMaterial;
    source->AddRef();
    source->SetUserName(u"Steel");
    source->SetClassUserName(KxUName::Create(u"Metal", "TestMetal", nullptr));
    source->SetExtraByte(0x21);
    source->SetClassBit(true);
    // A passive target makes the copied render mark visible: the copy changes what
    // IsRenderAttribute reports, although the object is still a TestNote.
    auto* target = new TestNote;
    target->AddRef();
    KxOaCopyContext context;
    source->CopyTo(&context, target);
    EXPECT_EQ(target->GetFlagWord(), source->GetFlagWord());
    EXPECT_TRUE(target->IsRenderAttribute());  // the whole word travels
    EXPECT_EQ(std::u16string(target->UserName().GetData()), u"Steel");
    ASSERT_NE(target->GetClassName(), nullptr);
    EXPECT_STREQ(target->GetTypeName(), "TestMetal");
    EXPECT_EQ(source->Clone(&context), source);  // attributes are shared unless a class clones
    KxOaBase::Release(target);
    KxOaBase::Release(source);
}

// The base class gives a plain record that points back at the attribute with a use count of 0; the
// test has to delete it. A plain attribute adds no properties, so the vector stays empty.
TEST_F(KxOaAttributeTest, AttributesMakePlainGraphRecords) {
    auto* note = new TestNote;
    note->AddRef();
    KxOaGraphAttribData* record = note->CreateGraphData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->object, note);
    EXPECT_EQ(record->useCount, 0);
    note->ApplyToState(record, nullptr);
    delete record;
    KxOaPropertyVector properties;
    note->GetProperties(&properties, nullptr, 15);
    EXPECT_EQ(properties.GetLength(), 0);
    KxOaBase::Release(note);
}

TEST_F(KxOaAttributeTest, ComponentsCountTheirTypes) {
    const int32_t passive = KxOaPassiveAttribute::GetClassType();
    const int32_t render = KxOaRenderAttribute::GetClassType();
    EXPECT_TRUE(KxOaPassiveAttribute::IsInitialised());
    EXPECT_TRUE(KxOaRenderAttribute::IsInitialised());
    EXPECT_TRUE(KxOaIsAbstractType(KxOaAttribute::GetClassType()));
    EXPECT_EQ(KxOaGetParentType(render), KxOaAttribute::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaAttribute::GetClassType()), KxOaSceneBase::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaBinaryAttribute::GetClassType()), passive);
    EXPECT_TRUE(KxOaTypeIsKindOf(KxOaBinaryAttribute::GetClassType(), KxOaAttribute::GetClassType()));
    // The attribute component and each kind's own component hold one registration each.
    EXPECT_EQ(KxOaGetRegistrationCount(passive), 2);
    EXPECT_EQ(KxOaGetRegistrationCount(render), 2);
    // Drops only the render component's own registration. The one held by the attribute component
    // keeps the type alive, which is why its number is unchanged after Initialise. That second
    // call also restores the balance for TearDown.
    KxOaRenderAttribute::Terminate();
    EXPECT_EQ(KxOaGetRegistrationCount(render), 1);
    KxOaRenderAttribute::Initialise();
    EXPECT_EQ(KxOaGetRegistrationCount(render), 2);
    EXPECT_EQ(KxOaRenderAttribute::GetClassType(), render);
}

// Binary attributes.

std::vector<uint8_t> Counting(int32_t count) {
    // Values wrap at 256, so byte 256 is 0 again. The count must not be negative, as it becomes
    // the vector's size.
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) bytes[size_t(i)] = uint8_t(i);
    return bytes;
}

std::u16string PropertyText(KxOaBinaryAttribute* attribute, KxUNameTable* names) {
    KxOaPropertyVector properties;
    attribute->GetProperties(&properties, names, 15);
    EXPECT_EQ(properties.GetLength(), 1);
    // EXPECT does not stop the function and ASSERT cannot be used where a value is returned, so a
    // wrong count has to leave here before GetAt.
    if (properties.GetLength() != 1) return {};
    KxOaProperty* property = properties.GetAt(0);
    EXPECT_STREQ(property->GetName()->GetInternalName(), "KxOaTextAttributeText");
    EXPECT_EQ(property->Value().GetType(), KxUData::eWString);
    // The conversion to std::u16string copies the text before the vector goes out of scope.
    return property->Value().GetWString();
}

// The newline goes between groups of eight and not after the last: 8 bytes give one line of 16
// digits, and a ninth byte adds a newline and 08.
TEST_F(KxOaAttributeTest, HexTextHasTwoDigitsPerByteAndALineEveryEightBytes) {
    const struct {
        std::vector<uint8_t> bytes;
        const char16_t* text;
    } cases[] = {
        {{}, u""},
        {{0x00, 0xAB, 0x10}, u"00AB10"},
        {{0xFF, 0x0F, 0xF0, 1, 2, 3, 4, 5}, u"FF0FF00102030405"},
        {Counting(9), u"0001020304050607\n08"},
        {Counting(17), u"0001020304050607\n08090A0B0C0D0E0F\n10"},
    };
    for (const auto& c : cases) {
        KxUString out;
        out.Append(u">");
        KxOaAppendHexText(c.bytes.data(), int32_t(c.bytes.size()), &out);
        EXPECT_EQ(std::u16string(out.GetData()), u">" + std::u16string(c.text));
    }
}

TEST_F(KxOaAttributeTest, BinaryPropertyShowsTheBytesUpToTheOption) {
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("general.properties.binary_attribute.max_binary_bytes"));
    EXPECT_EQ(KxUOptionSet::GetGlobalInt32("general.properties.binary_attribute.max_binary_bytes"), 16);
    auto* binary = static_cast<KxOaBinaryAttribute*>(KxOaBinaryAttribute::Create());
    binary->AddRef();
    EXPECT_EQ(PropertyText(binary, nullptr), u"");
    const std::vector<uint8_t> twenty = Counting(20);
    // Twenty bytes exceed the limit of 16, so two full lines appear, followed by dots on a line of
    // their own. Three bytes fit and show in full.
    binary->SetData(twenty.data(), 20);
    EXPECT_EQ(PropertyText(binary, nullptr), u"0001020304050607\n08090A0B0C0D0E0F\n...");
    const uint8_t three[] = {0x00, 0xAB, 0x10};
    binary->SetData(three, 3);
    EXPECT_EQ(PropertyText(binary, nullptr), u"00AB10");

    KxUNameTable names;
    EXPECT_EQ(PropertyText(binary, &names), u"00AB10");
    EXPECT_EQ(names.Count(), 1u);
    EXPECT_EQ(PropertyText(binary, &names), u"00AB10");
    EXPECT_EQ(names.Count(), 1u);

    // The vector is emptied first.
    KxOaPropertyVector properties;
    binary->GetProperties(&properties, nullptr, 15);
    binary->GetProperties(&properties, nullptr, 15);
    EXPECT_EQ(properties.GetLength(), 1);
    EXPECT_EQ(binary->Clone(nullptr), binary);
    KxOaBase::Release(binary);
}

TEST_F(KxOaAttributeTest, SetDataCopiesAndFreesItsBlock) {
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    auto* binary = static_cast<KxOaBinaryAttribute*>(KxOaBinaryAttribute::Create());
    binary->AddRef();
    std::vector<uint8_t> bytes = Counting(100);
    binary->SetData(bytes.data(), 100);
    bytes[0] = 99;
    ASSERT_EQ(binary->GetDataSize(), 100);
    EXPECT_EQ(binary->GetData()[0], 0);
    // A size of 0 frees the block even with a valid pointer, and a negative size is treated the
    // same way.
    binary->SetData(bytes.data(), 0);
    EXPECT_EQ(binary->GetData(), nullptr);
    EXPECT_EQ(binary->GetDataSize(), 0);
    binary->SetData(bytes.data(), -5);
    EXPECT_EQ(binary->GetDataSize(), 0);
    bytes.resize(4096);
    binary->SetData(bytes.data(), 4096);
    // Replacing a block by a smaller one has to give back the old one, or the allocation count at
    // the end would be off.
    binary->SetData(bytes.data(), 4000);
    KxOaBase::Release(binary);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

// Versions 22 and 21 lie on either side of the move of the names into the scene base. The text
// cases use the stream's text form, and the large one checks that 1048576 bytes come back whole.
TEST_F(KxOaAttributeTest, BinaryAttributesRoundTrip) {
    const struct {
        const char* name;
        int32_t version;
        bool text;
        int32_t size;
    } cases[] = {
        {"current", 449, false, 20},          {"empty", 449, false, 0},
        {"text form", 449, true, 33},         {"names in the base", 22, false, 5},
        {"names in the class", 21, false, 5}, {"old text", 21, true, 9},
        {"large", 449, false, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* binary = static_cast<KxOaBinaryAttribute*>(KxOaBinaryAttribute::Create());
        binary->AddRef();
        binary->SetUserName(u"Blob");
        binary->SetClassUserName(KxUName::Create(u"Raw data", "TestRawData", nullptr));
        binary->SetExtraByte(3);
        const std::vector<uint8_t> bytes = Counting(c.size);
        binary->SetData(bytes.data(), c.size);
        KxUStreamBuffer sink;
        WriteOne(sink, binary, c.version, c.text);
        int32_t error = 0;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(read->GetType(), KxOaBinaryAttribute::GetClassType());
        auto* back = static_cast<KxOaBinaryAttribute*>(read);
        ASSERT_EQ(back->GetDataSize(), c.size);
        // An empty attribute has a null block, and memcmp must not be given null even for length
        // 0.
        if (c.size > 0) {
            EXPECT_EQ(std::memcmp(back->GetData(), bytes.data(), size_t(c.size)), 0);
        }
        EXPECT_STREQ(back->GetTypeName(), "TestRawData");
        KxUString className;
        back->GetClassUserName(&className);
        EXPECT_EQ(std::u16string(className.GetData()), u"Raw data");
        // Before 22 an attribute of this class keeps no user name.
        if (c.version >= 22) {
            EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Blob");
        }
        EXPECT_EQ(back->GetExtraByte(), 3);
        KxOaBase::Release(read);
        KxOaBase::Release(binary);
    }
}

// Builds the record by hand, because SetData does not keep a negative size. The fields follow the
// order Read expects: names, flag word, size, bytes. Four bytes are present whatever the size
// claims.
TEST_F(KxOaAttributeTest, BinarySizesOutsideTheLimitLeaveNoBlock) {
    const struct {
        int32_t size;
        int32_t error;
    } cases[] = {{-1, 16}, {KxOaBinaryAttribute::kMaxStoredBytes + 1, 16}, {0x7FFFFFFF, 16}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            writer.WriteKxUString(KxUString());
            KxUStreamWriteName(&writer, nullptr);
            writer.WriteKind12Word(0);
            writer.WriteInt32Value(c.size);
            writer.WriteBytes("abcd", 4);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        auto* binary = static_cast<KxOaBinaryAttribute*>(KxOaBinaryAttribute::Create());
        binary->AddRef();
        const uint8_t old[] = {1, 2};
        // Existing data shows that Read drops the previous block in the error cases and also for
        // size 0, which is no error.
        binary->SetData(old, 2);
        binary->Read(&reader);
        EXPECT_EQ(reader.error, c.error);
        EXPECT_EQ(binary->GetDataSize(), 0);
        EXPECT_EQ(binary->GetData(), nullptr);
        reader.End(true);
        m_read->Clear();
        KxOaBase::Release(binary);
    }
}

TEST_F(KxOaAttributeTest, TruncatedBinaryDataEndsAtTheStreamError) {
    KxUStreamBuffer sink;
    auto* binary = static_cast<KxOaBinaryAttribute*>(KxOaBinaryAttribute::Create());
    binary->AddRef();
    const std::vector<uint8_t> bytes = Counting(64);
    binary->SetData(bytes.data(), 64);
    WriteOne(sink, binary, 449);
    KxOaBase::Release(binary);
    std::vector<uint8_t> stored(sink.GetData(), sink.GetData() + sink.GetLength());
    // Cuts at three depths must each give an error. Whether an object still comes back is left
    // open, so it is released when there is one.
    for (size_t keep : {stored.size() - 1, stored.size() - 40, stored.size() / 2}) {
        SCOPED_TRACE(keep);
        KxUStreamBuffer cut;
        cut.SetBuffer(stored.data(), keep, 1);
        int32_t error = 0;
        KxOaBase* read = ReadOne(cut, &error);
        EXPECT_NE(error, 0);
        if (read) KxOaBase::Release(read);
    }
}

}  // namespace

// The option goes with the last user of the component.
TEST(KxOaBinaryAttributeComponent, OptionLivesWithTheComponent) {
    const char* option = "general.properties.binary_attribute.max_binary_bytes";
    // This test stands outside the fixture, whose SetUp would already have defined the option, so
    // it starts the option system itself.
    KxUOption::Init();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(option));
    KxOaBinaryAttribute::Initialise();
    KxOaBinaryAttribute::Initialise();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined(option));
    EXPECT_TRUE(KxOaBinaryAttribute::IsInitialised());
    // Two Initialise calls need two Terminate calls; the first one leaves the option in place.
    KxOaBinaryAttribute::Terminate();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined(option));
    KxOaBinaryAttribute::Terminate();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(option));
    EXPECT_FALSE(KxOaBinaryAttribute::IsInitialised());
    KxUOption::Term();
}

}  // namespace attribute_test
