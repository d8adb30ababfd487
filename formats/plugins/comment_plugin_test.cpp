/*
 * Checks that a comment plug-in stays active as long as some walk over its comments exists, and
 * that its component starts the plug-in base only once. The plug-in hands out iterators that keep
 * a pointer to it, so it must outlive them; the first iterator activates it and the last one to go
 * deactivates it. The fixture brings the components up before each test and takes them down in
 * reverse order.
 */
#include "formats/plugins/comment_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "math/box.h"
#include "runtime/cip.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "scene/property.h"
#include "testing/runtime_scope.h"

namespace comment_plugin_test {

namespace {

// A comment plug-in whose walks go over a fixed number of comments, counting its activations.
class Reviews : public KxOpCommentPlugin {
public:
    Reviews() : KxOpCommentPlugin("reviews") {}
    int32_t Activate() override {
        ++activations;
        return KxOpCommentPlugin::Activate();
    }
    int32_t Deactivate() override {
        ++deactivations;
        return KxOpCommentPlugin::Deactivate();
    }
    // Defined after the iterator class, whose constructor in turn reads count from this class.
    KxOpCommentIt* CreateCommentIterator(KxOpKernel* document) override;
    int activations = 0;
    int deactivations = 0;
    int32_t count = 2;
};

class Walk : public KxOpCommentIt {
public:
    // The count is taken once, so a later change of the plug-in's count does not alter a walk
    // already made.
    explicit Walk(Reviews* plugin) : KxOpCommentIt(plugin), m_count(plugin->count) {}
    bool IsValid() const override { return m_index < m_count; }
    void Next() override { ++m_index; }
    // The text is allocated here and the caller has to delete it, as the test's loop does.
    void GetTexts(KxUPtrVector<KxUString>* out) const override {
        auto* text = new KxUString;
        text->Format(u"comment %d", m_index);
        out->PushBack(text);
    }
    bool GetPosition(KxLVec3f* out) const override {
        *out = {double(m_index), 0, 0};
        return true;
    }
    bool GetBox(KxLBox3f*) const override { return false; }
    int32_t GetImageIndex() const override { return m_index; }

private:
    int32_t m_index = 0;
    int32_t m_count;
};

KxOpCommentIt* Reviews::CreateCommentIterator(KxOpKernel*) {
    return new Walk(this);
}

class KxOpCommentPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUCIP::Init();
        KxOaProperty::Initialise();
        KxOpCommentPlugin::Init();
    }
    void TearDown() override {
        KxOpCommentPlugin::Term();
        KxOaProperty::Terminate();
        KxUCIP::Term();
    }
    KxTestRuntimeScope runtime;
};

}  // namespace

TEST_F(KxOpCommentPluginTest, TheComponentBringsUpThePluginBase) {
    EXPECT_EQ(KxOpCommentPlugin::IsInitialised(), 1);
    EXPECT_GE(KxOpPlugin::IsInitialised(), 1);
    // A second Init raises only this component's own count, so its Term brings 2 back to 1 and
    // leaves the base running.
    const int32_t base = KxOpPlugin::IsInitialised();
    KxOpCommentPlugin::Init();
    EXPECT_EQ(KxOpPlugin::IsInitialised(), base) << "only the first Init starts the base";
    KxOpCommentPlugin::Term();
    EXPECT_EQ(KxOpCommentPlugin::IsInitialised(), 1);
}

TEST_F(KxOpCommentPluginTest, WalksHoldAUseOfTheirPluginWhileTheyLive) {
    Reviews plugin;
    EXPECT_EQ(plugin.GetKind(), ePLUGIN_COMMENT);
    std::unique_ptr<KxOpCommentIt> walk(plugin.CreateCommentIterator(nullptr));
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->GetPlugin(), &plugin);
    EXPECT_TRUE(plugin.IsActive());
    EXPECT_EQ(plugin.activations, 1);
    {
        // Copying takes a use of its own, so the count goes from 1 to 2 and falls back when the
        // block ends, without a deactivation.
        Walk copy(*static_cast<Walk*>(walk.get()));
        EXPECT_EQ(plugin.GetRefCount(), 2);
    }
    EXPECT_EQ(plugin.deactivations, 0);
    int32_t seen = 0;
    for (; walk->IsValid(); walk->Next()) {
        KxUPtrVector<KxUString> texts;
        walk->GetTexts(&texts);
        EXPECT_EQ(texts.GetLength(), 1);
        for (int32_t i = 0; i < texts.GetLength(); ++i) delete texts[i];
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    walk.reset();
    EXPECT_FALSE(plugin.IsActive());
    EXPECT_EQ(plugin.deactivations, 1);

    // The base plug-in holds no comments.
    KxOpCommentPlugin plain("plain");
    EXPECT_EQ(plain.CreateCommentIterator(nullptr), nullptr);
    EXPECT_FALSE(plain.IsActive());
}

}  // namespace comment_plugin_test
