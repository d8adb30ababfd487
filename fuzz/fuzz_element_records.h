#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/element_item_path.h"
#include "kernel/element_testing.h"
#include "storage/stream_buffer.h"

// The element classes of the record harness and its seeds, registered once for the process.
inline void KxFuzzElementRecordSetUp() {
    static const element_testing::Classes* classes = new element_testing::Classes;
    (void)classes;
    static const bool items = [] {
        KxOpElementItemSelection::Init();
        return true;
    }();
    (void)items;
}

// A scene archive at a version holding what the element readers take: a vector of records (one
// with a copy whose node path names a leaf of the model, one without a copy, the first again), an
// item selection and a serialized copy in its block framing.
inline std::vector<uint8_t> KxFuzzElementRecordStream(int32_t version) {
    KxFuzzElementRecordSetUp();
    element_testing::Model model;
    element_testing::TestElement element(&element_testing::g_copyClass);
    element.fields.number = 7;
    element.fields.value = 0.25;
    element.fields.label.Assign(u"Plant room");
    element.fields.node = model.b1;
    auto* shared = new KxOpElementRecord;
    shared->Capture(model.root, &element, element_testing::g_copyClass->index);
    auto* copyless = new KxOpElementRecord;
    copyless->Capture(model.root, nullptr, element_testing::g_replaceClass->index);
    KxUPtrVector<KxOpElementRecord> records;
    records.PushBack(shared);
    records.PushBack(copyless);
    records.PushBack(shared);
    KxOpElementItemSelection items;
    items.Add(KxOpElementItemPath("view", u"Folder\nView 1"));
    items.Add(KxOpElementItemPath(nullptr, u"Top"));
    KxOpElementSerializedCopy copy(element_testing::g_copyClass);
    copy.Capture(model.root, &element);

    KxUStreamBuffer buffer;
    {
        KxOaArchive archive(&buffer, nullptr, nullptr);
        if (archive.SetWriteVersion(version) && archive.BeginWrite(0)) {
            {
                KxOpElementWriteContext context(&archive.GetWriteStream(),
                                                KxOpElementRWContext::ePurposeFileSet, nullptr, model.root,
                                                nullptr);
                KxOpElementRecord::WriteAll(&archive.GetWriteStream(), records);
                items.Write(&archive.GetWriteStream());
                copy.WriteBlocks(&archive.GetWriteStream());
            }
            archive.EndWrite();
        }
    }
    shared->Release();
    copyless->Release();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// Reads what KxFuzzElementRecordStream writes, then applies what came back to an element.
inline void KxFuzzReadElementRecords(const uint8_t* data, size_t size) {
    KxFuzzElementRecordSetUp();
    element_testing::Model model;
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((size + 7) / 8);
    if (size) std::memcpy(bytes.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), size, 1);
    KxUPtrVector<KxOpElementRecord> records;
    KxOpElementItemSelection items;
    KxOpElementSerializedCopy copy(element_testing::g_copyClass);
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        if (archive.BeginRead(0)) {
            KxOpElementReadContext context(&archive.GetReadStream(), KxOpElementRWContext::ePurposeFileSet,
                                           nullptr, model.root, nullptr);
            KxOpElementRecord::ReadAll(&archive.GetReadStream(), &records);
            items.Read(&archive.GetReadStream());
            copy.ReadBlocks(&archive.GetReadStream());
        }
        archive.EndRead(1);
    }
    element_testing::TestElement element(&element_testing::g_copyClass);
    for (int32_t i = 0; i < records.GetLength(); ++i)
        if (records[i]) records[i]->ApplyToElement(model.root, &element, 0);
    copy.ApplyTo(model.root, &element);
    KxOpElementRecord::ReleaseAll(&records);
}
