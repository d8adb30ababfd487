#pragma once
#include "runtime/api.h"

class KxOglJsonLustreAsset;
class KxOglLustreAsset;

// Turns a structured asset and the assets its enabled connections reach into the JSON form:
// one material per asset, numbered in first-visit order, and a texture record per file name.
class KX_API KxOglAssetJsonWriter {
public:
    // A new JSON asset (count 0), or none for none. Assets without a version GUID get a new one.
    static KxOglJsonLustreAsset* Write(KxOglLustreAsset* asset);
};
