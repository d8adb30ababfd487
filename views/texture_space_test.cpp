/*
 * Checks texture spaces at two levels: single values written and read through the protocol, and
 * whole dictionaries written and read through the element. Values go into a memory buffer under a
 * chosen version and number format, come back from an aligned copy of the bytes, and are compared
 * with the source or with the defaults. Version 428 is the dividing line: from there a record
 * carries the form's fields, before it the kind alone. Other tests cut the bytes at every fourth
 * position, write kinds that no form has, and check which object owns which clone. The component
 * must be up for all of this, so the fixture starts it before each test and ends it afterwards.
 */
#include "views/texture_space.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/element_context.h"
#include "kernel/element_stream_testing.h"
#include "kernel/node_overrides_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "views/texture_space_element.h"
#include "views/texture_space_testing.h"

namespace texture_space_test {

namespace {

using node_overrides_testing::SharedTree;
using texture_space_testing::Changed;
using texture_space_testing::Same;

// The stream settings a value is written with. ReadValue must be given the same ones, since the
// helpers set them by hand on both streams.
struct Format {
    const char* name;
    int32_t typed;
    int32_t doubles;
};
constexpr Format kFormats[] = {{"binary doubles", 0, 1}, {"typed doubles", 1, 1}, {"typed floats", 1, 0}};

// Writes one bare value with no dictionary around it. The version is set after Begin and before
// the value, because the protocol consults it to decide whether the fields follow. The bytes are
// copied out since the buffer dies with the call.
std::vector<uint8_t> WriteValue(KxOpTextureSpaceProtocol* protocol, KxOpTextureSpace* space, int32_t version,
                                const Format& format) {
    KxUStreamBuffer buffer;
    KxUWriteStream stream(&buffer);
    stream.typed = format.typed;
    stream.doubles = format.doubles;
    EXPECT_TRUE(stream.Begin(false, false));
    stream.schemaVersion = version;
    protocol->WriteValue(&stream, space);
    EXPECT_EQ(stream.error, 0);
    stream.End();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// A binary stream of the one word, padded as the stream ends.
std::vector<uint8_t> KindOnly(uint32_t kind) {
    KxUStreamBuffer buffer;
    KxUWriteStream stream(&buffer);
    EXPECT_TRUE(stream.Begin(false, false));
    stream.WriteKind11Word(kind);
    stream.End();
    std::vector<uint8_t> bytes(buffer.GetData(), buffer.GetData() + buffer.GetLength());
    // The stream ends on a multiple of eight bytes, so a single word is followed by padding. The
    // next check fixes the word as little-endian: kind 3 gives 3, 0, 0, 0.
    EXPECT_EQ(bytes.size() % 8, 0u);
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
        (std::vector<uint8_t>{uint8_t(kind), uint8_t(kind >> 8), uint8_t(kind >> 16), uint8_t(kind >> 24)}));
    return bytes;
}

// The value read back and the stream's error.
std::unique_ptr<KxOpTextureSpace> ReadValue(KxOpTextureSpaceProtocol* protocol,
                                            const std::vector<uint8_t>& bytes, int32_t version,
                                            const Format& format, int32_t* error) {
    // A vector of 64-bit words gives the buffer eight-byte alignment, which a byte vector does not
    // promise. The extra word covers a remainder and keeps the storage non-empty: 4 bytes need 1
    // word, 12 bytes get 2, and 0 bytes still get 1.
    std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
    // The stream is told the true length, so the spare bytes in the last word are not part of its
    // data.
    if (!bytes.empty()) std::memcpy(aligned.data(), bytes.data(), bytes.size());
    KxUStreamBuffer buffer;
    buffer.SetBuffer(aligned.data(), bytes.size(), 0);
    KxUReadStream stream(&buffer);
    stream.typed = format.typed;
    stream.doubles = format.doubles;
    stream.Begin(false, false);
    // Both versions are set to the tested one after Begin; the protocol branches on schemaVersion.
    stream.schemaVersion = stream.dataVersion = version;
    // The unique_ptr takes ownership of what the protocol made. The error is taken before End, so
    // it is the one left by reading the value.
    std::unique_ptr<KxOpTextureSpace> space(static_cast<KxOpTextureSpace*>(protocol->ReadValue(&stream)));
    *error = stream.error;
    stream.End(false);
    return space;
}

class TextureSpaceTest : public ::testing::Test {
protected:
    // The members are built before this body runs and destroyed after the destructor's body, so
    // m_components is there for the whole time the element component is up.
    TextureSpaceTest() { KxOpTextureSpaceElement::Init(); }
    ~TextureSpaceTest() override { KxOpTextureSpaceElement::Term(); }

