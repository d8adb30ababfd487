/*
 * Walks the links from the current one on and tests each link's shown properties for a text. Run
 * points one reused property node at each link, FindInNode goes through its categories and
 * Contains compares a name or value. The link iterator is the search's only position: Run leaves
 * it on a match, and ContinueAfter must step past that link before the next Run, or the same match
 * is found again.
 */
#include "selection/text_search.h"

#include <string_view>

#include "runtime/name.h"
#include "scene/data_display.h"
#include "selection/property_node.h"
#include "selection/property_profile.h"
#include "storage/progress.h"

KxOpTextSearch::KxOpTextSearch(KxOpState* state, KxOaInstanceLink* root, bool caseSensitive)
    : m_caseSensitive(caseSensitive),
      m_root(root),
      m_node(std::make_unique<KxOpPropertyNode>(state, nullptr, 0)),
      m_links(root) {}

// Defined here because the header only declares KxOpPropertyNode, and deleting the unique_ptr's
// object needs the full type.
KxOpTextSearch::~KxOpTextSearch() = default;

void KxOpTextSearch::SetNode(KxOaInstanceLink* link) {
    m_node->SetItem(link, KxOpPropertyNode::eFullDisplayMask);
}

bool KxOpTextSearch::ContinueAfter(KxOaInstanceLink* link) {
    m_links = KxOaLinkIterator(m_root);
    if (!link || !m_links.MoveTo(link)) return false;
    m_links.Next();
    return true;
}

bool KxOpTextSearch::Contains(const char16_t* candidate, const char16_t* text) {
    if (!candidate || !*candidate) return false;
    // Works on a copy, since lower-casing changes the buffer in place.
    m_text.Assign(candidate);
    if (!m_caseSensitive) KxUWcsLower(m_text.GetBuffer());
    return std::u16string_view(m_text.GetData()).find(text) != std::u16string_view::npos;
}

// The index of the first shown category with a matching property; -1 when none.
int32_t KxOpTextSearch::FindInNode(const char16_t* text) {
    const int32_t count = m_node->GetCategoryCount();
    KxUString value;
    for (int32_t index = 0; index < count; ++index) {
        if (m_node->IsCategoryHidden(index)) continue;
        const KxOaPropertyVector* list = m_node->GetCategoryPropertyList(index, &m_scratch);
        for (int32_t i = 0; list && i < list->GetLength(); ++i) {
            const KxOaProperty* property = list->GetAt(i);
            if (property->GetName() && Contains(property->GetName()->GetUserName(), text)) return index;
            value.SetEmpty();
            if (KxOaData::ToString(property->Value(), &value, true) && Contains(value.GetData(), text))
                return index;
        }
    }
    return -1;
}

int32_t KxOpTextSearch::Run(const char16_t* text, int32_t* category, KxUProgress* progress) {
    double count = 0;
    {
        // A copy is run to the end so that the search position stays put.
        KxOaLinkIterator rest = m_links;
        for (; rest.current; rest.Next()) ++count;
    }
    const int32_t mask = KxOpProfileProps::GetProfileMask();
    double visited = 0;
    while (KxOaInstanceLink* link = m_links.current) {
        m_node->SetItem(link, mask);
        const int32_t found = FindInNode(text);
        if (found >= 0) {
            if (category) *category = found;
            return eFound;
        }
        ++visited;
        // A refusal returns before the step, so the current link is one already searched.
        if (progress && !progress->Update(count > 0 ? visited / count : 1)) return eCancelled;
        m_links.Next();
    }
    return eEnd;
}
