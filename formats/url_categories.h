#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOpState;
class KxUName;

// Appends (counted) every distinct hyperlink category that the document's hyperlinks use, as the
// find cache brought up to date in the mode sees them, then "KxOaURLCategoryTag" and
// "KxOaURLCategoryHyperlink". Whether the cache was complete; false without a document.
KX_API bool KxOpCollectURLCategories(KxOpState* document, KxUPtrVector<KxUName>* names, int32_t mode);
