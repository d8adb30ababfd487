#include "selection/find_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/group.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/url_attribute.h"
#include "testing/runtime_scope.h"
#include "viewer/culling_hierarchy.h"

namespace find_cache_test {

namespace {

class SceneDocument : public KxOpKernel {
public:
    SceneDocument() : KxOpKernel(nullptr) {}
    KxOaPartition* GetScene() override { return scene; }
    KxOaPartition* scene = nullptr;
};

std::string Internal(const KxUName* name) {
    return name && name->GetInternalName() ? name->GetInternalName() : "<null>";
}

std::vector<std::string> Properties(const KxOpFindCacheCategory* category) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < category->GetProperties().GetLength(); ++i)
        texts.push_back(Internal(category->GetProperties().GetAt(i)));
    return texts;
}

class KxOpFindCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaPropertyAttribute::Initialise();
        KxOcTraversable::Init();
        KxOpStateWatcher::Init();
        KxOpFindCacheElement::Init();
        m_scene = new KxOaPartition(2);
        m_scene->AddRef();
        m_document = std::make_unique<SceneDocument>();
    }
    void TearDown() override {
        m_document.reset();
        for (KxUName* name : m_names) KxUName::Release(name);
        KxOaBase::Release(m_scene);
        KxOpFindCacheElement::Term();
        KxOpStateWatcher::Term();
        KxOcTraversable::Term();
        KxOaPropertyAttribute::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    KxUName* Name(const char16_t* user, const char* internal) {
        KxUName* name = new KxUName(user, internal);
        name->AddRef();
        m_names.push_back(name);
        return name;
    }
    KxOaExURLAttribute* Links(std::initializer_list<KxUName*> categories) {
        auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
        for (KxUName* category : categories) links->AddEntry(u"Link", u"https://example.org/", category);
        return links;
    }
    // A property group of the kind (its class user name) holding the properties.
    KxOaExPropertyAttribute* Group(KxUName* kind, std::initializer_list<const char*> properties) {
        auto* group = new KxOaExPropertyAttribute(u"Group");
        group->SetClassUserName(kind);
        for (const char* property : properties) group->Properties().AddInt32(Name(nullptr, property), 1);
        return group;
    }
    static KxOaNode* NodeWith(std::initializer_list<KxOaAttribute*> attributes) {
        auto* node = new KxOaNode();
        for (KxOaAttribute* attribute : attributes) node->AddAttribute(attribute);
        return node;
    }

    KxOaPartition* m_scene = nullptr;
    std::unique_ptr<SceneDocument> m_document;
    std::vector<KxUName*> m_names;
};

}  // namespace

TEST_F(KxOpFindCacheTest, TheElementHoldsOneCachePerDocument) {
    EXPECT_EQ(KxOpFindCacheElement::GetCache(nullptr), nullptr);
    EXPECT_FALSE(KxOpFindCache::Update(nullptr, KxOpFindCache::eModeCategories));
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(m_document.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(KxOpFindCacheElement::GetCache(m_document.get()), cache);
    KxOpElement* element = m_document->GetElement(KxOpFindCacheElement::GetClass()->index);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetElementClass(), KxOpFindCacheElement::GetClass());
    // Without a scene the cache is complete and empty.
    EXPECT_TRUE(KxOpFindCache::Update(cache, KxOpFindCache::eModeCategories));
    EXPECT_EQ(cache->GetCategoryCount(), 0);
    SceneDocument other;
    EXPECT_NE(KxOpFindCacheElement::GetCache(&other), cache);
}

TEST_F(KxOpFindCacheTest, AScanListsCategoriesWithDistinctPropertiesAndLinkCategories) {
    KxUName* element = Name(u"Element", "Element");
    KxUName* doors = Name(u"Doors", "Doors");
    KxUName* windows = Name(u"Windows", "Windows");
    KxOaExGroup* shared = new KxOaExGroup;
    shared->AddChild(NodeWith({Group(element, {"Tag", "Level"}), Links({doors, windows})}));
    m_scene->AddChild(shared);
    m_scene->AddChild(shared);  // met twice, scanned once
    m_scene->AddChild(NodeWith({Group(element, {"Level", "Mark"}), Links({doors})}));
    m_document->scene = m_scene;

    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(m_document.get());
    ASSERT_TRUE(KxOpFindCache::Update(cache, KxOpFindCache::eModeProperties));
    ASSERT_EQ(cache->GetCategoryCount(), 3);
    EXPECT_EQ(Internal(cache->GetCategory(0)->GetName()), "KxOaNode");
    EXPECT_EQ(Properties(cache->GetCategory(0)),
              (std::vector<std::string>{"KxOaSceneBaseUserName", "KxOaSceneBaseClassUserName"}));
    const KxOpFindCacheCategory* groups = cache->FindCategory(element);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->GetName(), element);
    EXPECT_EQ(Properties(groups), (std::vector<std::string>{"Tag", "Level", "Mark"}));
    const KxOpFindCacheCategory* links = cache->FindCategory(Name(nullptr, "KxOaExURLAttribute"));
    ASSERT_NE(links, nullptr);
    // The second entry's properties are numbered.
    EXPECT_EQ(Properties(links),
              (std::vector<std::string>{"KxOaURLAttributeName", "KxOaURLAttributeURL",
                                        "KxOaURLAttributeCategory", "KxOaURLAttributeName1",
                                        "KxOaURLAttributeURL1", "KxOaURLAttributeCategory1"}));
    ASSERT_EQ(cache->GetURLCategories().GetLength(), 2);
    EXPECT_EQ(cache->GetURLCategories().GetAt(0), doors);
    EXPECT_EQ(cache->GetURLCategories().GetAt(1), windows);

    // Found by identity, equal names, then equal internal text.
    EXPECT_EQ(cache->FindCategory(Name(u"Element", "Element")), groups);
    EXPECT_EQ(cache->FindCategory(Name(u"Another text", "Element")), groups);
    EXPECT_EQ(cache->FindCategory(Name(u"Element", "Elements")), nullptr);
    EXPECT_EQ(cache->FindCategory(nullptr), nullptr);

    // An update sees the scene as it is now.
    m_scene->RemoveChild(m_scene->GetChildCount() - 1);
    ASSERT_TRUE(KxOpFindCache::Update(cache, KxOpFindCache::eModeCategories));
    EXPECT_EQ(Properties(cache->FindCategory(element)), (std::vector<std::string>{"Tag", "Level"}));
}

}  // namespace find_cache_test
