/*
 * Checks a selection against a document with two models: its path-list stream form must name the
 * same occurrences when read into a reopened copy, and an observing selection must lose its paths
 * when their model is deleted. Both tests spell occurrences as child-index paths, which At turns
 * into links and IndexPaths turns back, because links belong to one document and cannot be
 * compared across two.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel/kernel_selection_testing.h"
#include "scene/instance_link.h"
#include "scene/path_dict.h"
#include "scene/path_fit.h"
#include "scene/stream_context.h"
#include "selection/scene_fixture_testing.h"
#include "selection/selection.h"
#include "selection/selection_tree.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace selection_document_test {

namespace {

using Path = std::vector<int32_t>;

class SelectionDocument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(models.Open());
        kernel = models.kernel.get();
        kernel->UpdateSceneHierarchy();
    }
    static KxOaInstanceLink* At(KxOpKernel* document, const Path& path) {
        return KxOpSelectionTreeInterface::ResolveIndexPath(
            document, KxOpTreeIndexPath(path.data(), path.data() + path.size()));
    }
    static std::vector<Path> IndexPaths(KxOpKernel* document, const KxOpSelection& selection) {
        std::vector<Path> paths;
        for (int32_t i = 0; i < selection.GetCount(); ++i) {
            KxOpTreeIndexPath path;
            // A failed lookup is recorded, yet its entry is still appended, so entry i of the
            // result stays path i of the selection. The ASSERT form cannot be used here, since it
            // needs a function that returns void.
            EXPECT_TRUE(KxOpSelectionTreeInterface::GetIndexPath(document, selection.GetPath(i), &path));
            paths.emplace_back(path.Begin(), path.End());
        }
        return paths;
    }

    scene_fixture_testing::TwoModels models;
    KxOpKernel* kernel = nullptr;
};

}  // namespace

TEST_F(SelectionDocument, TheListFormFindsTheSameOccurrencesInTheReopenedDocument) {
    // Model 1's root, the second occurrence of the shared group, a child of the equal siblings and
    // a geometry node of model 0.
    const std::vector<Path> chosen{{1}, {1, 2, 1, 0}, {0, 3, 1}, {0, 0, 1}, {1, 1, 4, 0}};
    KxOpSelection selection;
    // AddPath does not reduce: {1} stays beside {1, 2, 1, 0} and {1, 1, 4, 0}, which lie below it,
    // so all five entries are counted.
    for (const Path& path : chosen) selection.AddPath(At(kernel, path));
    ASSERT_EQ(selection.GetCount(), int32_t(chosen.size()));
    std::unique_ptr<KxOpKernel> reopened = models.Reopen();
    ASSERT_NE(reopened, nullptr);
    struct Case {
        const char* name;
        bool table;
        bool versionMask;
    };
    const Case cases[] = {{"identity paths", false, false},
                          {"identity paths with the stream's flags", false, true},
                          {"through a path table", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        {
            KxOaStreamContext context;
            context.partition = kernel->GetScene();
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = 449;
            KxOaStreamContext::Attach(writer, &context);
            KxOaPathDict dict;
            if (c.table) {
                // The root must be set first, because the selection enters its node paths from the
                // dictionary's root down. The table goes into the buffer ahead of the selection,
                // and the reading side takes the two in the same order.
                dict.SetRootNode(kernel->GetScene());
                selection.InsertIntoPathDict(&dict);
                dict.WriteIndexed(&writer, KxOaPathFlagMaskForStream(&writer));
            }
            selection.Write(writer, c.versionMask, c.table ? &dict : nullptr);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = reader.dataVersion = 449;
        KxOaPathDict dict;
        if (c.table) dict.ReadIndexed(reopened->GetScene(), &reader, 0);
        KxOpSelection back;
        back.Read(reader, reopened->GetScene(), c.table ? &dict : nullptr);
        EXPECT_EQ(reader.error, 0);
        // Comparing whole vectors also checks order and count, so a dropped, repeated or moved
        // path fails the case.
        EXPECT_EQ(IndexPaths(reopened.get(), back), chosen);
    }
}

TEST_F(SelectionDocument, AnObservedSelectionLosesThePathsOfADeletedModel) {
    KxOpSelection selection;
    selection.EnableObserver(true);
    // Three of these paths start with 1 and two with 0, so deleting model 1 must leave at most
    // two.
    for (const Path& path : std::vector<Path>{{1, 1, 0}, {0, 3, 0}, {1}, {1, 2, 1, 0, 0}, {0, 2}})
        selection.AddPath(At(kernel, path));
    ASSERT_EQ(selection.GetCount(), 5);
    kernel_testing::SelectLinks(kernel, {kernel->GetModelRootLink(1)});
    ASSERT_TRUE(kernel->DeleteSelectedModels());
    ASSERT_EQ(kernel->GetModelCount(), 1);
    // Whatever links the kernel freed left the selection; what stayed lies in the model left.
    EXPECT_LE(selection.GetCount(), 2);
    // Model 0 keeps its index when model 1 goes, so each survivor's path still begins with 0.
    for (const Path& path : IndexPaths(kernel, selection)) EXPECT_EQ(path.front(), 0);
}

}  // namespace selection_document_test
