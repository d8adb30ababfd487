// Material assets from outside bytes: JSON asset texts through the reader, the writer and the
// editor, and scene streams of appearances, materials and assets of every version, read with a
// graphics database so that old streams convert their assets.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/asset_json_reader.h"
#include "graphics/appearance/asset_json_writer.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/json_asset_editor.h"
#include "graphics/appearance/material_asset.h"
#include "graphics/graphics_db.h"
#include "runtime/string.h"
#include "scene/base.h"
#include "scene/type_registry.h"
#include "storage/stream_buffer.h"

namespace {

// Matches the callback signature KxOglDB::Init expects; the last integer is ignored and the
// registry gets 0 instead.
int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

// Called by both the entry point and ReadNodes; the static guard turns each call after the first
// into a no-op.
void StartEngine() {
    static const bool started = [] {
        KxOaBase::Initialise();
        KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
        return true;
    }();
    (void)started;
}

// Dumps, measures, compares with itself and converts back to JSON an asset on which the caller
// already holds a reference.
void Exercise(KxOglLustreAsset* asset) {
    KxUString dump;
    asset->Dump(&dump);
    KxOglNode::GetMemoryUsage(asset, 0, 0);
    KxOglNode::IsEqual(asset, asset);
    KxOglJsonLustreAsset* json = KxOglAssetJsonWriter::Write(asset);
    if (json) {
        // Taking a reference and giving it straight back is how the writer's result is disposed
        // of.
        json->AddRef();
        KxOglNode::Release(json);
    }
}

// Wraps the text in a JSON asset, converts it, then runs the editor on that same asset, even when
// the conversion returned null.
void ReadText(const KxFuzzInput& input) {
    const std::string text(reinterpret_cast<const char*>(input.Rest()), input.RestSize());
    KxOglJsonLustreAsset* asset = new KxOglJsonLustreAsset;
    asset->AddRef();
    asset->SetText(text.c_str());
    // The name matches the one passed to SetUri below.
    asset->AddTexture(KxOglAssetTexture("a.png", "/nowhere/a.png", nullptr));
    if (KxOglLustreAsset* read = KxOglAssetJsonReader::Read(*asset)) {
        read->AddRef();
        Exercise(read);
        KxOglNode::Release(read);
    }
    {
        // The block ends the editor's life before the asset it was built on loses its reference.
        KxOglJsonAssetEditor editor(asset);
        bool on = false;
        int32_t count = 0;
        double value = 0;
        double rgb[3];
        KxUString8 name;
        editor.GetBool("on", &on);
        editor.GetInt("count", &count);
        editor.GetDouble("value", &value);
        editor.GetColor("color", rgb, &value);
        editor.GetString("name", &name);
        editor.SetDouble("value", 1.5);
        editor.SetUri("a.png", "b.png");
        editor.Commit();
    }
    KxOglNode::Release(asset);
}

void ReadNodes(const KxFuzzInput& input) {
    StartEngine();
    KxOglDB database;
    std::vector<uint64_t> words((input.RestSize() + 7) / 8);
    if (input.RestSize()) std::memcpy(words.data(), input.Rest(), input.RestSize());
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), input.RestSize(), 1);
    // Declared outside the stream's block because the nodes are used after the stream is gone.
    std::vector<KxOglNode*> nodes;
    {
        KxUReadStream r(&sink);
        r.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOglDB::Attach(r, &database);
        // Nothing has been collected yet at this point, so leaving early skips no release.
        if (!r.Begin(true, false)) return;
        // Stops at an error, a null node or 64 nodes.
        while (!r.error && nodes.size() < 64) {
            KxOglNode* node = KxOglNode::ReadNode(&r);
            if (!node) break;
            node->AddRef();
            nodes.push_back(node);
        }
        r.End(true);
    }
    for (KxOglNode* node : nodes) {
        KxOglNode::GetMemoryUsage(node, 0, 0);
        // The type is compared before each cast, since the stream decides which nodes arrive; a
        // node of another type only has its memory measured.
        if (node->GetType() == KxOglAppearance::GetClassType()) {
            auto* appearance = static_cast<KxOglAppearance*>(node);
            KxOglAppearance* copy = appearance->Clone();
            // The clone gets its own reference, so releasing it leaves the original's count alone.
            copy->AddRef();
            appearance->IsEqual(*copy);
            KxOglNode::Release(copy);
        } else if (node->GetType() == KxOglLustreAsset::GetClassType()) {
            Exercise(static_cast<KxOglLustreAsset*>(node));
        } else if (node->GetType() == KxOglJsonLustreAsset::GetClassType()) {
            if (KxOglLustreAsset* read =
                    KxOglAssetJsonReader::Read(*static_cast<KxOglJsonLustreAsset*>(node))) {
                read->AddRef();
                KxOglNode::Release(read);
            }
        }
    }
    // Nodes are released only after all have been exercised, and before the database is cleared.
    for (KxOglNode* node : nodes) KxOglNode::Release(node);
    database.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    StartEngine();
    KxFuzzInput input(data, size);
    // An even head byte picks the JSON text, an odd one the scene stream.
    if (input.Byte() % 2 == 0) {
        ReadText(input);
    } else {
        ReadNodes(input);
    }
    return 0;
}
