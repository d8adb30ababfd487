#pragma once
#include "runtime/api.h"

class KxOaAttribute;

// Whether an attribute may be carried from a collapsed group's nodes onto the node that replaces
// them: no render attribute, and no atelier material or texture space, geometry, plot geometry or
// GUID attribute (nor one derived from them), which belong to the node that carries them.
KX_API bool KxOaAttributeIsMergeable(const KxOaAttribute* attribute);

// Whether b says what a says: the same object; or the same class, type name and user name and,
// for 64-bit ids, property groups and texts, the same value (names carry nothing more). Every
// other class equals only itself.
KX_API bool KxOaAttributeEquals(const KxOaAttribute* a, const KxOaAttribute* b);
