/*
 * Runs the text search over a small scene whose five nodes differ only in the value of one
 * property, so that each text has a known link to be found at. The fixture builds the scene and
 * its links before each test; LinkAt(0) is the root and LinkAt(3), for example, the node whose tag
 * is T3. A progress that refuses one chosen report serves to stop a search at a known link.
 */
#include "selection/text_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/name.h"
#include "scene/property.h"
#include "selection/property_scene_testing.h"
#include "storage/progress.h"
#include "testing/held_names.h"

namespace text_search_test {

namespace {

// Refuses the report numbered refuseAt.
class RefusingProgress : public KxUProgress {
public:
    explicit RefusingProgress(int32_t refuseAt) : m_refuseAt(refuseAt) {}
    // For refuseAt 2 the first report passes, the second is refused and later ones pass again.
    bool Update(double) override { return ++m_reports != m_refuseAt; }

private:
    int32_t m_refuseAt;
    int32_t m_reports = 0;
};

// Nodes 1-5 below the scene root, each with an "Element" group whose "Tag" is "T<n>".
class KxOpTextSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene = m_scope.scene;
        KxUName* element = m_names.Make(u"Element", "Element");
        KxUName* tag = m_names.Make(u"Tag", "Tag");
        for (int32_t i = 1; i <= 5; ++i) {
            auto* group = new KxOaExPropertyAttribute(u"Group");
            group->SetClassUserName(element);
            group->Properties().AddWString(tag, (u"T" + std::u16string(1, char16_t(u'0' + i))).c_str());
            auto* node = new KxOaNode();
            node->AddAttribute(group);
            m_scene->AddChild(node);
        }
        // The links are built last, once all nodes hang below the scene.
        m_scope.BuildLinks();
    }
    void TearDown() override { m_names.Release(); }
    KxOaInstanceLink* LinkAt(int32_t index) const { return m_scope.LinkAt(index); }

    KxTestPropertyScene m_scope;
    KxOaPartition* m_scene = nullptr;
    KxTestHeldNames m_names;
};

}  // namespace

TEST_F(KxOpTextSearchTest, ValuesMatchIgnoringCaseAndTheSearchGoesOnAfterAMatch) {
    KxOpTextSearch search(nullptr, m_scene->GetFirstLink(), false);
    int32_t category = -1;
    ASSERT_EQ(search.Run(u"t3", &category, nullptr), KxOpTextSearch::eFound);
    EXPECT_EQ(search.GetCurrentLink(), LinkAt(3));
    EXPECT_EQ(category, 1);
    // Run stopped on link 3 itself; without this step the next Run would find it again.
    ASSERT_TRUE(search.ContinueAfter(search.GetCurrentLink()));
    EXPECT_EQ(search.GetCurrentLink(), LinkAt(4));
    EXPECT_EQ(search.Run(u"t3", &category, nullptr), KxOpTextSearch::eEnd);
    // Property names match as well.
    ASSERT_TRUE(search.ContinueAfter(LinkAt(0)));
    ASSERT_EQ(search.Run(u"tag", &category, nullptr), KxOpTextSearch::eFound);
    EXPECT_EQ(search.GetCurrentLink(), LinkAt(1));

    // A link of a separate partition is not below this search's root.
    auto* other = new KxOaPartition(2);
    other->AddRef();
    other->BuildInstanceLinks(nullptr, other, false);
    EXPECT_FALSE(search.ContinueAfter(other->GetFirstLink()));
    KxOaBase::Release(other);
}

TEST_F(KxOpTextSearchTest, ACaseSensitiveSearchKeepsCaseAndARefusedReportCancels) {
    int32_t category = -1;
    EXPECT_EQ(KxOpTextSearch(nullptr, m_scene->GetFirstLink(), true).Run(u"t3", &category, nullptr),
              KxOpTextSearch::eEnd);
    EXPECT_EQ(KxOpTextSearch(nullptr, m_scene->GetFirstLink(), true).Run(u"T3", &category, nullptr),
              KxOpTextSearch::eFound);
    RefusingProgress refusing(2);
    KxOpTextSearch search(nullptr, m_scene->GetFirstLink(), false);
    // The root and node 1 are reported; the second report is refused, so the iterator rests on
    // link 1 long before T5.
    EXPECT_EQ(search.Run(u"t5", &category, &refusing), KxOpTextSearch::eCancelled);
    EXPECT_EQ(search.GetCurrentLink(), LinkAt(1));
}
}  // namespace text_search_test