    KxOpTextureSpaceProtocol* Protocol() { return KxOpTextureSpaceProtocol::Get(); }

    node_overrides_testing::Components m_components;
};

}  // namespace

TEST_F(TextureSpaceTest, EachKindCreatesItsFormWithTheDefaultsAndOtherKindsNone) {
    // The comparisons below use memcmp, so they are bitwise: a -0.0 in place of 0.0 would fail.
    const double offset[3] = {0, 0, 0};
    const double scale[3] = {1, 1, 1};
    const double rotation[4] = {0, 0, 0, 1};
    for (int32_t kind = 0; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<KxOpTextureSpace> space(CreateTextureSpace(kind));
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->GetKind(), kind);
        EXPECT_EQ(std::memcmp(space->offset, offset, sizeof(offset)), 0);
        EXPECT_EQ(std::memcmp(space->scale, scale, sizeof(scale)), 0);
        EXPECT_EQ(std::memcmp(space->rotation, rotation, sizeof(rotation)), 0);
        // Stays null for the sphere and explicit forms, which have no map, and so skips the map
        // checks at the end of the loop.
        const KxOpTextureSpaceMap* map = nullptr;
        switch (kind) {
            case KxOpTextureSpace::eBox: {
                auto* box = dynamic_cast<KxOpTextureSpaceBox*>(space.get());
                ASSERT_NE(box, nullptr);
                // The face pairs split into columns: face 4 is {0, 2}, so first[4] is 0 and
                // second[4] is 2.
                const uint32_t first[6] = {2, 3, 1, 0, 0, 0};
                const uint32_t second[6] = {4, 4, 4, 4, 2, 3};
                for (int32_t face = 0; face < 6; ++face) {
                    EXPECT_EQ(box->faces[face].first, first[face]) << face;
                    EXPECT_EQ(box->faces[face].second, second[face]) << face;
                }
                map = &box->map;
                break;
            }
            case KxOpTextureSpace::ePlane:
                ASSERT_NE(dynamic_cast<KxOpTextureSpacePlane*>(space.get()), nullptr);
                map = &static_cast<KxOpTextureSpacePlane*>(space.get())->map;
                break;
            case KxOpTextureSpace::eCylinder: {
                auto* cylinder = dynamic_cast<KxOpTextureSpaceCylinder*>(space.get());
                ASSERT_NE(cylinder, nullptr);
                EXPECT_TRUE(cylinder->flag);
                EXPECT_EQ(cylinder->angle, 0.7853981633974483);
                const uint32_t values[4] = {0, 2, 0, 3};
                EXPECT_EQ(std::memcmp(cylinder->values, values, sizeof(values)), 0);
                map = &cylinder->map;
                break;
            }
            case KxOpTextureSpace::eSphere:
                EXPECT_NE(dynamic_cast<KxOpTextureSpaceSphere*>(space.get()), nullptr);
                break;
            default:
                EXPECT_NE(dynamic_cast<KxOpTextureSpaceExplicit*>(space.get()), nullptr);
                break;
        }
        if (map) {
            EXPECT_EQ(std::memcmp(map->offset, offset, sizeof(offset)), 0);
            EXPECT_EQ(std::memcmp(map->scale, scale, sizeof(scale)), 0);
        }
    }
    // The values just outside the range on both sides, 5 and -1.
    for (const int32_t kind : {5, -1}) EXPECT_EQ(CreateTextureSpace(kind), nullptr) << kind;
}

