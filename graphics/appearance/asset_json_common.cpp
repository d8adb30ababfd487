// Names and look-ups shared by the JSON material-asset reader, writer and editor.
#include "graphics/appearance/asset_json_common.h"

#include <cstring>

#include "graphics/appearance/material_asset.h"
#include "storage/json_tree.h"

namespace {

// Indexed by KxOglAssetJsonCategory, so the order must follow the enum. A missing entry at the end
// would compile and leave a null name.
const char* const kCategoryNames[kKxOglJsonCategoryCount] = {
    "strings", "uris",     "booleans",    "integers", "scalars",
    "colors",  "textures", "choicelists", "uuids",    "references",
};

struct UnitName {
    int32_t code;
    const char* name;
    const char* shortName;
};

const UnitName kUnits[] = {
    {kKxOglAssetUnitMeter, "Meter", "m"},
    {kKxOglAssetUnitKiloMeter, "KiloMeter", "km"},
    {kKxOglAssetUnitCentiMeter, "CentiMeter", "cm"},
    {kKxOglAssetUnitMilliMeter, "MilliMeter", "mm"},
    {kKxOglAssetUnitInch, "Inch", "in"},
    {kKxOglAssetUnitFoot, "Foot", "ft"},
    {kKxOglAssetUnitYard, "Yard", "yard"},
    {kKxOglAssetUnitMile, "Mile", "mi"},
};

}  // namespace

const char* KxOglAssetJsonCategoryName(int32_t category) {
    return category >= 0 && category < kKxOglJsonCategoryCount ? kCategoryNames[category] : nullptr;
}

const char* KxOglAssetUnitName(int32_t code) {
    for (const UnitName& unit : kUnits) {
        if (unit.code == code) return unit.name;
    }
    return "";
}

// Two passes, so a long name anywhere in the table wins over a short one. "m" matches no long name
// and gives the metre code in the second pass; "M" gives 0.
int32_t KxOglAssetUnitFromName(const char* name) {
    if (!name) return 0;
    for (const UnitName& unit : kUnits) {
        if (std::strcmp(unit.name, name) == 0) return unit.code;
    }
    for (const UnitName& unit : kUnits) {
        if (std::strcmp(unit.shortName, name) == 0) return unit.code;
    }
    return 0;
}

// A null object gives null, so calls can be nested without checks between them. Booleans have a
// separate type for true, so a caller that must accept either value uses the plain look-up.
KxUJsonNode* KxOglJsonMember(const KxUJsonNode* object, const char* key, int32_t type) {
    if (!object || object->type != KxUJsonNode::eObject) return nullptr;
    KxUJsonNode* member = KxUJsonFindMember(object, key);
    return member && member->type == type ? member : nullptr;
}

// A string node without text gives "", which keeps an empty string distinct from a missing one.
const char* KxOglJsonText(const KxUJsonNode* node) {
    if (!node || node->type != KxUJsonNode::eString) return nullptr;
    return node->stringValue ? node->stringValue : "";
}
