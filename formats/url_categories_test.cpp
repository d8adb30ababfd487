/*
 * Checks which categories are collected from a small scene through the find cache, and how a
 * comment plugin reports its name. The first test runs the same collection before and after the
 * scene is attached and once more after the cache is deleted, so the order of its steps matters.
 */
#include "formats/url_categories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/plugins/comment_plugin.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/url_attribute.h"
#include "selection/find_cache.h"
#include "testing/runtime_scope.h"
#include "viewer/culling_hierarchy.h"

namespace url_categories_test {

namespace {

// A document whose scene can be swapped during a test. It holds a plain pointer, so the test keeps
// its own use of the scene.
class SceneDocument : public KxOpKernel {
public:
    SceneDocument() : KxOpKernel(nullptr) {}
    KxOaPartition* GetScene() override { return scene; }
    KxOaPartition* scene = nullptr;
};

// Copies the texts out, gives back the use the collector added to each name, and empties the list,
// so that the next call does not treat old names as duplicates.
std::vector<std::string> Take(KxUPtrVector<KxUName>* names) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < names->GetLength(); ++i) {
        texts.push_back(names->GetAt(i)->GetInternalName());
        KxUName::Release(names->GetAt(i));
    }
    names->EraseRange(0, names->GetLength());
    return texts;
}

}  // namespace

TEST(KxOpCollectURLCategories, DistinctCategoriesOfTheSceneThenTheTwoBuiltInOnes) {
    KxTestRuntimeScope runtime;
    KxOaName::Initialise();
    KxOaPartition::Initialise();
    KxOcTraversable::Init();
    KxOpStateWatcher::Init();
    KxOpFindCacheElement::Init();
    {
        KxUPtrVector<KxUName> names;
        // Without a document the call returns before the built-in names are added, so the list
        // stays empty.
        EXPECT_FALSE(KxOpCollectURLCategories(nullptr, &names, KxOpFindCache::eModeCategories));
        EXPECT_EQ(names.GetLength(), 0);

        auto* scene = new KxOaPartition(2);
        scene->AddRef();
        KxUName* doors = new KxUName(u"Doors", "Doors");
        doors->AddRef();
        // Three nodes carry the same two entries, so six links must give a single "Doors".
        for (int32_t i = 0; i < 3; ++i) {
            auto* node = new KxOaNode();
            auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
            links->AddEntry(u"Door", u"https://example.org/door", doors);
            links->AddEntry(u"Note", u"", nullptr);
            node->AddAttribute(links);
            scene->AddChild(node);
        }
        scene->BuildInstanceLinks(nullptr, scene, false);
        SceneDocument document;
        // The document has no scene yet, so this builds a complete cache without links and only
        // the built-in names come back.
        EXPECT_TRUE(KxOpCollectURLCategories(&document, &names, KxOpFindCache::eModeCategories));
        EXPECT_EQ(Take(&names), (std::vector<std::string>{"KxOaURLCategoryTag", "KxOaURLCategoryHyperlink"}));
        // A complete cache is kept until something deletes it.
        document.scene = scene;
        EXPECT_TRUE(KxOpCollectURLCategories(&document, &names, KxOpFindCache::eModeCategories));
        EXPECT_EQ(Take(&names), (std::vector<std::string>{"KxOaURLCategoryTag", "KxOaURLCategoryHyperlink"}));
        KxOpFindCacheElement::DeleteCache(&document);
        EXPECT_TRUE(KxOpCollectURLCategories(&document, &names, KxOpFindCache::eModeCategories));
        // The first tag name comes from the links, the second is the built-in one: three names
        // from the scene's side and the fixed pair would otherwise not add up to four entries.
        EXPECT_EQ(Take(&names), (std::vector<std::string>{"Doors", "KxOaURLCategoryTag", "KxOaURLCategoryTag",
                                                          "KxOaURLCategoryHyperlink"}));
        KxUName::Release(doors);
        // The document lets go of its pointer before the scene's use is released.
        document.scene = nullptr;
        KxOaBase::Release(scene);
    }
    // The block above has ended, so the document and the list are gone before the components stop,
    // in reverse order of their start.
    KxOpFindCacheElement::Term();
    KxOpStateWatcher::Term();
    KxOcTraversable::Term();
    KxOaPartition::Terminate();
    KxOaName::Terminate();
}

TEST(KxOpCommentPlugin, TheBaseWantsACategoryNamedByThePlugin) {
    KxTestRuntimeScope runtime;
    KxOpCommentPlugin plugin("markups");
    EXPECT_STREQ(plugin.GetName(), "markups");
    EXPECT_FALSE(plugin.HasNoCategory());
    KxUString text;
    plugin.GetCategoryText(&text);
    EXPECT_EQ(std::u16string(text.GetData()), u"markups");
    // A null name is reported as empty text, not as a null pointer.
    KxOpCommentPlugin unnamed(nullptr);
    EXPECT_STREQ(unnamed.GetName(), "");
}

}  // namespace url_categories_test
