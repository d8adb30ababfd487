#pragma once
#include <cstdint>
#include <unordered_map>

#include "runtime/api.h"

class KxOaInstanceLink;

// The positions of links among their siblings, for many lookups: the first lookup under a parent
// numbers all of that parent's children once, so that n lookups cost what the sibling lists hold
// instead of a walk of the list each. Valid while the links stay as they are.
class KX_API KxOaLinkPositions {
public:
    // The link's position among its parent's children; 0 for a root link.
    uint32_t PositionOf(const KxOaInstanceLink* link);

private:
    std::unordered_map<const KxOaInstanceLink*, uint32_t> m_positions;
};
