/*
 * Checks the atelier attributes by writing bytes into memory buffers and reading them back under
 * the stream versions each case needs. Two routes are used: whole objects go through WriteOne and
 * ReadOne, which also exercises the choice of stored class, while ReadBody feeds hand-made bytes
 * straight to one object's Read, so that entries the writers never produce can be tried. The
 * fixture brings up the property, name and atelier components before it makes the stream contexts
 * and takes everything down in the opposite order. Objects are held by explicit references, so
 * what a test makes or receives it also releases.
 */
#include "scene/atelier_attribute.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/name_attribute.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/scene_stream_testing.h"
#include "testing/runtime_scope.h"

namespace atelier_attribute_test {

namespace {

// The length is passed explicitly because the stored form contains zero bytes, at which a plain C
// string would end and make different buffers compare equal.
std::string Bytes(const KxUStreamBuffer& sink) {
    return std::string(reinterpret_cast<const char*>(sink.GetData()), sink.GetLength());
}

class KxOaAtelierAttributeTest : public KxOaSceneStreamTest {
protected:
    // The classes are registered before the contexts are made, and TearDown drops the contexts
    // while the classes still exist, so no object left in a context outlives the registration of
    // its type.
    void SetUp() override {
        KxOaPropertyAttribute::Initialise();
        KxOaNameAttribute::Initialise();
        KxOaAtelierAttribute::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaAtelierAttribute::Terminate();
        KxOaNameAttribute::Terminate();
        KxOaPropertyAttribute::Terminate();
    }

    // T::Create hands back a KxOaBase pointer, so T must be the class that its own Create builds.
    // The reference taken here belongs to the test and is matched by one KxOaBase::Release at its
    // end.
    template <typename T>
    static T* Make() {
        auto* object = static_cast<T*>(T::Create());
        object->AddRef();
        return object;
    }
    // Bytes written by write, then read into target by its own Read; then next is read and
    // handed back (counted) when given. The read error.
    template <typename Write>
    int32_t ReadBody(Write write, KxOaBase* target, KxOaBase** next = nullptr) {
        KxUStreamBuffer sink;
        WriteWith(sink, 449, write);
        KxUReadStream reader(&sink);
        BeginRead(reader);
        // Read is called directly, without the object header that KxOaReadObject expects, so write
        // must begin with exactly what KxOaAttribute::Write emits.
        target->Read(&reader);
        // Reading a whole object from the position where target stopped shows that target consumed
        // its body exactly: one byte too few or too many and the object would not come out intact.
        if (next) {
            *next = KxOaReadObject(&reader);
            // The caller's reference is taken before the read context is cleared below, so the
            // object handed back does not depend on what the context holds. The caller releases
            // it.
            if (*next) (*next)->AddRef();
        }
        // Copied before End and Clear, so the result is the state the reads left behind and not
        // one that closing the stream might change.
        const int32_t error = reader.error;
        reader.End(true);
        m_read->Clear();
        return error;
    }
    // One entry of the stored form with parameters of the kinds given.
    static void WriteEntry(KxUWriteStream& w, const char* name, std::initializer_list<uint32_t> kinds) {
        // An entry is its name, a parameter count, and for each parameter a name, a kind word and
        // a value whose layout depends on the kind. An empty kinds list gives a count of 0 and
        // nothing after it.
        w.WriteString(name);
        w.WriteInt32Value(int32_t(kinds.size()));
        const double triple[3] = {1, 2, 3};
        const bool on = true;
        for (uint32_t kind : kinds) {
            w.WriteString("param");
            w.WriteKind11Word(kind);
            switch (kind) {
                case 1:
                    w.WriteInt32Value(-5);
                    break;
                case 2:
                    w.WriteUInt32(7u);
                    break;
                case 3:
                    w.WriteReal(0.5);
                    break;
                case 5:
                    w.WriteKind11Word(9);
                    break;
                case 6:
                    w.WriteBool(&on);
                    break;
                case 7:
                // These three kinds are written with the same layout, an array of three reals.
                case 8:
                case 9:
                    w.WriteRealArray(triple, 3);
                    break;
                case 10:
                    w.WriteString("text value");
                    break;
                default:
                    // Kinds without a layout still get a value, so the data go on after the kind
                    // word and a resulting error comes from the kind and not from the stream
                    // running out.
                    w.WriteInt32Value(0);
                    break;
            }
        }
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the runtime spans
    // every Initialise and Terminate call of the fixture.
    KxTestRuntimeScope m_runtime;
};

// Fills the five slots with present, absent, present, present, absent, and puts a name attribute
// right behind them. If the material skipped any value by the wrong size, the marker would be
// misread, so its user name is the proof that the slots were consumed to the byte.
TEST_F(KxOaAtelierAttributeTest, MaterialSlotsAreReadCompletelyAndWrittenEmpty) {
    auto* material = Make<KxOaAtelierMaterialAttribute>();
    auto* marker = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
    marker->AddRef();
    marker->SetUserName(u"after the slots");
    const bool on = true, off = false;
    KxOaBase* next = nullptr;
    const int32_t error = ReadBody(
        [&](KxUWriteStream& w) {
            // The qualified call writes only the base part. The virtual Write would add five empty
            // slots of its own, and the slots written by hand would then follow them as stray
            // data.
            material->KxOaAttribute::Write(&w);
            w.WriteBool(&on);
            // One parameter of each accepted kind, so the skipping of every value layout is
            // exercised within a single entry.
            WriteEntry(w, "Brick", {1, 2, 3, 5, 6, 7, 8, 9, 10});
            w.WriteBool(&off);
            w.WriteBool(&on);
            WriteEntry(w, "Empty", {});
            w.WriteBool(&on);
            WriteEntry(w, "Two", {10, 6});
            w.WriteBool(&off);
            KxOaWriteObject(&w, marker);
        },
        material, &next);
    EXPECT_EQ(error, 0);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->GetType(), KxOaExNameAttribute::GetClassType());
    EXPECT_EQ(std::u16string(static_cast<KxOaExNameAttribute*>(next)->UserName().GetData()),
              u"after the slots");
    KxOaBase::Release(next);

