#pragma once
#include <cstdint>

#include "runtime/api.h"

struct KxUJsonNode;

// What the reader, the writer and the editor of the JSON material-asset text share.

// The categories of a material's "properties", in written and processing order.
enum KxOglAssetJsonCategory : int32_t {
    kKxOglJsonStrings,
    kKxOglJsonUris,
    kKxOglJsonBooleans,
    kKxOglJsonIntegers,
    kKxOglJsonScalars,
    kKxOglJsonColors,
    kKxOglJsonTextures,
    kKxOglJsonChoiceLists,
    kKxOglJsonUuids,
    kKxOglJsonReferences,
    kKxOglJsonCategoryCount,
};
KX_API const char* KxOglAssetJsonCategoryName(int32_t category);

// The unit's name as written ("" for codes without one), and the code of a name: long names
// first, then short ones, both case-sensitive; 0 for anything else.
KX_API const char* KxOglAssetUnitName(int32_t code);
KX_API int32_t KxOglAssetUnitFromName(const char* name);

// The member of an object found by the tree's case-folding look-up, only when both are of the
// JSON type asked for; otherwise none, so that a member of another type reads as absent.
KX_API KxUJsonNode* KxOglJsonMember(const KxUJsonNode* object, const char* key, int32_t type);
// The text of a string node; null for none and for any other type.
KX_API const char* KxOglJsonText(const KxUJsonNode* node);
