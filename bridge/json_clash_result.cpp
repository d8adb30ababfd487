// One clash between two items as a JSON object.
#include "bridge/json_clash_result.h"

#include "bridge/json_item_reference.h"
#include "bridge/json_keys.h"
#include "storage/json_stream.h"

namespace {

// Converts one clash record to and from a JSON object, with both items stored as references that
// are resolved through the kernel given to SetKernel. Read gathers the values in a local record
// and takes them over only when the whole object was read without error, so a failed read leaves
// the earlier record in place.
KxOaInstanceLink* ReadItem(KxUJsonStream* stream, const char* key, KxOpKernel* kernel) {
    // HasMember also makes the member the stream's current value, which the reference reader then
    // takes, so the two calls must stay together.
    if (!stream->HasMember(key)) {
        stream->SetError();
        return nullptr;
    }
    return KxOpJsonItemReference::Read(stream, kernel);
}

}  // namespace

KxOpJsonClashResult::KxOpJsonClashResult() : KxOpJsonObject("ClashResult", 1) {}

KxOpJsonClashResult::~KxOpJsonClashResult() = default;

void KxOpJsonClashResult::Read(KxUJsonStream* stream) {
    KxOpBridgeClashResult read;
    stream->EnterObject();
    ReadHeader(stream);
    read.item1 = ReadItem(stream, "Item1", m_kernel);
    read.item2 = ReadItem(stream, "Item2", m_kernel);
    KxOpJsonKeys::ReadVector(stream, "Center", &read.centre);
    read.distance = KxOpJsonKeys::ReadDouble(stream, "Distance");
    stream->LeaveObject();
    if (!stream->HasError()) m_record = read;
}

void KxOpJsonClashResult::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Item1");
    KxOpJsonItemReference::Write(stream, m_kernel, m_record.item1);
    stream->SetName("Item2");
    KxOpJsonItemReference::Write(stream, m_kernel, m_record.item2);
    KxOpJsonKeys::WriteVector(stream, "Center", m_record.centre);
    KxOpJsonKeys::WriteDouble(stream, "Distance", m_record.distance);
    stream->EndObject();
}