TEST_F(TextureSpaceTest, EveryFormWithChangedFieldsReadsBackEqualAndItsCloneToo) {
    for (const Format& format : kFormats) {
        for (int32_t kind = 0; kind <= 4; ++kind) {
            SCOPED_TRACE(::testing::Message() << format.name << ", kind " << kind);
            std::unique_ptr<KxOpTextureSpace> space(Changed(kind));
            // The protocol hands the clone back as void*, and the test then owns it. Different
            // addresses with equal fields show a real copy.
            std::unique_ptr<KxOpTextureSpace> clone(
                static_cast<KxOpTextureSpace*>(Protocol()->Clone(space.get())));
            ASSERT_NE(clone, nullptr);
            EXPECT_NE(clone.get(), space.get());
            EXPECT_TRUE(Same(*clone, *space));
            // Starts at -1, so a later 0 proves that ReadValue stored the stream's error.
            int32_t error = -1;
            std::unique_ptr<KxOpTextureSpace> back =
                ReadValue(Protocol(), WriteValue(Protocol(), space.get(), 448, format), 448, format, &error);
            EXPECT_EQ(error, 0);
            ASSERT_NE(back, nullptr);
            // The explicit form stores its kind alone.
            std::unique_ptr<KxOpTextureSpace> stored(
                kind == KxOpTextureSpace::eExplicit ? CreateTextureSpace(kind) : space->Clone());
            EXPECT_TRUE(Same(*back, *stored));
        }
    }
    EXPECT_EQ(Protocol()->Clone(nullptr), nullptr);
}

TEST_F(TextureSpaceTest, TheBoxStoresItsFacesInterleavedAfterThePlacementAndTheMap) {
    std::unique_ptr<KxOpTextureSpace> box(Changed(KxOpTextureSpace::eBox));
    // The untyped format has no type codes or counts, so the size can be worked out. The 16
    // doubles are 3 + 3 + 4 for the placement and 3 + 3 for the map. The second 4 is padding that
    // aligns them after the kind word. The sum is 8 + 128 + 48 = 184 bytes.
    const std::vector<uint8_t> bytes = WriteValue(Protocol(), box.get(), 448, kFormats[0]);
    // The kind word, then 16 doubles, then the twelve face words.
    ASSERT_EQ(bytes.size(), 4u + 4u + 16u * 8u + 12u * 4u);
    uint32_t words[12];
    // 184 is already a multiple of eight, so no padding follows and the last 48 bytes, from offset
    // 136, are the twelve face words.
    std::memcpy(words, bytes.data() + bytes.size() - sizeof(words), sizeof(words));
    const auto* faces = static_cast<KxOpTextureSpaceBox*>(box.get())->faces;
    for (int32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(words[2 * face], faces[face].first) << face;
        EXPECT_EQ(words[2 * face + 1], faces[face].second) << face;
    }
}

