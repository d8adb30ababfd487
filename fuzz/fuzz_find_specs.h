#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_path_dicts.h"
#include "kernel/element_context.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/name_stream.h"
#include "scene/type_registry.h"
#include "selection/find.h"
#include "selection/find_spec_element.h"
#include "selection/sub_object_selection_element.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"

// The find-specification harness and its seeds, started once.
inline void KxFuzzFindSpecSetUp() {
    static const int32_t started =
        (KxFuzzPathDictSetUp(), KxOaName::Initialise(), KxUData::Init(), KxOpSelection::Init(),
         KxOpSubObjectSelectionElement::Init(), KxUXMLStream::InitDOM(), KxOpFindSpecElement::Init(), 1);
    (void)started;
}

// The stream versions the harness reads at, chosen by the low two bits of its head byte; bit 2
// reads the locator alone (below version 36 its path-list form), bit 3 a sub-object selection
// element, bit 6 a find-spec element; with bit 5 the rest is a "findspec" archive.
inline int32_t KxFuzzFindSpecVersion(uint8_t head) {
    const int32_t versions[] = {5, 35, 59, 60};
    return versions[head & 3];
}

// A headerless stream of the scene format at the version, numbered by a complete path table of
// the model, written by write or read by read.
template <typename Write>
std::vector<uint8_t> KxFuzzFindSpecBytes(uint8_t head, const KxFuzzPathModel& model, Write write) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = KxFuzzFindSpecVersion(head);
        if (writer.Begin(false, false)) {
            KxOaPathIndexTable table;
            table.SetPartition(model.root->GetFirstLink());
            table.NumberAll(&writer);
            write(writer, table);
            writer.End();
        }
    }
    std::vector<uint8_t> bytes{head};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// The locator alone in the form of the stream's version.
inline void KxFuzzWriteLocator(const KxOpFindLocator& locator, KxUWriteStream& writer,
                               const KxOaPathIndexTable& table) {
    if (writer.schemaVersion < KxOpFindLocator::eLegacyBelowVersion)
        locator.WriteLegacy(writer, nullptr);
    else
        locator.WriteBinary(writer, table);
}

inline void KxFuzzReadLocator(KxOpFindLocator* locator, KxUReadStream& reader,
                              const KxOaPathIndexTable& table, KxOaNode* root) {
    if (reader.dataVersion < KxOpFindLocator::eLegacyBelowVersion)
        locator->ReadLegacy(reader, root, nullptr);
    else
        locator->ReadBinary(reader, table);
}

// An input of the harness: its head byte, then such a stream, read below the model (whose root
// read gets) by read.
template <typename Read>
void KxFuzzReadFindSpecBytes(const uint8_t* data, size_t size, Read read) {
    KxFuzzFindSpecSetUp();
    KxFuzzPathModel model;
    KxFuzzInput input(data, size);
    const uint8_t head = input.Byte();
    KxUStreamBuffer buffer;
    buffer.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxUReadStream reader(&buffer);
    reader.SetSchema(KxOaGetStreamFormat());
    reader.schemaVersion = KxFuzzFindSpecVersion(head);
    if (!reader.Begin(false, false)) return;
    reader.dataVersion = reader.schemaVersion;
    KxOaPathIndexTable table;
    table.SetPartition(model.root->GetFirstLink());
    table.CollectAll(&reader);
    read(head, reader, table, model.root);
    reader.End(true);
}

// Two conditions (one with both names, a negated one with only a category), two selected
// occurrences and, with paths, a locator text with every escape.
inline std::vector<uint8_t> KxFuzzFindSpecStream(uint8_t head, bool paths) {
    KxFuzzFindSpecSetUp();
    KxFuzzPathModel model;
    KxUName* category = new KxUName(u"Element", "Element");
    KxUName* property = new KxUName(u"Width", "Width");
    KxOpFindSpec spec;
    KxUData value;
    value.SetDouble(2.5, KxUData::eLinear);
    auto* first = new KxOpFindCondition;
    first->Construct(category, property, 0, eFindGreaterThan, value);
    spec.AddCondition(first);
    value.SetWString(u"D-?");
    auto* second = new KxOpFindCondition;
    second->Construct(category, nullptr, eNegate | eNewGroup, eFindWildcard, value);
    spec.AddCondition(second);
    spec.SetMode(eFindBelow);
    for (KxOaLinkIterator it(model.root->GetFirstLink()); it.current; it.Next())
        spec.GetLocator().GetSelection().AddPath(it.current);
    if (paths) spec.GetLocator().FromText(u"kxop_selection_set_tree/Sets/a?1b?2c?3;/Model");
    return KxFuzzFindSpecBytes(head, model, [&](KxUWriteStream& writer, const KxOaPathIndexTable& table) {
        if (head & 4)
            KxFuzzWriteLocator(spec.GetLocator(), writer, table);
        else
            spec.WriteBinary(writer, table);
    });
}

