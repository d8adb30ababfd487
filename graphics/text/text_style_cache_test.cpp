/*
 * Checks the shared style cache in two groups: interning and lifetime first, then the freeing of
 * glyphs by page-out. The first fixture brings the engine up and guarantees that no cache outlives
 * a test. The second builds on it with three cached styles whose renderers report into a log, and
 * calls a page-out handler of its own directly. Reference counts, glyph counts and the recorded
 * Check calls are what the tests read to see who owns a style and how far a walk got.
 */
#include "graphics/text/text_style_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/graphics_testing.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_testing.h"

namespace text_style_cache_test {

namespace {

// The cache is process-wide: every test starts without one and destroys the one it made.
class KxOglTextStyleCacheTest : public ::testing::Test {
protected:
    // The engine member is already constructed when this body runs, and a cache left behind by an
    // earlier test would show here.
    KxOglTextStyleCacheTest() { EXPECT_EQ(KxOglTextStyleCache::Peek(), nullptr); }
    // The body runs before m_engine is destroyed, so the styles are released and the page-out
    // component is let go while the engine is still up. Destroy does nothing when the test has
    // already called it.
    ~KxOglTextStyleCacheTest() override { KxOglTextStyleCache::Destroy(); }

    // A new, uncounted style.
    static KxOglTextStyle* Style(const char16_t* name, double size = 1.0) {
        auto* style = new KxOglTextStyle;
        style->SetFontName(name);
        style->SetSize(size);
        return style;
    }