TEST_F(TextureSpaceTest, BeforeVersion428OnlyTheKindIsStoredAndReadsWithTheDefaults) {
    for (int32_t kind = 0; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<KxOpTextureSpace> space(Changed(kind));
        // 425 lies between 422, where the class begins, and 428, where the fields begin.
        const std::vector<uint8_t> bytes = WriteValue(Protocol(), space.get(), 425, kFormats[0]);
        // Comparing the whole buffer proves that nothing but padding follows the kind word.
        EXPECT_EQ(bytes, KindOnly(uint32_t(kind)));
        int32_t error = -1;
        std::unique_ptr<KxOpTextureSpace> back = ReadValue(Protocol(), bytes, 425, kFormats[0], &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        std::unique_ptr<KxOpTextureSpace> defaults(CreateTextureSpace(kind));
        // The changed fields are lost in such a version, so the value equals a fresh form and not
        // the one that was written.
        EXPECT_TRUE(Same(*back, *defaults));
    }
}

TEST_F(TextureSpaceTest, AnUnknownKindFailsFromVersion428AndIsSkippedBefore) {
    // The rows sit on both sides of the limit: 427 is the last version that skips an unknown kind
    // and 428 the first that fails.
    struct Case {
        const char* name;
        uint32_t kind;
        int32_t version;
        int32_t error;
    };
    const Case cases[] = {
        {"kind 7 at 448", 7, 448, 16},
        {"kind -1 at 428", 0xFFFFFFFF, 428, 16},
        {"kind 5 at 427", 5, 427, 0},
        {"kind 7 at 422", 7, 422, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The data ends right after the kind. Reading it therefore succeeds, and error 16 comes
        // from the kind being unknown.
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &c.kind, 4);
        int32_t error = -1;
        EXPECT_EQ(ReadValue(Protocol(), bytes, c.version, kFormats[0], &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(TextureSpaceTest, AFormCutShortOrAnArrayOfAnotherCountReadsAsNone) {
    // Kind 4 is left out because the explicit form has no fields to cut and no offset array to
    // damage.
    for (int32_t kind = 0; kind <= 3; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<KxOpTextureSpace> space(Changed(kind));
        const std::vector<uint8_t> whole = WriteValue(Protocol(), space.get(), 448, kFormats[1]);
        // Every part shorter than the record fails; the stream's padding after it is not needed.
        size_t complete = whole.size();
        // Steps of one 32-bit word, starting with an empty buffer, so the cuts also fall inside
        // doubles and between a type code and its count.
        for (size_t cut = 0; cut < whole.size(); cut += 4) {
            int32_t error = 0;
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            std::unique_ptr<KxOpTextureSpace> read = ReadValue(Protocol(), part, 448, kFormats[1], &error);
            // A null result and an error must go together: no value without an error, and no value
            // returned beside one.
            EXPECT_EQ(read == nullptr, error != 0) << cut;
            // Holds the shortest part that read; whole.size() means that none has yet. Once it is
            // set, the check below turns a later failure into an error of the test.
            if (read && complete == whole.size()) complete = cut;
            if (!read) {
                EXPECT_EQ(complete, whole.size()) << "a longer part failed after a shorter one read: " << cut;
            }
        }
        // Only the final padding may be missing. With a record of 200 bytes, the part of 188 must
        // fail while the part of 192 may read.
        EXPECT_GE(complete + 8, whole.size());
        // The offset array announces 4 reals where 3 are read: typed code 21, then the count.
        std::vector<uint8_t> wrong = whole;
        const int32_t four = 4;
        // The typed kind takes bytes 0 to 7, a code and the word. The array's code is at 8, so its
        // count is at 12.
        std::memcpy(wrong.data() + 8 + 4, &four, 4);
        int32_t error = 0;
        EXPECT_EQ(ReadValue(Protocol(), wrong, 448, kFormats[1], &error), nullptr);
        EXPECT_NE(error, 0);
    }
}

namespace {

// Writes raw texture-space records: a value is kind + 1, and from version 428 a known kind is
// followed by the form's default fields.
class RawKinds : public KxOaPathVoidPtrDictOwner {
public:
    // The added 1 keeps kind 0 from becoming a null pointer: the box is stored as 1 and kind 7 as
    // 8. WriteValue subtracts it again.
    static void* Value(uint32_t kind) { return reinterpret_cast<void*>(uintptr_t(kind) + 1); }

    // The values are numbers dressed as pointers, so there is nothing to free. For the same reason
    // Clone returns its argument.
    void Release(void*) override {}
    void WriteValue(KxUWriteStream* stream, void* value) override {
        const uint32_t kind = uint32_t(reinterpret_cast<uintptr_t>(value) - 1);
        stream->WriteKind11Word(kind);
        // For a kind without a form this is null, so the kind word stands alone even at 448. That
        // gives the record which the real protocol cannot write.
        std::unique_ptr<KxOpTextureSpace> space(CreateTextureSpace(int32_t(kind)));
        if (space && stream->schemaVersion >= KxOpTextureSpace::eFormVersion) space->Write(stream);
    }
    void* ReadValue(KxUReadStream*) override { return nullptr; }
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return true; }
    void* Clone(void* value) override { return value; }
};

class TextureSpaceDictTest : public TextureSpaceTest {
protected:
    // Runs the element's own WriteState inside a document context for the tree, so the bytes hold
    // the paths and the values as a dictionary.
    std::vector<uint8_t> Write(KxOpPathDictElement* element, int32_t version) {
        int32_t error = -1;
        std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
            tree.partition, version, KxOpElementRWContext::ePurposeDocument,
            [&](KxOpElementWriteContext& c) { element->WriteState(c, 0); }, &error);
        EXPECT_EQ(error, 0);
        return bytes;
    }
    // Returns the read's error, 0 for success. The tree's partition is the one used in writing, so
    // the paths resolve to the same links.
    int32_t Read(KxOpTextureSpaceElement* element, const std::vector<uint8_t>& bytes, int32_t version) {
        return node_overrides_testing::ReadWithTable(
            tree.partition, version, KxOpElementRWContext::ePurposeDocument, bytes.data(), bytes.size(),
            [&](KxOpElementReadContext& c) { element->ReadState(c, 0); });
    }
    // Values set on a link and values set on a node are kept apart, and either count alone would
    // miss the other.
    size_t Entries(const KxOpTextureSpaceElement& element) {
        return element.GetDict().GetLinkValues().Count() + element.GetDict().GetNodeValues().Count();
    }

    SharedTree tree{2, 2, false};
};

// Stands for an element whose raw records the test chooses.
class RawElement : public KxOpPathDictElement {
public:
    explicit RawElement(RawKinds* kinds) : KxOpPathDictElement(kinds) {}
    KxOpElementClass* GetElementClass() override { return nullptr; }
    KxOpElement* CreateNew() override { return nullptr; }
};

}  // namespace

TEST_F(TextureSpaceDictTest, AnUnknownKindFailsTheReadAt448AndLeavesOnlyItsPathWithoutValueAt427) {
    // Declared before the element that points to it, so it is destroyed after that element.
    RawKinds kinds;
    RawElement raw(&kinds);
    KxOaInstanceLink* unknown = tree.leaves[1];
    KxOaInstanceLink* box = tree.leaves[2];
    raw.GetDict().Set(unknown, RawKinds::Value(7));
    raw.GetDict().Set(box, RawKinds::Value(KxOpTextureSpace::eBox));

    // At 427 the unknown record is one word long, so the reader knows where the next entry starts
    // and can carry on.
    KxOpTextureSpaceElement early;
    EXPECT_EQ(Read(&early, Write(&raw, 427), 427), 0);
    EXPECT_EQ(early.Find(unknown), nullptr);
    ASSERT_NE(early.Find(box), nullptr) << "the next entry reads";
    std::unique_ptr<KxOpTextureSpace> defaults(CreateTextureSpace(KxOpTextureSpace::eBox));
    EXPECT_TRUE(Same(*early.Find(box), *defaults));
    EXPECT_EQ(Entries(early), 1u) << "no entry is kept for the unknown kind";

    KxOpTextureSpaceElement late;
    // At 448 the error stops the read, since the length of the unknown form's fields cannot be
    // known.
    EXPECT_EQ(Read(&late, Write(&raw, 448), 448), 16);
    EXPECT_EQ(late.Find(unknown), nullptr);
    // The box is there only if its entry came before the failing one. The test leaves the order
    // open and asks just that a value which was read is complete.
    if (const KxOpTextureSpace* read = late.Find(box)) {
        EXPECT_TRUE(Same(*read, *defaults));
    }
}

TEST_F(TextureSpaceDictTest, ADictionaryCutShortKeepsTheEntriesReadBeforeTheCut) {
    KxOpTextureSpaceElement element;
    // Three different forms, kinds 0, 1 and 2, so the records differ in length and the cuts fall
    // at different places within them. The dictionary takes over the new values.
    for (int32_t i = 0; i < 3; ++i) element.GetDict().Set(tree.leaves[size_t(i)], Changed(i, i));
    const std::vector<uint8_t> whole = Write(&element, 448);
    KxOpTextureSpaceElement full;
    ASSERT_EQ(Read(&full, whole, 448), 0);
    ASSERT_EQ(Entries(full), 3u);
    size_t seen = 0;
    bool complete = false;
    for (size_t cut = 0; cut < whole.size(); cut += 4) {
        SCOPED_TRACE(cut);
        KxOpTextureSpaceElement part;
        const int32_t error =
            Read(&part, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)), 448);
        // Only the stream's padding may be missing from a part that reads.
        if (!error) {
            EXPECT_GE(cut + 8, whole.size());
        }
        // The variable complete never goes back to false, so after the first part that reads
        // without error each longer one has to as well.
        EXPECT_FALSE(complete && error) << "a longer part failed after a shorter one read";
        complete = complete || !error;
        // With the lower bound raised each round, an entry gained at one cut may not disappear at
        // a longer one.
        EXPECT_GE(Entries(part), seen) << "a longer part reads no fewer entries";
        seen = Entries(part);
        // An entry found in a part must equal the source in full, so a value cut in the middle may
        // not show up half filled.
        for (int32_t i = 0; i < 3; ++i) {
            if (const KxOpTextureSpace* read = part.Find(tree.leaves[size_t(i)])) {
                EXPECT_TRUE(Same(*read, *element.Find(tree.leaves[size_t(i)])));
            }
        }
    }
    // The last part lacks at most four bytes and has to contain all three entries.
    EXPECT_EQ(seen, 3u);
}

TEST_F(TextureSpaceDictTest, ACopyClonesEveryValueAndEachElementFreesItsOwn) {
    auto element = std::make_unique<KxOpTextureSpaceElement>();
    element->GetDict().Set(tree.leaves[0], Changed(KxOpTextureSpace::eBox));
    element->GetDict().Set(tree.leaves[3], Changed(KxOpTextureSpace::eCylinder));
    // One value sits on a node and not on a link, so the copy has to cover both kinds of key to
    // reach three entries.
    element->GetDict().SetNode(tree.leafNodes[1], Changed(KxOpTextureSpace::eSphere));
    std::unique_ptr<KxOpElement> copy(element->CreateNew());
    copy->CopyFrom(*element);
    auto* copied = dynamic_cast<KxOpTextureSpaceElement*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Entries(*copied), 3u);
    for (size_t leaf : {0u, 3u}) {
        ASSERT_NE(copied->Find(tree.leaves[leaf]), nullptr);
        EXPECT_NE(copied->Find(tree.leaves[leaf]), element->Find(tree.leaves[leaf])) << "a clone, not shared";
        EXPECT_TRUE(Same(*copied->Find(tree.leaves[leaf]), *element->Find(tree.leaves[leaf])));
    }
    const void* node = copied->GetDict().FindNode(tree.leafNodes[1]);
    EXPECT_NE(node, nullptr);
    EXPECT_NE(node, element->GetDict().FindNode(tree.leafNodes[1]));
    // Frees the source with its values. The comparison after it uses a fresh box, kind 0, because
    // there is no source left to compare with.
    element.reset();
    EXPECT_TRUE(Same(*copied->Find(tree.leaves[0]), *std::unique_ptr<KxOpTextureSpace>(Changed(0))));
}

TEST_F(TextureSpaceTest, TheClassIsRegisteredOnDemandForVersions422To449WithItsUserName) {
    KxOpElementClass* record = KxOpTextureSpaceElement::GetClass();
    KxOpTestExpectClass(record, "KxOpTextureSpaceElement", u"KxOpTextureSpaceElement", 0x9111, 422, 449);
    // Goes through the registered factory by index, as a caller without the concrete type would,
    // and the test owns the new element.
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    auto* element = dynamic_cast<KxOpTextureSpaceElement*>(made.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetDict().GetOwner(), KxOpTextureSpaceProtocol::Get());
    EXPECT_EQ(element->GetElementClass(), record);

    // The fixture has already called Init once, so this makes 2. The Term below brings the count
    // to 1 and keeps the class, and the fixture's destructor makes the last call.
    KxOpTextureSpaceElement::Init();
    EXPECT_EQ(KxOpTextureSpaceElement::IsInitialised(), 2);
    KxOpTextureSpaceElement::Term();
    EXPECT_EQ(KxOpTextureSpaceElement::GetClass(), record) << "only the last Term unregisters";
}

}  // namespace texture_space_test
