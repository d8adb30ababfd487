#pragma once
// Saved-item trees and the current-selection element read from outside bytes, and the streams our
// writers make of them for seeds. The first byte chooses the reader (by its value modulo 6: 0 a
// saved-items element's tree in an untyped stream, 1 a selection element over a small instance tree,
// 2 a tree of views, cut views and animations followed by a plan-view record in a scene archive,
// whose shared element records need its object table, 3 a tree in XML text, 4 the zone element's
// chunk of zone items in folders, 5 the zone selection's chunk), the second the stream version; the
// rest is the element's binary form or the XML text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/comment.h"
#include "kernel/element_context.h"
#include "kernel/element_record.h"
#include "math/transform.h"
#include "runtime/data.h"
#include "scene/archive.h"
#include "scene/group.h"
#include "scene/path_index_table.h"
#include "selection/selection_element.h"
#include "selection/selection_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"
#include "tools/zone.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "tools/zone_selection_element.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/view.h"
#include "views/view_testing.h"
#include "views/view_value_element.h"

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
        KxOpView::Init();
        KxOpPlanViewElement::Init();
        KxUData::Init();
        KxUXMLStream::InitDOM();
        KxOpZoneElement::Init();
        KxOpZoneSelectionElement::Init();
        return true;
    }();
    (void)done;
}

inline int32_t KxFuzzSavedItemsVersion(uint8_t choice) {
    const int32_t versions[] = {449, 448, 441, 409, 246, 245, 4, 2};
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

// The sample saved-views tree (every redline kind, a record, clip planes, a cut view and an
// animation) and a plan-view value, in a scene archive at the version.
inline std::vector<uint8_t> KxFuzzSavedViewsStream(uint8_t version) {
    KxFuzzSavedItemsSetUp();
    const std::unique_ptr<KxOpFolderItem> tree(view_testing::SampleTree());
    KxOpPlanViewElement plan;
    plan.GetView().GetViewPoint().mask = KxNvViewPoint::eCamera;
    KxUStreamBuffer buffer;
    {
        KxOaArchive archive(&buffer, nullptr, nullptr);
        if (!archive.SetWriteVersion(KxFuzzSavedItemsVersion(version))) archive.SetWriteVersion(449);
        if (archive.BeginWrite(0)) {
            KxUWriteStream& writer = archive.GetWriteStream();
            writer.schemaVersion = KxFuzzSavedItemsVersion(version);
            KxOpSavedItem::WriteItem(writer, tree.get());
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                            nullptr);
            plan.Write(context, 0);
            archive.EndWrite();
        }
    }
    std::vector<uint8_t> bytes{2, version};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// The sample saved-views tree as XML text at the archive version.
inline std::vector<uint8_t> KxFuzzSavedViewsXml(int32_t archiveVersion) {
    KxFuzzSavedItemsSetUp();
    const std::unique_ptr<KxOpFolderItem> tree(view_testing::SampleTree());
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, archiveVersion, 0, 0));
    if (writer && writer->BeginDocument(u"savedviews", 1)) {
        tree->WriteElement(*writer);
        writer->EndDocument(u"savedviews");
    }
    std::vector<uint8_t> bytes{3, 0};
    if (text.GetData()) bytes.insert(bytes.end(), text.GetData(), text.GetData() + text.GetLength());
    return bytes;
}

