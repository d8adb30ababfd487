#pragma once
#include "runtime/api.h"

class KxOglJsonLustreAsset;
class KxUReadStream;
class KxUWriteStream;

// The asset references of streams older than the JSON form, which hold structured assets:
// converted through the stream's graphics database, which remembers each conversion by source
// asset and by text so that a shared asset is converted and written once.
KX_API KxOglJsonLustreAsset* KxOglReadConvertedAsset(KxUReadStream* stream);
KX_API void KxOglWriteConvertedAsset(KxUWriteStream* stream, KxOglJsonLustreAsset* asset);