// A specification of two conditions, with paths or without, as a "findspec" archive after head
// byte 32.
inline std::vector<uint8_t> KxFuzzFindSpecArchive(bool paths) {
    KxFuzzFindSpecSetUp();
    KxUName* category = new KxUName(u"Element", "Element");
    KxOpFindSpec spec;
    KxUData value;
    value.SetWString(u"D-?");
    auto* first = new KxOpFindCondition;
    first->Construct(category, nullptr, eNegate, eFindWildcard, value);
    spec.AddCondition(first);
    spec.AddCondition(new KxOpFindCondition);
    spec.SetMode(eFindSelected);
    if (paths) spec.GetLocator().FromText(u"kxop_selection_set_tree/Sets/a?1b?2c?3;/Model");
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    std::unique_ptr<KxUXMLStream> writer(
        KxUXMLStream::CreateWriter(target, KxUXMLStream::GetCurrentVersion(), 0, 0));
    std::vector<uint8_t> bytes{32};
    if (!writer || !writer->BeginDocument(u"exchange", 1) || !spec.Serialise(writer.get()) ||
        !writer->EndDocument(u"exchange"))
        return bytes;
    const std::string xml = text.GetData() ? text.GetData() : "";
    bytes.insert(bytes.end(), xml.begin(), xml.end());
    return bytes;
}

// The find-spec element of one condition and two selected occurrences as it writes itself at the
// head's version: the path-list form below 36, from the scene root, else through the path table.
inline std::vector<uint8_t> KxFuzzFindSpecElementStream(uint8_t head) {
    KxFuzzFindSpecSetUp();
    KxFuzzPathModel model;
    KxOpFindSpecElement element;
    KxUData value;
    value.SetWString(u"D-*");
    auto* condition = new KxOpFindCondition;
    condition->Construct(nullptr, nullptr, eIgnoreCase, eFindWildcard, value);
    element.GetSpec().AddCondition(condition);
    for (KxOaLinkIterator it(model.root->GetFirstLink()); it.current; it.Next())
        element.GetSpec().GetLocator().GetSelection().AddPath(it.current);
    return KxFuzzFindSpecBytes(
        uint8_t(head | 64), model, [&](KxUWriteStream& writer, const KxOaPathIndexTable& table) {
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr,
                                            model.root, nullptr);
            context.pathTable = const_cast<KxOaPathIndexTable*>(&table);
            element.Write(context, 0);
        });
}

// Identifiers with a repeat and a value, as the sub-object selection element writes them.
inline std::vector<uint8_t> KxFuzzSubObjectSelectionStream() {
    KxFuzzFindSpecSetUp();
    KxFuzzPathModel model;
    KxOpSubObjectSelectionElement element;
    for (uint32_t id : {5u, 9u, 5u, 0xffffffffu}) element.Add(id);
    element.SetValue(7);
    return KxFuzzFindSpecBytes(8, model, [&](KxUWriteStream& writer, const KxOaPathIndexTable&) {
        KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                        nullptr);
        element.Write(context, 0);
    });
}

// Two paths of the selection-set tree as a byte block, after head byte 16.
inline std::vector<uint8_t> KxFuzzPathBlockStream() {
    KxFuzzFindSpecSetUp();
    KxOpFindLocator locator;
    locator.FromText(u"kxop_selection_set_tree/Sets/Doors;kxop_selection_set_tree/a?1b");
    std::vector<uint8_t> bytes{16};
    const std::vector<uint8_t> block = locator.WritePathBlock();
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}