// The zone element's chunk: a box zone at the root with a type text, and a turned one selected in
// a folder.
inline std::vector<uint8_t> KxFuzzZoneElementStream(uint8_t version) {
    KxFuzzSavedItemsSetUp();
    KxOpZoneElement element;
    KxOpZoneItem* room = KxOpZoneItem::CreateForZone(new KxOpZoneCuboid({{0, 0, 0}, {4, 3, 3}}));
    room->SetName(u"Room");
    room->state = 1;
    room->type = 6;
    room->typeText.Assign(u"Wet room");
    const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KxUGuid guid;
    guid.FromFields(0x20ae0001, 0x1111, 0x2222, tail);
    room->SetGuid(guid);
    auto* turned = new KxOpZoneCuboid({{-1, -1, 0}, {1, 1, 2}});
    turned->SetTransform({{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {10, 0, 0}});
    turned->flags = KxOpZone::eSelected | KxOpZone::eHiddenUnlessSelected;
    auto* hall = new KxOpZoneItem(turned);
    hall->SetName(u"Hall 温度");
    auto* storey = new KxOpFolderItem;
    storey->SetName(u"Storey 1");
    storey->AppendChild(hall);
    KxOpSavedItemsElement::AddItem(&element, room);
    KxOpSavedItemsElement::AddItem(&element, storey);
    return KxFuzzSavedItemsBytes(4, version, [&](KxUWriteStream& writer) {
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
    });
}

// The zone selection's chunk: two references, one below a folder.
inline std::vector<uint8_t> KxFuzzZoneSelectionStream() {
    KxFuzzSavedItemsSetUp();
    KxOpZoneSelectionElement element;
    element.selection.Add(KxOpElementItemPath(KxOpZoneElement::kClassName, u"Room"));
    element.selection.Add(KxOpElementItemPath(KxOpZoneElement::kClassName, u"Storey 1\nHall 温度"));
    return KxFuzzSavedItemsBytes(5, 0, [&](KxUWriteStream& writer) {
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
    });
}

// Zones read are copied, measured, moved and drawn nowhere: what the document does with them.
inline void KxFuzzUseZones(KxOpZoneElement& element) {
    KxOpZoneElement copy;
    copy.CopyFrom(element);
    KxLTransform3f shift;
    const KxLVec3f by{1, 0, 0};
    KxLTransform3f::Translate(&shift, &by);
    for (KxOpSavedItemWalker walker(copy.GetRoot()); walker.Next();) {
        auto* item = dynamic_cast<KxOpZoneItem*>(walker.GetCurrent());
        if (!item || !item->GetZone()) continue;
        KxLBox3f box;
        item->GetZone()->GetBounds(&box);
        KxLVec3f centre;
        item->GetZone()->GetCentre(&centre);
        item->ApplyTransform(shift);
    }
}

// Two selected occurrences, numbered by a complete path table, and a tree path.
inline std::vector<uint8_t> KxFuzzSelectionElementStream() {
    KxFuzzSavedItemsSetUp();
    selection_testing::LinkTree tree;
    KxOpFindLocator scope;
    scope.GetSelection().AddPath(tree.a2);
    scope.GetSelection().AddPath(tree.b);
    scope.FromText(u"kxop_selection_set_tree/Model/Level 2");
    KxOpSelectionElement element;
    element.SetScope(scope);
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

// A tree with views and a plan-view record from a scene archive; what was read is then copied,
// merged, sorted and transformed as the document does.
inline void KxFuzzReadSavedViews(KxUStreamBuffer* sink, int32_t version) {
    KxOaArchive archive(sink, nullptr, nullptr);
    if (archive.BeginRead(0)) {
        KxUReadStream& stream = archive.GetReadStream();
        stream.schemaVersion = stream.dataVersion = version;
        std::unique_ptr<KxOpSavedItem> item(KxOpSavedItem::ReadItem(stream, nullptr));
        KxOpPlanViewElement plan;
        KxOpElementReadContext context(&stream, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                       nullptr);
        if (!stream.error) plan.Read(context, 0);
        if (item && item->IsGroup()) {
            auto* group = static_cast<KxOpGroupItem*>(item.get());
            std::unique_ptr<KxOpSavedItem> copy(group->Duplicate());
            group->SortChildren(true);
            group->MergeFrom(*copy);
            KxLTransform3f shift;
            const KxLVec3f by{1, 0, 0};
            KxLTransform3f::Translate(&shift, &by);
            group->ApplyTransform(shift);
        }
    }
    archive.EndRead(1);
}

// A tree from XML text inside any document element.
inline void KxFuzzReadSavedViewsXml(const uint8_t* data, size_t size) {
    KxUXMLSource source;
    source.data = data;
    source.size = size;
    std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(source, 1));
    if (!reader || !reader->BeginDocument(u"savedviews", 1)) return;
    KxOpFolderItem root;
    root.SerialiseContent(*reader);
    KxUString path;
    for (KxOpSavedItemWalker walker(&root); walker.Next();) walker.GetCurrent()->GetDisplayPath(&path, 20);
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
    if (reader % 6 == 2) {
        KxFuzzReadSavedViews(&sink, version);
        return;
    }
    if (reader % 6 == 3) {
        KxFuzzReadSavedViewsXml(data, size);
        return;
    }
    KxUReadStream stream(&sink);
    if (!stream.Begin(false, false)) return;
    stream.schemaVersion = stream.dataVersion = version;
    KxOpElementReadContext context(&stream, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                   nullptr);
    if (reader % 6 == 4) {
        KxOpZoneElement element;
        element.Read(context, 0);
        if (!stream.error) KxFuzzUseZones(element);
    } else if (reader % 6 == 5) {
        KxOpZoneSelectionElement element;
        element.Read(context, 0);
        KxOpZoneSelectionElement copy;
        copy.CopyFrom(element);
        copy.OnItemRenamed(KxOpElementItemPath(KxOpZoneElement::kClassName, u"Room"), u"Kitchen");
    } else if (reader % 2 == 0) {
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
