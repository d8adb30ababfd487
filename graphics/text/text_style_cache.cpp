// The shared text styles: interning by value, and dropping their glyphs under memory pressure.
#include "graphics/text/text_style_cache.h"

#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "runtime/string.h"

namespace {

// Keeps one process-wide list of text styles so that equal styles share one object and its
// renderer. Intern fills the list, PageOut walks it through the pointer below without creating a
// cache, and Destroy undoes in reverse what Get set up.
KxOglTextStyleCache* g_text_style_cache = nullptr;

// Sizes compare as values: a NaN matches nothing, not even itself.
bool TextStylesMatch(const KxOglTextStyle& a, const KxOglTextStyle& b) {
    return KxUWcsCompare(a.GetFontName(), b.GetFontName()) == 0 && a.GetTextSize() == b.GetTextSize() &&
           a.GetPointSize() == b.GetPointSize() && a.GetWeight() == b.GetWeight() &&
           a.GetFlags() == b.GetFlags() && a.GetMode() == b.GetMode();
}

}  // namespace

int32_t KxOglTextStylePageOut::PageOut(int32_t, int32_t, int32_t, int32_t pass,
                                       KxUPageOutProgress* progress) {
    if (pass != kGlyphPass) return 0;
    const KxOglTextStyleCache* cache = KxOglTextStyleCache::Peek();
    if (!cache) return 1;
    for (int32_t i = 0; i < cache->GetCount(); ++i) {
        // PeekRenderer does not make a renderer, so paging out creates nothing; a style without
        // one counts as having freed 0.
        KxOglTextRenderer* renderer = cache->GetStyle(i)->PeekRenderer();
        const bool freed = renderer && renderer->FreeGlyphs();
        if (!progress) continue;
        // Tested after the freeing, so a stop flag set beforehand still costs the first style its
        // glyphs but skips Check.
        if (progress->satisfied) return 0;
        progress->satisfied = progress->Check(freed ? 1 : 0);
        if (progress->satisfied) return 0;
    }
    return 1;
}

KxOglTextStyleCache* KxOglTextStyleCache::Get() {
    if (!g_text_style_cache) {
        // The page-out list exists only while its component is up; the cache keeps it up.
        KxUPageOut::Init();
        g_text_style_cache = new KxOglTextStyleCache;
        KxUPageOut::Register(&g_text_style_cache->m_pageOut);
    }
    return g_text_style_cache;
}

KxOglTextStyleCache* KxOglTextStyleCache::Peek() {
    return g_text_style_cache;
}

void KxOglTextStyleCache::Destroy() {
    if (!g_text_style_cache) return;
    // The handler is a member of the cache, so it must leave the list before the delete; Term
    // comes last and pairs with the Init in Get.
    KxUPageOut::Unregister(&g_text_style_cache->m_pageOut);
    delete g_text_style_cache;
    g_text_style_cache = nullptr;
    KxUPageOut::Term();
}

KxOglTextStyleCache::~KxOglTextStyleCache() {
    for (int32_t i = 0; i < m_styles.GetLength(); ++i) KxOglNode::Release(m_styles[i]);
}

KxOglTextStyle* KxOglTextStyleCache::Intern(KxOglTextStyle* style) {
    for (int32_t i = m_styles.GetLength() - 1; i >= 0; --i) {
        // The pointer test still finds a cached style whose NaN size fails the comparison by
        // value.
        if (m_styles[i] == style || TextStylesMatch(*m_styles[i], *style)) return m_styles[i];
    }
    style->AddRef();
    m_styles.PushBack(style);
    return style;
}
