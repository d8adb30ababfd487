#pragma once
// The measure transform-objects element's record read from outside bytes, as element chunks hold
// it in the scene format, and the streams its writer makes for seeds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_element_stream.h"
#include "storage/stream_buffer.h"
#include "tools/measure_transform_objects_element.h"

inline constexpr int32_t kKxFuzzMeasureElementVersion = 449;

inline std::vector<uint8_t> KxFuzzMeasureElementStream(int32_t count) {
    KxOpMeasureTransformObjectsElement element;
    element.count = count;
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        KxFuzzElementTransfer<KxOpElementWriteContext>(writer, element, kKxFuzzMeasureElementVersion);
    }
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// A failed read leaves count 0; a count read is written and read back the same.
inline void KxFuzzReadMeasureElement(const uint8_t* data, size_t size) {
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words(size / 8 + 1);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    KxUReadStream stream(&sink);
    KxOpMeasureTransformObjectsElement element;
    element.count = 5;
    const int32_t error =
        KxFuzzElementTransfer<KxOpElementReadContext>(stream, element, kKxFuzzMeasureElementVersion);
    if (error > 0 && element.count != 0) std::abort();
    if (error != 0) return;
    const std::vector<uint8_t> again = KxFuzzMeasureElementStream(element.count);
    std::vector<uint64_t> copyWords(again.size() / 8 + 1);
    std::memcpy(copyWords.data(), again.data(), again.size());
    KxUStreamBuffer copy;
    copy.SetBuffer(copyWords.data(), again.size(), 1);
    KxUReadStream second(&copy);
    KxOpMeasureTransformObjectsElement back;
    if (KxFuzzElementTransfer<KxOpElementReadContext>(second, back, kKxFuzzMeasureElementVersion) != 0 ||
        back.count != element.count)
        std::abort();
}
