#pragma once
#include "runtime/api.h"

class KxOglJsonLustreAsset;
class KxOglLustreAsset;

// Turns the text of a JSON asset into structured assets, one per material, connected as the
// text says. A connection that would lead back to the property's own asset is left out.
class KX_API KxOglAssetJsonReader {
public:
    // The first material's asset (count 0: the caller takes the first reference), or none when
    // the text does not parse or has no material. The other materials live on as far as
    // connections hold them.
    static KxOglLustreAsset* Read(const KxOglJsonLustreAsset& asset);
};
