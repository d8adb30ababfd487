// Sibling positions numbered once per parent.
#include "scene/link_positions.h"

#include "scene/instance_link.h"

uint32_t KxOaLinkPositions::PositionOf(const KxOaInstanceLink* link) {
    if (!link->parent) return 0;
    if (const auto found = m_positions.find(link); found != m_positions.end()) return found->second;
    uint32_t position = 0;
    // All siblings are numbered, not just the wanted one, so later lookups under this parent end
    // at the first find; three children get 0, 1 and 2.
    for (const KxOaInstanceLink* sibling = link->parent->firstChild; sibling; sibling = sibling->nextSibling)
        m_positions.emplace(sibling, position++);
    const auto found = m_positions.find(link);
    return found != m_positions.end() ? found->second : 0;
}
