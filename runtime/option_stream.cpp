#include "runtime/option_stream.h"

#include "runtime/data.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

namespace {

// The flags word of a transient set: nothing follows it.
void WriteTransientMark(KxUWriteStream* stream) {
    stream->WriteKind12Word(kKxUOptionSetTransient);
}

void WriteSet(KxUOptionSet* set, KxUWriteStream* stream) {
    const uint32_t flags = set->GetFlags() & ~kKxUOptionSetShownEmpty;
    stream->WriteKind12Word(flags);
    if (flags & kKxUOptionSetTransient) return;
    const int32_t count = set->GetCount();
    stream->WriteInt32Value(count);
    KxUData value;
    for (int32_t i = 0; i < count; ++i) {
        stream->WriteString(set->GetOptionName(i));
        KxUOptionSet* subSet = set->GetValue(i, &value);
        if (subSet) value.Clear();
        value.Write(stream);
        if (subSet)
            WriteSet(subSet, stream);
        else if (value.GetType() == KxUData::eNone)
            WriteTransientMark(stream);
    }
}

KxUExOptionSet* ReadSet(KxUReadStream* stream, int32_t depth) {
    const uint32_t flags = stream->ReadKind12Word();
    if (stream->error != 0 || (flags & kKxUOptionSetTransient)) return nullptr;
    if (depth > kKxUOptionStreamMaxDepth) {
        stream->SetError(16);
        return nullptr;
    }
    KxUExOptionSet* set = new KxUExOptionSet();
    set->SetFlags(flags);
    // No room is reserved for the count: a damaged count runs into the end of the stream instead.
    const int32_t count = stream->ReadCount();
    KxUString8 name;
    KxUData value;
    for (int32_t i = 0; i < count && stream->error == 0; ++i) {
        stream->ReadString(name);
        value.Read(stream);
        if (stream->error != 0) break;
        if (value.GetType() != KxUData::eNone) {
            KxUOption* option = new KxUOption(name.GetData() ? name.GetData() : "", value);
            set->AddOption(option);
            continue;
        }
        KxUExOptionSet* subSet = ReadSet(stream, depth + 1);
        if (!subSet) continue;
        KxUOption* option = new KxUOption();
        option->SetName(name.GetData() ? name.GetData() : "");
        option->SetSubSet(subSet);
        set->AddOption(option);
    }
    return set;
}

}  // namespace

void KxUOptionSet::WriteStream(KxUWriteStream* stream) {
    WriteSet(this, stream);
}

KxUExOptionSet* KxUExOptionSet::ReadStream(KxUReadStream* stream) {
    return ReadSet(stream, 1);
}
