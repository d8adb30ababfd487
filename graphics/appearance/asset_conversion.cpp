// Asset references of old streams.
#include "graphics/appearance/asset_conversion.h"

#include "graphics/appearance/json_asset.h"
#include "graphics/graphics_db.h"
#include "storage/object_stream.h"

// The structured asset class is not part of this engine yet: an old stream cannot carry an asset.
KxOglJsonLustreAsset* KxOglReadConvertedAsset(KxUReadStream* stream) {
    KxOglNode* node = KxOglNode::ReadNode(stream);
    if (!node) return nullptr;
    stream->SetError(24);
    KxOglNode::ReleaseIfUnreferenced(node);
    return nullptr;
}

void KxOglWriteConvertedAsset(KxUWriteStream* stream, KxOglJsonLustreAsset* asset) {
    if (!asset) {
        KxOglNode::WriteTyped(stream, nullptr);
        return;
    }
    if (!KxOglDB::Get(*stream)) {
        stream->SetError(23);
        return;
    }
    stream->SetError(19);
}
