/*
 * Tests the find-specification element against a kernel holding two open models. The fixture fills
 * a specification, writes an element to a memory buffer at a chosen stream version and reads it
 * back, so both stored forms can be compared with the source. Other tests go through the document
 * itself: setting, copying and clearing the specification, deleting a model its scope refers to,
 * and saving and reopening files. HoldsChunkOf looks into a file's chunk list to tell whether an
 * element was stored at all.
 */
#include "selection/find_spec_element.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream.h"
#include "kernel/element_context.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_index_table.h"
#include "scene/type_registry.h"
#include "selection/scene_fixture_testing.h"
#include "storage/chunk_file.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"

namespace find_spec_element_test {

namespace {

using zor_plugin_testing::Wide;

// The models' document with the find-spec element's class up (the kernel starts it).
class KxOpFindSpecElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        // Fill and the deletion tests use the root links 0 and 1, so both models have to be there.
        ASSERT_EQ(kernel->GetModelCount(), 2);
        ASSERT_NE(KxOpFindSpecElement::GetClass(), nullptr);
    }

    // A specification over both models' first children, one condition, mode 2, disjoint 0.
    static void Fill(KxOpFindSpec* spec, KxOpKernel* kernel) {
        for (int32_t i = 0; i < 2; ++i)
            spec->GetLocator().GetSelection().AddPath(kernel->GetModelRootLink(i)->firstChild);
        auto* condition = new KxOpFindCondition;
        KxUData value;
        value.SetWString(u"Node 1");
        condition->Construct(nullptr, nullptr, 0, eFindEquals, value);
        spec->AddCondition(condition);
        // Mode and disjoint both differ from the defaults, eFindAll and 1, so a value lost on the
        // way shows up in a comparison.
        spec->SetMode(eFindBelow);
        spec->SetDisjoint(0);
    }

    // Gives the bytes of one element stored at the given version. ReadInto repeats the same steps
    // in the same order, and the two have to stay in step.
    Bytes Written(KxOpFindSpecElement& element, int32_t version) {
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        writer.SetSchema(KxOaGetStreamFormat());
        // Write chooses the form by this field: 35 gives path lists, 36 the indexed form.
        writer.schemaVersion = version;
        EXPECT_TRUE(writer.Begin(false, false));
        KxOaPathIndexTable table;
        table.SetPartition(kernel->GetScene()->GetFirstLink());
        // The links are numbered before the element is written, since the indexed form refers to
        // them through this table.
        table.NumberAll(&writer);
        {
            // The inner block ends the context's life before the writer is closed.
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, kernel,
                                            kernel->GetScene(), nullptr);
            context.pathTable = &table;
            element.Write(context, 0);
        }
        EXPECT_TRUE(writer.End());
        return Contents(buffer);
    }
    int32_t ReadInto(KxOpFindSpecElement* element, const Bytes& bytes, int32_t version) {
        KxUStreamBuffer buffer;
        buffer.SetBuffer(bytes.data(), bytes.size(), 1);
        KxUReadStream reader(&buffer);
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = version;
        EXPECT_TRUE(reader.Begin(false, false));
        // Read chooses the form by dataVersion, not schemaVersion. Setting it after Begin makes
        // sure the requested version is the one Read sees.
        reader.dataVersion = version;
        KxOaPathIndexTable table;
        table.SetPartition(kernel->GetScene()->GetFirstLink());
        table.CollectAll(&reader);
        {
            KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, kernel,
                                           kernel->GetScene(), nullptr);
            context.pathTable = &table;
            element->Read(context, 0);
        }
        // Taken before End, so the result tells of the reading alone.
        const int32_t error = reader.error;
        reader.End(true);
        return error;
    }

    std::string File(const char* name) const { return m_dir.File(name); }

    KxTestTempDir m_dir;
    scene_fixture_testing::TwoModels models;
    KxOpKernel* kernel = nullptr;
};

