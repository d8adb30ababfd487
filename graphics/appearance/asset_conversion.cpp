// Asset references of old streams: the structured form on the stream, the JSON form in memory.
#include "graphics/appearance/asset_conversion.h"

#include "graphics/appearance/asset_json_reader.h"
#include "graphics/appearance/asset_json_writer.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "graphics/graphics_db.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

namespace {

// A remembered conversion, when it has the kind this direction makes.
KxOglNode* OfType(KxOglNode* node, int32_t type) {
    return node && node->GetType() == type ? node : nullptr;
}

}  // namespace

KxOglJsonLustreAsset* KxOglReadConvertedAsset(KxUReadStream* stream) {
    KxOglNode* node = KxOglNode::ReadTyped(stream, KxOglLustreAsset::GetClassType());
    if (!node) return nullptr;
    KxOglLustreAsset* source = static_cast<KxOglLustreAsset*>(node);
    KxOglDB* database = KxOglDB::Get(*stream);
    if (!database) {
        // Nothing could keep the source for a later reference to it: the stream ends here.
        stream->SetError(23);
        KxOglNode::ReleaseIfUnreferenced(source);
        return nullptr;
    }
    const int32_t jsonType = KxOglJsonLustreAsset::GetClassType();
    if (KxOglNode* known = OfType(database->FindSharedNode(source), jsonType))
        return static_cast<KxOglJsonLustreAsset*>(known);
    KxUString key;
    source->Dump(&key);
    if (KxOglNode* same = OfType(database->FindNamedNode(key.GetData() ? key.GetData() : u""), jsonType)) {
        KxOglJsonLustreAsset* copy = static_cast<KxOglJsonLustreAsset*>(same)->Clone();
        database->AddSharedNode(source, copy);
        return copy;
    }
    KxOglJsonLustreAsset* converted = KxOglAssetJsonWriter::Write(source);
    database->AddSharedNode(source, converted);
    database->AddNamedNode(key.GetData() ? key.GetData() : u"", converted);
    return converted;
}

void KxOglWriteConvertedAsset(KxUWriteStream* stream, KxOglJsonLustreAsset* asset) {
    if (!asset) {
        KxOglNode::WriteTyped(stream, nullptr);
        return;
    }
    KxOglDB* database = KxOglDB::Get(*stream);
    if (!database) {
        stream->SetError(23);
        return;
    }
    const int32_t structuredType = KxOglLustreAsset::GetClassType();
    if (KxOglNode* known = OfType(database->FindSharedNode(asset), structuredType)) {
        KxOglNode::WriteTyped(stream, known);
        return;
    }
    KxUString key;
    KxUString::FromUtf8(asset->text.GetData(), -1, &key);
    const char16_t* text = key.GetData() ? key.GetData() : u"";
    if (KxOglNode* same = OfType(database->FindNamedNode(text), structuredType)) {
        KxOglLustreAsset* copy = static_cast<KxOglLustreAsset*>(same)->Clone();
        database->AddSharedNode(asset, copy);
        KxOglNode::WriteTyped(stream, copy);
        return;
    }
    KxOglLustreAsset* structured = KxOglAssetJsonReader::Read(*asset);
    if (!structured) {
        KxOglNode::WriteTyped(stream, nullptr);
        return;
    }
    database->AddSharedNode(asset, structured);
    database->AddNamedNode(text, structured);
    KxOglNode::WriteTyped(stream, structured);
}
