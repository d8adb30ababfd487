#include "kernel/geom_index_table.h"

#include <gtest/gtest.h>

#include "graphics/geometry/paging_testing.h"
#include "testing/runtime_scope.h"

namespace geom_index_table_test {

class KxOpGeomIndexTableTest : public ::testing::Test {
protected:
    KxTestRuntimeScope m_runtime;
};

// Page numbers: a page file's pages are keyed from its base, the running total of the pages of
// the page files before it from 1; each key and each geometry object is numbered once, and the
// inverse map leads back to the page file and page.
TEST_F(KxOpGeomIndexTableTest, NumbersAndLocates) {
    graphics_test::RecordingPageFile* first = new graphics_test::RecordingPageFile;
    graphics_test::RecordingPageFile* second = new graphics_test::RecordingPageFile;
    first->AddReference();
    second->AddReference();
    first->declaredCount = 3;
    second->declaredCount = 2;
    int32_t object = 0;
    {
        KxOpGeomIndexTable table;
        EXPECT_EQ(table.AddPart(first, 2), 1u);
        EXPECT_EQ(table.AddScene(&object), 2u);
        EXPECT_EQ(table.AddPart(second, 1), 3u);
        EXPECT_EQ(table.AddPart(first, 2), 0u);  // numbered before
        EXPECT_EQ(table.AddScene(&object), 0u);
        EXPECT_EQ(table.AddPart(first, 4), 0u);  // beyond its pages
        EXPECT_EQ(table.AddPart(second, 2), 4u);
        EXPECT_EQ(table.FindPart(first, 2), 1u);
        EXPECT_EQ(table.FindPart(second, 2), 4u);
        EXPECT_EQ(table.FindScene(&object), 2u);
        EXPECT_EQ(table.GetCount(), 4u);
        table.BuildInverse();
        EXPECT_EQ(table.GetKey(2), 0u);  // a geometry object had no page
        struct Case {
            uint32_t number;
            KxUPageFile* source;
            uint32_t part;
        };
        const Case cases[] = {{1, first, 2}, {3, second, 1}, {4, second, 2}};
        for (const Case& c : cases) {
            KxUPageFile* source = nullptr;
            uint32_t part = 0;
            EXPECT_TRUE(table.Locate(table.GetKey(c.number), &source, &part));
            EXPECT_EQ(source, c.source);
            EXPECT_EQ(part, c.part);
        }
        KxUPageFile* none = first;
        uint32_t part = 9;
        EXPECT_FALSE(table.Locate(0, &none, &part));
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(part, 0u);
        EXPECT_EQ(first->GetReferenceCount(), 2);
    }
    EXPECT_EQ(first->GetReferenceCount(), 1);
    first->Release();
    second->Release();
}

}  // namespace geom_index_table_test
