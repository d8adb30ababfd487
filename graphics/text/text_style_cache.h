#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/page_out.h"
#include "runtime/vector.h"

class KxOglTextStyle;

// Frees the glyph records of the cached styles' renderers in page-out pass 4; they are rebuilt
// on demand. Every other pass gives nothing.
class KX_API KxOglTextStylePageOut : public KxUPageOut {
public:
    static constexpr int32_t kGlyphPass = 4;

    int32_t PageOut(int32_t a, int32_t b, int32_t reserved, int32_t pass,
                    KxUPageOutProgress* progress) override;
};

// The process-wide set of shared text styles, created on first use and destroyed at the geometry
// subsystem's shutdown. It holds one reference to every style it keeps, so a cached style lives
// until Destroy. Not locked: used on the user-interface thread only.
class KX_API KxOglTextStyleCache {
public:
    // The cache, created on the first call together with its registered page-out handler.
    static KxOglTextStyleCache* Get();
    // The cache if it exists, without making one.
    static KxOglTextStyleCache* Peek();
    // Unregisters and deletes the page-out handler, releases every cached style, deletes the cache.
    static void Destroy();

    // The cached style equal to style (the same font name, exactly; size, where a NaN matches
    // nothing; point size, weight, flags and mode), searched from the last cached to the first;
    // without one, style itself, now cached and counted once more. The result is the cache's: a
    // caller that keeps it adds its own reference.
    KxOglTextStyle* Intern(KxOglTextStyle* style);

    int32_t GetCount() const { return m_styles.GetLength(); }
    KxOglTextStyle* GetStyle(int32_t index) const { return m_styles[index]; }  // 0 <= index < count

private:
    KxOglTextStyleCache() = default;
    ~KxOglTextStyleCache();
    KxOglTextStyleCache(const KxOglTextStyleCache&) = delete;
    KxOglTextStyleCache& operator=(const KxOglTextStyleCache&) = delete;

    KxUPtrVector<KxOglTextStyle> m_styles;  // counted
    KxOglTextStylePageOut m_pageOut;
};
