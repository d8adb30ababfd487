#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_path_dicts.h"
#include "scene/path_fit.h"
#include "selection/selection.h"

// The selection harness and its seeds, started once.
inline void KxFuzzSelectionSetUp() {
    static const bool done = [] {
        KxFuzzPathDictSetUp();
        KxOpSelection::Init();
        return true;
    }();
    (void)done;
}

// Every occurrence of the path model selected, in its pre-order, in the path-list form (through a
// path table of its paths when asked, with the stream's path flags when asked), then the same
// selection in the indexed form through a complete index table. The head byte of the harness
// (bit 0: a path table comes first) comes first.
inline std::vector<uint8_t> KxFuzzSelectionStream(int32_t version, bool withTable, bool versionMask) {
    KxFuzzSelectionSetUp();
    KxFuzzPathModel model;
    KxOpSelection selection;
    for (KxOaLinkIterator it(model.root->GetFirstLink()); it.current; it.Next())
        selection.AddPath(it.current);
    std::vector<uint8_t> bytes = KxFuzzWriteSceneStream(version, 0, 0, [&](KxUWriteStream& writer) {
        KxOaPathDict dict;
        if (withTable) {
            dict.SetRootNode(model.root);
            selection.InsertIntoPathDict(&dict);
            dict.WriteIndexed(&writer,
                              versionMask ? KxOaPathFlagMaskForStream(&writer) : kKxOaPathChildIndex);
        }
        selection.Write(writer, versionMask, withTable ? &dict : nullptr);
        KxOaStreamContext* context = KxOaStreamContext::Get(writer);
        KxOaStreamContext::SetPartition(context, model.root);
        context->pathIndexTable->NumberAll(&writer);
        selection.WriteIndexed(writer, *context->pathIndexTable);
    });
    bytes.insert(bytes.begin(), uint8_t(withTable ? 1 : 0));
    return bytes;
}