// Whether the file holds a chunk whose name ends in the class name.
bool HoldsChunkOf(const std::string& path, const char* className) {
    // A file that cannot be opened also gives false, so an expected false means something only
    // once the file is known to have been written.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    KxUChunkFileHandle handle(file);
    KxOpZavReadChunkStream in(Wide(path).c_str(), &handle, nullptr, KxOpElementRWContext::ePurposeDocument);
    if (!in.Open()) return false;
    const std::string wanted = className;
    for (int32_t i = 0; i < in.GetChunkCount(); ++i) {
        // A chunk may have no name data, and a std::string must not be built from a null pointer.
        const std::string name = in.GetChunk(i)->name.GetData() ? in.GetChunk(i)->name.GetData() : "";
        // The length check keeps the unsigned subtraction from wrapping. "KxOpFindSpecElement" has
        // 19 characters, so a chunk name of 22 is compared from position 3.
        if (name.size() >= wanted.size() &&
            name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(KxOpFindSpecElementTest, TheDocumentsSpecificationIsTheDefaultUntilSetAndFollowsElementCopies) {
    const KxOpFindSpec& initial = KxOpFindSpecElement::GetFindSpec(kernel);
    EXPECT_EQ(initial.GetMode(), eFindAll);
    EXPECT_EQ(initial.GetDisjoint(), 1);
    EXPECT_TRUE(initial.IsEmpty());
    // Comparing addresses shows that a document without the element gets the shared default
    // itself, not an equal copy.
    EXPECT_EQ(&initial, &KxOpFindSpecElement::GetFindSpec(nullptr)) << "the module's default";

    KxOpFindSpec spec;
    Fill(&spec, kernel);
    ASSERT_TRUE(KxOpFindSpecElement::SetFindSpec(kernel, spec));
    EXPECT_TRUE(KxOpFindSpecElement::GetFindSpec(kernel) == spec);

    KxOpElementVector copies;
    // CopyAll has to carry the element along although its class was registered with no flags.
    KxOpElementTable::CopyAll(&copies, kernel->GetElementTable());
    auto* copy = static_cast<KxOpFindSpecElement*>(
        KxOpElementTable::Get(&copies, KxOpFindSpecElement::GetClass()->index));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->GetSpec() == spec);
    // The copy belongs to the vector, so it may not be used after this call.
    KxOpElementTable::Free(&copies);

    KxOpFindSpecElement::ClearFindSpec(kernel);
    EXPECT_EQ(KxOpFindSpecElement::GetFindSpec(kernel).GetConditionCount(), 0);
    // The default's mode is eFindAll, so finding eFindBelow here shows that the cleared element
    // still answers for the document.
    EXPECT_EQ(KxOpFindSpecElement::GetFindSpec(kernel).GetMode(), eFindBelow) << "clearing keeps the mode";
}

TEST_F(KxOpFindSpecElementTest, TheStoredFormRoundTripsInBothForms) {
    KxOpFindSpecElement element;
    Fill(&element.GetSpec(), kernel);
    // Before version 36 the path-list form, whose paths run from the scene root.
    KxOpFindSpecElement legacy;
    // Version 35 is the last one below eIndexedFormVersion, so writing and reading both take the
    // path-list form.
    EXPECT_EQ(ReadInto(&legacy, Written(element, 35), 35), 0);
    EXPECT_TRUE(legacy.GetSpec() == element.GetSpec());

    // From 36 the indexed form through the stream's path table.
    KxOpFindSpecElement indexed;
    // This path is there to be replaced: were the read to add to the selection, the count below
    // would be 3 instead of 2.
    indexed.GetSpec().GetLocator().GetSelection().AddPath(kernel->GetModelRootLink(0));
    EXPECT_EQ(ReadInto(&indexed, Written(element, 36), 36), 0);
    EXPECT_TRUE(indexed.GetSpec() == element.GetSpec());
    EXPECT_EQ(indexed.GetSpec().GetLocator().GetSelection().GetCount(), 2);
    EXPECT_EQ(indexed.GetSpec().GetMode(), eFindBelow);
    EXPECT_EQ(indexed.GetSpec().GetDisjoint(), 0);

    // A cut body reads what it can and reports the stream's error.
    Bytes cut = Written(element, 36);
    cut.resize(cut.size() / 2);
    KxOpFindSpecElement partial;
    EXPECT_NE(ReadInto(&partial, cut, 36), 0);
}

// The first model's "Model" group in the scope, the second model removed.
void DeleteSecondModel(KxOpKernel* kernel, KxOpFindSpec* spec) {
    spec->GetLocator().GetSelection().AddPath(kernel->GetModelRootLink(0)->firstChild);
    spec->GetLocator().GetSelection().AddPath(kernel->GetModelRootLink(1)->firstChild);
    ASSERT_TRUE(KxOpFindSpecElement::SetFindSpec(kernel, *spec));
    KxOaPath path;
    KxOaLinkGetNodePath(kernel->GetModelRootLink(1), &path, nullptr);
    KxUPtrVector<KxOaPath> paths;
    // The vector gets the address of a local, which has to live until DeleteModelPaths returns.
    paths.PushBack(&path);
    ASSERT_TRUE(kernel->DeleteModelPaths(paths));
}

TEST_F(KxOpFindSpecElementTest, DeletingAModelDropsItsPathsFromTheScope) {
    // Fetched before the deletion, so the test can show that the surviving scope entry is still
    // the same link.
    KxOaInstanceLink* kept = kernel->GetModelRootLink(0)->firstChild;
    KxOpFindSpec spec;
    ASSERT_NO_FATAL_FAILURE(DeleteSecondModel(kernel, &spec));
    const KxOpSelection& scope = KxOpFindSpecElement::GetFindSpec(kernel).GetLocator().GetSelection();
    // Two paths went in, one under each model; only the one under the deleted model is gone.
    ASSERT_EQ(scope.GetCount(), 1);
    EXPECT_EQ(scope.GetPath(0), kept);
}

TEST_F(KxOpFindSpecElementTest, DeletingAModelEmptiesAScopeOfTreePaths) {
    KxOpFindSpec spec;
    // With path text present, the deletion empties the whole selection, even the entry under the
    // remaining model. The text stays, so the scope can be worked out anew.
    spec.GetLocator().FromText(u"kxtesttree/Model");
    ASSERT_NO_FATAL_FAILURE(DeleteSecondModel(kernel, &spec));
    const KxOpFindLocator& locator = KxOpFindSpecElement::GetFindSpec(kernel).GetLocator();
    EXPECT_TRUE(locator.GetSelection().IsEmpty()) << "resolved again by the next search";
    EXPECT_EQ(locator.GetPathCount(), 1);
}

TEST_F(KxOpFindSpecElementTest, SavesWriteNoSpecificationAndStoredOnesAreStillRead) {
    KxOpFindSpec spec;
    Fill(&spec, kernel);
    ASSERT_TRUE(KxOpFindSpecElement::SetFindSpec(kernel, spec));
    const std::string saved = File("saved.zor");
    ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
    EXPECT_FALSE(HoldsChunkOf(saved, "KxOpFindSpecElement"));
    EXPECT_FALSE(HoldsChunkOf(saved, "KxOpFindCacheElement"));
    KxOpKernel reopened(nullptr);
    ASSERT_LT(reopened.Open(Wide(saved).c_str(), nullptr), 64u);
    EXPECT_TRUE(KxOpFindSpecElement::GetFindSpec(&reopened).IsEmpty());
    // The same address as the default means that the reopened document holds no element at all,
    // which an empty specification alone would not prove.
    EXPECT_EQ(&KxOpFindSpecElement::GetFindSpec(&reopened), &KxOpFindSpecElement::GetFindSpec(nullptr));

    // Documents holding either element's chunk open: the specification is taken, the cache's
    // bytes are passed over.
    KxOpFindSpecElement stored;
    KxUData value;
    value.SetWString(u"Node 1");
    auto* condition = new KxOpFindCondition;
    condition->Construct(nullptr, nullptr, eIgnoreCase, eFindContains, value);
    stored.GetSpec().AddCondition(condition);
    stored.GetSpec().GetLocator().FromText(u"kxtesttree/Model");
    // This is a valid specification body stored under the cache's chunk name. Its text differs
    // from the stored one, so taking the wrong chunk would fail the final comparison.
    KxOpFindSpecElement cacheBytes;
    cacheBytes.GetSpec().GetLocator().FromText(u"anything at all");
    const std::string written = File("written.zor");
    zor_testing::Model model;
    model.nodes = 3;
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(written, model, {}, [&](KxOpZavWriteChunkStream& out) {
        new KxOpZavWriteElementChunk(&out, out.MakeName("KxOpFindSpecElement"), &stored);
        new KxOpZavWriteElementChunk(&out, out.MakeName("KxOpFindCacheElement"), &cacheBytes);
    }));
    // Makes sure the chunk really is in the file, so that the comparison below tests reading it.
    ASSERT_TRUE(HoldsChunkOf(written, "KxOpFindSpecElement"));
    KxOpKernel other(nullptr);
    ASSERT_LT(other.Open(Wide(written).c_str(), nullptr), 64u);
    EXPECT_TRUE(KxOpFindSpecElement::GetFindSpec(&other) == stored.GetSpec());
}

}  // namespace find_spec_element_test
