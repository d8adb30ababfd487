// Item references: the kernel's index paths in a two-value array.
#include "bridge/json_item_reference.h"

#include "kernel/kernel.h"
#include "runtime/string.h"
#include "storage/json_stream.h"

// Converts between an occurrence and its index and path pair, leaving the path's format to the
// kernel: Write asks it for both parts and Read hands both to its lookup. The array is left before
// errors or a null kernel are checked.
KxOaInstanceLink* KxOpJsonItemReference::Read(KxUJsonStream* stream, KxOpKernel* kernel) {
    stream->EnterArrayOfSize(2);
    const int32_t model = stream->ReadInt32();
    KxUString path;
    stream->ReadWideString(&path);
    stream->LeaveArray();
    if (stream->HasError() || !kernel) return nullptr;
    return kernel->FindLinkByIndexPath(model, path.GetData() ? path.GetData() : u"");
}

void KxOpJsonItemReference::Write(KxUJsonStream* stream, KxOpKernel* kernel, KxOaInstanceLink* link) {
    KxUString path;
    // Without a kernel the path stays empty, yet both values are still written, as Read demands.
    const int32_t model = kernel ? kernel->GetItemIndexPath(link, &path) : -1;
    stream->BeginArray();
    stream->WriteInt32(model);
    stream->WriteWideString(path.GetData() ? path.GetData() : u"");
    stream->EndArray();
}