    KxUStreamBuffer written, expected;
    // This is the same object that has just read three entries, so a body of five cleared flags
    // also shows that nothing of them was kept.
    WriteBody(written, material, 449);
    WriteWith(expected, 449, [&](KxUWriteStream& w) {
        material->KxOaAttribute::Write(&w);
        for (int32_t i = 0; i < 5; ++i) w.WriteBool(&off);
    });
    EXPECT_EQ(Bytes(written), Bytes(expected));
    KxOaPropertyVector list;
    material->GetProperties(&list, nullptr, 15);
    EXPECT_EQ(list.GetLength(), 0);
    KxOaCopyContext context;
    // Clone returns the object itself without adding a reference, so the single release of
    // material below stays correct.
    EXPECT_EQ(material->Clone(&context), material);
    KxOaBase::Release(marker);
    KxOaBase::Release(material);
}

// Runs every mapping from 0 to 5 through a whole-object round trip, then reads two bodies into one
// object to check how a later read replaces the earlier state.
TEST_F(KxOaAtelierAttributeTest, TextureSpacesKeepTheNameOfNamedMappings) {
    for (uint32_t mapping = 0; mapping <= 5; ++mapping) {
        SCOPED_TRACE(mapping);
        auto* space = Make<KxOaAtelierTextureSpaceAttribute>();
        // The name is offered for every mapping, so for 0, 4 and 5 this checks that SetMapping
        // refuses it, not merely that none was given.
        space->SetMapping(mapping, "Planar box");
        const bool named = mapping >= 1 && mapping <= 3;
        EXPECT_EQ(space->GetName() != nullptr, named);
        KxUStreamBuffer sink;
        WriteOne(sink, space, 449);
        int32_t error = -1;
        KxOaBase* read = ReadOne(sink, &error);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(read->GetType(), KxOaAtelierTextureSpaceAttribute::GetClassType());
        auto* back = static_cast<KxOaAtelierTextureSpaceAttribute*>(read);
        EXPECT_EQ(back->GetMapping(), mapping);
        if (named) {
            ASSERT_NE(back->GetName(), nullptr);
            EXPECT_STREQ(back->GetName(), "Planar box");
        } else {
            EXPECT_EQ(back->GetName(), nullptr);
        }
        // Unnamed mappings store the word alone.
        KxUStreamBuffer body, word;
        WriteBody(body, space, 449);
        WriteWith(word, 449, [&](KxUWriteStream& w) {
            space->KxOaAttribute::Write(&w);
            w.WriteKind11Word(mapping);
        });
        // The bodies are equal exactly for unnamed mappings. For mapping 2 the entry follows the
        // word, so the comparison is false, and !named is false too.
        EXPECT_EQ(Bytes(body) == Bytes(word), !named);
        KxOaBase::Release(read);
        KxOaBase::Release(space);
    }
    // A stored entry's parameters are dropped, its name kept; an unnamed mapping forgets a name.
    auto* space = Make<KxOaAtelierTextureSpaceAttribute>();
    // Starting from a named mapping makes the next read replace an existing name instead of
    // filling an empty object.
    space->SetMapping(2, "old");
    EXPECT_EQ(ReadBody(
                  [&](KxUWriteStream& w) {
                      space->KxOaAttribute::Write(&w);
                      w.WriteKind11Word(3);
                      WriteEntry(w, "Cylindrical", {3, 7, 10});
                  },
                  space),
              0);
    EXPECT_EQ(space->GetMapping(), 3u);
    EXPECT_STREQ(space->GetName(), "Cylindrical");
    // The object still holds "Cylindrical" here, and mapping 5 has no entry in the stream, so Read
    // itself has to drop the old name.
    EXPECT_EQ(ReadBody(
                  [&](KxUWriteStream& w) {
                      space->KxOaAttribute::Write(&w);
                      w.WriteKind11Word(5);
                  },
                  space),
              0);
    EXPECT_EQ(space->GetName(), nullptr);
    KxOaBase::Release(space);
}

// Feeds values just outside what the readers accept. The same two objects take all the failing
// reads and are then released once each, so a failed read must leave an object that can be read
// into again and destroyed.
TEST_F(KxOaAtelierAttributeTest, BadKindsMappingsAndCountsAreError16) {
    auto* space = Make<KxOaAtelierTextureSpaceAttribute>();
    auto* material = Make<KxOaAtelierMaterialAttribute>();
    const bool on = true;
    EXPECT_EQ(ReadBody(
                  [&](KxUWriteStream& w) {
                      space->KxOaAttribute::Write(&w);
                      w.WriteKind11Word(7);
                  },
                  space),
              16);
    EXPECT_EQ(ReadBody(
                  [&](KxUWriteStream& w) {
                      space->KxOaAttribute::Write(&w);
                      w.WriteKind11Word(1);
                      // The bad kind 4 stands between two valid parameters, so the error must
                      // arise inside the loop after one parameter was skipped and must survive to
                      // the end of the read.
                      WriteEntry(w, "Spherical", {1, 4, 1});
                  },
                  space),
              16);
    // 0 and 11 border the accepted range and 4 is the gap inside it. 0xffffffff would be -1 in a
    // signed comparison and slip under an upper limit.
    for (uint32_t kind : {0u, 4u, 11u, 0xffffffffu}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(ReadBody(
                      [&](KxUWriteStream& w) {
                          material->KxOaAttribute::Write(&w);
                          w.WriteBool(&on);
                          WriteEntry(w, "Stone", {kind});
                      },
                      material),
                  16);
    }
    EXPECT_EQ(ReadBody(
                  [&](KxUWriteStream& w) {
                      material->KxOaAttribute::Write(&w);
                      w.WriteBool(&on);
                      w.WriteString("Negative");
                      w.WriteInt32Value(-1);
                  },
                  material),
              16);
    // A count beyond the data ends at the end of the stream.
    EXPECT_NE(ReadBody(
                  [&](KxUWriteStream& w) {
                      material->KxOaAttribute::Write(&w);
                      w.WriteBool(&on);
                      w.WriteString("Huge");
                      // Only some error is required here, not a particular one. The loop has to
                      // stop at the first failed read, otherwise it would run about two billion
                      // times.
                      w.WriteInt32Value(0x7fffffff);
                  },
                  material),
              0);
    KxOaBase::Release(material);
    KxOaBase::Release(space);
}

TEST_F(KxOaAtelierAttributeTest, TheMappingAppendsAsANameProperty) {
    auto* space = Make<KxOaAtelierTextureSpaceAttribute>();
    space->SetMapping(2, "Box");
    KxUNameTable table;
    // The cast is needed because a braced list in a range-based for must have elements of one
    // type, and a bare nullptr differs from &table.
    for (KxUNameTable* names : {static_cast<KxUNameTable*>(nullptr), &table}) {
        SCOPED_TRACE(names ? "table" : "no table");
        KxOaPropertyVector list;
        space->GetProperties(&list, names, 0);
        // The second call shows that properties are appended: the list must hold two, not one that
        // was replaced.
        space->GetProperties(&list, names, 0);
        ASSERT_EQ(list.GetLength(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_STREQ(list[i]->GetInternalName(), "KxOaAtelierTextureSpaceMapping");
            ASSERT_EQ(list[i]->Value().GetType(), 8);
            EXPECT_STREQ(list.GetName(i)->GetInternalName(), "KxOaAtelierTextureSpaceMappingEnum:2");
        }
        // With a table both calls intern the same key and get one shared name object. Without one
        // each call makes its own, so the pointers differ although the texts are equal.
        EXPECT_EQ(list.GetName(0) == list.GetName(1), names != nullptr);
    }
    KxOaBase::Release(space);
}

TEST_F(KxOaAtelierAttributeTest, OlderStreamsHoldPropertyAttributes) {
    auto* material = Make<KxOaAtelierMaterialAttribute>();
    // Only the material gets a user name, so the space covers the case where the source has none.
    material->SetUserName(u"Finish");
    auto* space = Make<KxOaAtelierTextureSpaceAttribute>();
    space->SetMapping(1, "Planar");
    const struct {
        KxOaAttribute* attribute;
        const char* className;
        int32_t properties;
    } cases[] = {{material, "KxOaAtelierMaterialAttribute", 0},
                 {space, "KxOaAtelierTextureSpaceAttribute", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        for (int32_t version : {39, 40}) {
            SCOPED_TRACE(version);
            KxUStreamBuffer sink;
            WriteOne(sink, c.attribute, version);
            int32_t error = -1;
            KxOaBase* read = ReadOne(sink, &error);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(error, 0);
            if (version == 40) {
                EXPECT_EQ(read->GetType(), c.attribute->GetType());
                KxOaBase::Release(read);
                continue;
            }
            ASSERT_EQ(read->GetType(), KxOaExPropertyAttribute::GetClassType());
            auto* group = static_cast<KxOaExPropertyAttribute*>(read);
            // A null text is turned into an empty string first, since building a std::u16string
            // from a null pointer is undefined.
            EXPECT_EQ(
                std::u16string(group->UserName().GetData() ? group->UserName().GetData() : u""),
                std::u16string(c.attribute->UserName().GetData() ? c.attribute->UserName().GetData() : u""));
            ASSERT_NE(group->GetClassName(), nullptr);
            EXPECT_STREQ(group->GetClassName()->GetInternalName(), c.className);
            ASSERT_EQ(group->Properties().GetLength(), c.properties);
            if (c.properties) {
                EXPECT_STREQ(group->Properties().GetName(0)->GetInternalName(),
                             "KxOaAtelierTextureSpaceMappingEnum:1");
            }
            KxOaBase::Release(read);
        }
    }
    KxOaBase::Release(space);
    KxOaBase::Release(material);
}

}  // namespace

}  // namespace atelier_attribute_test
