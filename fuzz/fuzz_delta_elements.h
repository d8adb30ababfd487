#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/delta_element_testing.h"
#include "scene/archive.h"
#include "storage/stream_buffer.h"

// A delta element in the document and file-set forms, as an element chunk's scene archive holds
// it: the full state through the element's own reader. The purpose travels in the first byte.
inline std::vector<uint8_t> KxFuzzDeltaElementStream(int32_t purpose, const std::vector<int32_t>& values) {
    KxOaArchive::Initialise();
    delta_testing::IntSetElement element;
    element.values = values;
    KxUStreamBuffer buffer;
    {
        KxOaArchive archive(&buffer, nullptr, nullptr);
        if (archive.BeginWrite(0)) {
            {
                KxOpElementWriteContext context(&archive.GetWriteStream(), purpose, nullptr, nullptr,
                                                nullptr);
                element.Write(context, 0);
            }
            archive.EndWrite();
        }
    }
    std::vector<uint8_t> bytes{uint8_t(purpose)};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// Reads what KxFuzzDeltaElementStream writes into an element that holds deltas of every kind,
// then applies an edit: a read that ran, failed or not, leaves no delta behind.
inline void KxFuzzReadDeltaElement(const uint8_t* data, size_t size) {
    KxOaArchive::Initialise();
    if (size == 0) return;
    const int32_t purpose =
        data[0] % 2 ? KxOpElementRWContext::ePurposeFileSet : KxOpElementRWContext::ePurposeDocument;
    ++data;
    --size;
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((size + 7) / 8);
    if (size) std::memcpy(bytes.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), size, 1);
    delta_testing::IntSetElement element;
    element.undoDelta = element.CreateDelta();
    element.redoDelta = element.CreateDelta();
    bool read = false;
    {
        KxOaArchive archive(&sink, nullptr, nullptr);
        if (archive.BeginRead(0)) {
            read = true;
            KxOpElementReadContext context(&archive.GetReadStream(), purpose, nullptr, nullptr, nullptr);
            element.Read(context, 0);
        }
        archive.EndRead(1);
    }
    if (read && (element.undoDelta || element.redoDelta || element.editDelta || element.notifyDelta))
        std::abort();
    auto* edit = static_cast<delta_testing::IntSetDelta*>(element.NewEditDelta());
    edit->added = {1, 2};
    element.TakeDelta(1);
}
