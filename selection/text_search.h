#pragma once
#include <cstdint>
#include <memory>

#include "runtime/api.h"
#include "runtime/string.h"
#include "scene/instance_link.h"
#include "scene/property.h"

class KxOpPropertyNode;
class KxOpState;
class KxUProgress;

// The quick search: a text inside any shown property's user name or display value, node by node
// in pre-order below a root link, resuming after the last match.
class KX_API KxOpTextSearch {
public:
    enum : int32_t { eFound = 0, eEnd = 1, eCancelled = 2 };

    KxOpTextSearch(KxOpState* state, KxOaInstanceLink* root, bool caseSensitive);
    ~KxOpTextSearch();
    KxOpTextSearch(const KxOpTextSearch&) = delete;
    KxOpTextSearch& operator=(const KxOpTextSearch&) = delete;

    // From the current link on; the caller lower-cases the text of a search that ignores case. On
    // a match the iterator stays on the link and category names the matching category.
    int32_t Run(const char16_t* text, int32_t* category, KxUProgress* progress);
    // The link and one step on; false when the link is not below the root.
    bool ContinueAfter(KxOaInstanceLink* link);
    void SetNode(KxOaInstanceLink* link);
    KxOaInstanceLink* GetCurrentLink() const { return m_links.current; }

private:
    bool Contains(const char16_t* candidate, const char16_t* text);
    int32_t FindInNode(const char16_t* text);

    bool m_caseSensitive;
    KxOaInstanceLink* m_root;
    std::unique_ptr<KxOpPropertyNode> m_node;
    KxOaLinkIterator m_links;
    KxOaPropertyVector m_scratch;
    KxUString m_text;
};