    graphics_test::EngineScope m_engine;
};

TEST_F(KxOglTextStyleCacheTest, IsMadeOnFirstUseWithItsPageOutAndGoesOnDestroy) {
    // Compared as a difference, since other handlers may be registered already.
    const int32_t before = KxUPageOut::GetRegisteredCount();
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(KxOglTextStyleCache::Get(), cache);
    EXPECT_EQ(KxOglTextStyleCache::Peek(), cache);
    EXPECT_EQ(cache->GetCount(), 0);
    EXPECT_GE(KxUPageOut::IsInitialised(), 1);
    EXPECT_EQ(KxUPageOut::GetRegisteredCount(), before + 1);
    KxOglTextStyleCache::Destroy();
    EXPECT_EQ(KxOglTextStyleCache::Peek(), nullptr);
    KxOglTextStyleCache::Destroy();  // without a cache: nothing
}

TEST_F(KxOglTextStyleCacheTest, InterningAnEqualStyleGivesTheCachedOne) {
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    KxOglTextStyle* first = Style(u"Arial");
    EXPECT_EQ(cache->Intern(first), first);
    EXPECT_EQ(first->GetRefCount(), 1);  // the cache's
    // The second style is equal but a different object, so this takes the comparison by value and
    // not the pointer test.
    KxOglTextStyle* second = Style(u"Arial");
    EXPECT_EQ(cache->Intern(second), first);
    EXPECT_EQ(second->GetRefCount(), 0);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(cache->GetCount(), 1);
    // Intern took no reference to the rejected style, so its count is still 0 and the caller has
    // to dispose of it.
    KxOglNode::ReleaseIfUnreferenced(second);
    // Interning the cached style itself changes nothing.
    EXPECT_EQ(cache->Intern(first), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(cache->GetCount(), 1);
}

TEST_F(KxOglTextStyleCacheTest, ATemporaryStyleReleasedIfUnreferencedKeepsTheCachedOneAlive) {
    // As the graphics object makes the style of a font: a temporary, interned, then let go of
    // only when nobody holds it.
    auto styleOf = [](const char16_t* name, int32_t pointSize) {
        KxOglTextStyle* temporary = Style(name, 0.125);
        temporary->SetPointSize(pointSize);
        KxOglTextStyle* interned = KxOglTextStyleCache::Get()->Intern(temporary);
        // For the first call the temporary is itself the cached style with a count of 1, so it
        // survives. For an equal second one the count is 0 and it goes, while the returned pointer
        // is the cached style.
        KxOglNode::ReleaseIfUnreferenced(temporary);
        return interned;
    };
    KxOglTextStyle* a = styleOf(u"Tahoma", 10);
    KxOglTextStyle* b = styleOf(u"Tahoma", 10);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(a->GetPointSize(), 10);
    EXPECT_EQ(a->GetTextSize(), 0.125);
    // Only the point size differs, 11 against 10, which is enough for a second entry.
    EXPECT_NE(styleOf(u"Tahoma", 11), a);
    EXPECT_EQ(KxOglTextStyleCache::Get()->GetCount(), 2);
}

TEST_F(KxOglTextStyleCacheTest, EveryValueTellsStylesApart) {
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    KxOglTextStyle* base = cache->Intern(Style(u"Arial"));
    struct Case {
        const char* name;
        void (*change)(KxOglTextStyle*);
    };
    // Each case changes one value of a style otherwise equal to base. The size case is 1.0 +
    // 1e-12, which a double tells from 1.0 but a float would not, so the comparison has to keep
    // full precision and no tolerance.
    const Case cases[] = {
        {"font name", [](KxOglTextStyle* s) { s->SetFontName(u"Courier"); }},
        {"font name case", [](KxOglTextStyle* s) { s->SetFontName(u"arial"); }},
        {"size", [](KxOglTextStyle* s) { s->SetSize(1.0 + 1e-12); }},
        {"point size", [](KxOglTextStyle* s) { s->SetPointSize(41); }},
        {"weight", [](KxOglTextStyle* s) { s->SetWeight(700); }},
        {"flags", [](KxOglTextStyle* s) { s->SetFlags(KxOglTextStyle::kItalic); }},
        {"mode", [](KxOglTextStyle* s) { s->SetMode(KxOglTextStyle::kOutlined); }},
    };
    int32_t count = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglTextStyle* style = Style(u"Arial");
        c.change(style);
        // Getting the same pointer back means that nothing cached matched, neither base nor the
        // styles of the earlier cases. The count goes from 1 to 8 over the seven cases.
        EXPECT_EQ(cache->Intern(style), style);
        EXPECT_NE(style, base);
        EXPECT_EQ(cache->GetCount(), ++count);
    }
}

TEST_F(KxOglTextStyleCacheTest, ANaNSizeMatchesNothing) {
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KxOglTextStyle* a = Style(u"Arial", nan);
    KxOglTextStyle* b = Style(u"Arial", nan);
    // Both styles hold the same NaN and agree in the other values, yet each gets its own entry
    // because NaN == NaN is false.
    EXPECT_EQ(cache->Intern(a), a);
    EXPECT_EQ(cache->Intern(b), b);
    EXPECT_EQ(cache->GetCount(), 2);
}

TEST_F(KxOglTextStyleCacheTest, SearchesFromTheLastCachedStyle) {
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    KxOglTextStyle* first = cache->Intern(Style(u"Arial"));
    KxOglTextStyle* later = cache->Intern(Style(u"Courier"));
    ASSERT_NE(first, later);
    // A cached style changed afterwards can equal an earlier one; the later is found first.
    later->SetFontName(u"Arial");
    // The probe now equals both entries, so the answer shows the direction of the search: index 1
    // is tried before index 0.
    KxOglTextStyle* probe = Style(u"Arial");
    EXPECT_EQ(cache->Intern(probe), later);
    KxOglNode::ReleaseIfUnreferenced(probe);
}

TEST_F(KxOglTextStyleCacheTest, DestroyReleasesTheCachedStyles) {
    KxOglTextStyleCache* cache = KxOglTextStyleCache::Get();
    KxOglTextStyle* kept = cache->Intern(Style(u"Arial"));
    // Raises the count to 2, the cache's and this one. Destroy takes back only the cache's, which
    // leaves 1 and a style that can still be read.
    kept->AddRef();
    cache->Intern(Style(u"Courier"));  // only the cache holds it: deleted by Destroy
    KxOglTextStyleCache::Destroy();
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_TRUE(std::u16string(kept->GetFontName()) == u"Arial");
    KxOglNode::Release(kept);
}

// Cached styles with renderers over the test's log, some with glyphs built.
class KxOglTextStylePageOutTest : public KxOglTextStyleCacheTest {
protected:
    // m_log is declared before m_installed, so it exists when the factory takes its address. The
    // factory must be installed before the loop, as GetRenderer gives null without one.
    KxOglTextStylePageOutTest() : m_installed(&m_log) {
        EXPECT_TRUE(m_installed.installed);
        for (const char16_t* name : {u"A", u"B", u"C"}) {
            KxOglTextStyle* style = KxOglTextStyleCache::Get()->Intern(Style(name));
            // The style owns its renderer, so these pointers are good only until the cache is
            // destroyed.
            m_renderers.push_back(style->GetRenderer());
        }
        // The middle style has no glyphs.
        m_renderers[0]->GetGlyph(u'x');
        // Leaves glyph counts of 2, 0 and 1 for A, B and C, in the order in which PageOut walks
        // them.
        m_renderers[0]->GetGlyph(u'y');
        m_renderers[2]->GetGlyph(u'z');
    }
    // The renderers report into the log, which goes before the base destroys the cache.
    ~KxOglTextStylePageOutTest() override { KxOglTextStyleCache::Destroy(); }

