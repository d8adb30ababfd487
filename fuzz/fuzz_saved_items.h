#pragma once
// Saved-item trees and the current-selection element read from outside bytes, and the streams our
// writers make of them for seeds. The first byte chooses the reader (even: a saved-items element's
// tree, odd: a selection element over a small instance tree), the second the stream version; the
// rest is the element's untyped binary form.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/comment.h"
#include "kernel/element_context.h"
#include "scene/group.h"
#include "scene/path_index_table.h"
#include "selection/selection_element.h"
#include "selection/selection_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"

// A saved-items element of no registered class: only its tree is read and written.
class KxFuzzSavedItemsElement : public KxOpSavedItemsElement {
public:
    KxFuzzSavedItemsElement() : KxOpSavedItemsElement(false) {}
    KxOpElementClass* GetElementClass() override { return nullptr; }
    KxOpElement* CreateNew() override { return new KxFuzzSavedItemsElement; }
};

inline void KxFuzzSavedItemsSetUp() {
    static const bool done = [] {
        KxOaGroup::Initialise();
        KxOpSavedItemsElement::Init();
        KxOpSelectionElement::Init();
        return true;
    }();
    (void)done;
}

inline int32_t KxFuzzSavedItemsVersion(uint8_t choice) {
    const int32_t versions[] = {449, 410, 409, 246, 245, 52, 4, 2};
    return versions[choice % 8];
}

// Writes the element with the version into bytes after the two choice bytes.
template <typename Write>
std::vector<uint8_t> KxFuzzSavedItemsBytes(uint8_t reader, uint8_t version, Write write) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        if (writer.Begin(false, false)) {
            writer.schemaVersion = KxFuzzSavedItemsVersion(version);
            write(writer);
            writer.End();
        }
    }
    std::vector<uint8_t> bytes{reader, version};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// Folders two deep with named items, comments and GUIDs.
inline std::vector<uint8_t> KxFuzzSavedItemsTreeStream(uint8_t version) {
    KxFuzzSavedItemsSetUp();
    KxFuzzSavedItemsElement element;
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Level 2");
    KxUGuid guid;
    const uint8_t tail[8] = {0x8a, 0x11, 0, 0x2f, 0x64, 0x3c, 0x90, 0x07};
    guid.FromFields(0x5e1ec7ed, 0x4b1d, 0x11e0, tail);
    folder->SetGuid(guid);
    auto* comment = new KxOpComment(u"check the ducts", KxOpComment::eCOMMENT_ACTIVE, u"ann", 3);
    comment->created = 1700000000;  // seeds stay the same from run to run
    folder->GetComments().Append(comment);
    auto* inner = new KxOpFolderItem;
    inner->SetName(u"Plant room");
    folder->AppendChild(inner);
    KxOpSavedItemsElement::AddItem(&element, folder);
    KxOpSavedItemsElement::AddItem(&element, new KxOpFolderItem);
    return KxFuzzSavedItemsBytes(0, version, [&](KxUWriteStream& writer) {
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
    });
}

// Two selected occurrences, numbered by a complete path table, and a path text.
inline std::vector<uint8_t> KxFuzzSelectionElementStream() {
    KxFuzzSavedItemsSetUp();
    selection_testing::LinkTree tree;
    KxOpSelectionElement element;
    element.GetSelection().AddPath(tree.a2);
    element.GetSelection().AddPath(tree.b);
    element.SetPathText(u"Model\nLevel 2");
    return KxFuzzSavedItemsBytes(1, 0, [&](KxUWriteStream& writer) {
        KxOaPathIndexTable table;
        table.SetPartition(tree.root);
        table.NumberAll(&writer);
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        context.pathTable = &table;
        element.Write(context, 0);
    });
}

inline void KxFuzzReadSavedItems(const uint8_t* data, size_t size) {
    KxFuzzSavedItemsSetUp();
    if (size < 2) return;
    const uint8_t reader = data[0];
    const int32_t version = KxFuzzSavedItemsVersion(data[1]);
    data += 2;
    size -= 2;
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((size + 7) / 8);
    if (size) std::memcpy(bytes.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), size, 1);
    KxUReadStream stream(&sink);
    if (!stream.Begin(false, false)) return;
    stream.schemaVersion = stream.dataVersion = version;
    KxOpElementReadContext context(&stream, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                   nullptr);
    if (reader % 2 == 0) {
        KxFuzzSavedItemsElement element;
        element.Read(context, 0);
        KxFuzzSavedItemsElement copy;
        if (!stream.error) copy.CopyFrom(element);
    } else {
        selection_testing::LinkTree tree;
        KxOaPathIndexTable table;
        table.SetPartition(tree.root);
        table.CollectAll(&stream);
        context.pathTable = &table;
        KxOpSelectionElement element;
        element.Read(context, 0);
        KxLBox3f box;
        element.GetSelection().ComputeBoundingBox(&box, 0);
    }
    stream.End(true);
}