    std::vector<int32_t> Glyphs() const {
        std::vector<int32_t> counts;
        for (const KxOglTextRenderer* r : m_renderers) counts.push_back(r->GetGlyphCount());
        return counts;
    }

    // Records the freed answers and is satisfied from the satisfyAt-th call on.
    struct Progress : KxUPageOutProgress {
        int32_t Check(int32_t freed) override {
            calls.push_back(freed);
            // With satisfyAt 1 the first call already answers 1; the default of 1 << 30 is far
            // beyond the three calls a walk makes here.
            return int32_t(calls.size()) >= satisfyAt;
        }
        std::vector<int32_t> calls;
        int32_t satisfyAt = 1 << 30;
    };

    text_testing::RendererLog m_log;
    text_testing::InstalledFactory m_installed;
    std::vector<KxOglTextRenderer*> m_renderers;
    // Not registered, so the tests can call it directly. It holds no styles and finds them through
    // Peek, just as the cache's own handler does.
    KxOglTextStylePageOut m_pageOut;
};

TEST_F(KxOglTextStylePageOutTest, OnlyPassFourFreesGlyphs) {
    Progress progress;
    for (int32_t pass : {0, 1, 2, 3, 5, 6}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(m_pageOut.PageOut(0, 0, 0, pass, &progress), 0);
    }
    // The other passes return before the walk, so Check is not called and no glyph is lost.
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(Glyphs(), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(m_pageOut.PageOut(0, 0, 0, 4, &progress), 1);
    EXPECT_EQ(Glyphs(), (std::vector<int32_t>{0, 0, 0}));
    // B has a renderer but no glyphs, so its answer is 0, yet progress is asked about it all the
    // same.
    EXPECT_EQ(progress.calls, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(progress.satisfied, 0);
    // Freed glyphs are built again on demand.
    EXPECT_NE(m_renderers[0]->GetGlyph(u'x'), nullptr);
    EXPECT_EQ(m_renderers[0]->GetGlyphCount(), 1);
}

TEST_F(KxOglTextStylePageOutTest, StopsOnceTheProgressIsSatisfied) {
    Progress progress;
    progress.satisfyAt = 1;
    EXPECT_EQ(m_pageOut.PageOut(0, 0, 0, 4, &progress), 0);
    EXPECT_EQ(progress.satisfied, 1);
    // A was freed and Check was satisfied, so the walk ended before C, which keeps its one glyph.
    EXPECT_EQ(Glyphs(), (std::vector<int32_t>{0, 0, 1}));

    // A stop flag already set ends the walk after the first style, without asking.
    Progress stopped;
    stopped.satisfied = 1;
    m_renderers[2]->GetGlyph(u'w');
    m_renderers[0]->GetGlyph(u'x');
    EXPECT_EQ(m_pageOut.PageOut(0, 0, 0, 4, &stopped), 0);
    EXPECT_TRUE(stopped.calls.empty());
    // C had one glyph left and got a second. A's new glyph was freed before the flag was looked
    // at, and C was not reached.
    EXPECT_EQ(Glyphs(), (std::vector<int32_t>{0, 0, 2}));
}

TEST_F(KxOglTextStylePageOutTest, WithoutACacheThereIsNothingToGive) {
    KxOglTextStyleCache::Destroy();
    // The renderers went with their styles, so the pointers are dropped before anything can read
    // them.
    m_renderers.clear();
    Progress progress;
    EXPECT_EQ(m_pageOut.PageOut(0, 0, 0, 4, &progress), 1);
    EXPECT_TRUE(progress.calls.empty());
}

TEST_F(KxOglTextStylePageOutTest, APageOutOfTheProcessReachesTheCachedGlyphs) {
    KxUPageOutProgressStressTest progress;
    // This goes through the registered handlers, so it reaches the glyphs by way of the cache's
    // own handler and not m_pageOut.
    EXPECT_NE(KxUPageOut::PageOutMemory(0, 0, &progress), 0);
    EXPECT_EQ(Glyphs(), (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace

}  // namespace text_style_cache_test
