// Element copies kept as bytes. A serialized copy and a duplicate both run the element's own
// Write and Read through a scene archive over memory, so that every object and node reference the
// element writes travels the way it does in files.
#include "kernel/element_copy.h"

#include <cstring>

#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "scene/archive.h"
#include "scene/path_fit.h"
#include "scene/path_index_table.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kBlockSize = KxOpElementSerializedCopy::kBlockSize;
// ReadBlocks admits sizes up to kBlockSize and reads straight into a block's data, so a smaller
// block would be overrun; GetSize and WriteFramed also count every block before the last as
// exactly this long.
static_assert(kBlockSize == KxUStreamBlock::kDataSize, "copies frame the blocks of the block buffers");

// The buffer's blocks copied into a list of our own: the buffer keeps and frees its own.
bool CopyBlocks(const KxUStreamBlockBuffer& buffer, KxUStreamBlock** first, KxUStreamBlock** last,
                int32_t* lastSize) {
    *first = nullptr;
    *last = nullptr;
    *lastSize = 0;
    for (const KxUStreamBlock* block = buffer.GetFirst(); block; block = block->next) {
        // The last block holds as many bytes as the buffer's fill says; those before it are full.
        const int32_t size = block == buffer.GetLast() ? buffer.GetFill() : kBlockSize;
        KxUStreamBlock* copy = KxUStreamBlockBuffer::AllocBlock();
        if (!copy) {
            // A failed allocation gives back the blocks copied so far and empties the results, so
            // the caller has nothing to free.
            KxUStreamBlockBuffer::FreeBlocks(*first);
            *first = nullptr;
            *last = nullptr;
            *lastSize = 0;
            return false;
        }
        std::memcpy(copy->data, block->data, size_t(size));
        if (*last) {
            (*last)->next = copy;
        } else {
            *first = copy;
        }
        *last = copy;
        *lastSize = size;
        if (block == buffer.GetLast()) break;
    }
    return true;
}

}  // namespace

uint32_t KxOpElementCopy::GetSize() {
    return 0;
}

void KxOpElementCopy::ApplyModelAction(KxOpModelAction&) {}

void KxOpElementCopy::Finish() {}

KxOpElementSerializedCopy::~KxOpElementSerializedCopy() {
    Clear();
}

// Resetting the fields after the blocks are freed keeps a later Clear, or the destructor, from
// freeing them twice.
void KxOpElementSerializedCopy::Clear() {
    KxUStreamBlockBuffer::FreeBlocks(firstBlock);
    firstBlock = nullptr;
    lastBlock = nullptr;
    lastBlockSize = 0;
}

// The copy owns the list from here on. The old list goes first, so the blocks passed must not be
// those already held. A null first leaves an empty copy, whatever last and lastSize say.
void KxOpElementSerializedCopy::TakeBlocks(KxUStreamBlock* first, KxUStreamBlock* last, int32_t lastSize) {
    Clear();
    firstBlock = first;
    lastBlock = first ? last : nullptr;
    lastBlockSize = first ? lastSize : 0;
}

// Three blocks with 100 bytes in the last give 4064 * 2 + 100 = 8228. The early return for an
// empty copy also keeps blocks - 1 from wrapping below zero.
uint32_t KxOpElementSerializedCopy::GetSize() {
    if (!firstBlock) return 0;
    uint32_t blocks = 0;
    for (const KxUStreamBlock* block = firstBlock; block; block = block->next) ++blocks;
    return uint32_t(kBlockSize) * (blocks - 1) + uint32_t(lastBlockSize);
}

void KxOpElementSerializedCopy::Write(KxOpElementWriteContext& context) {
    WriteBlocks(context.GetStream());
}

void KxOpElementSerializedCopy::Read(KxOpElementReadContext& context) {
    ReadBlocks(context.GetStream());
}

// One full block and a last one of 100 bytes go out as 4064, its bytes, 100, its bytes, -1. An
// empty list is the -1 alone, which ReadBlocks turns back into an empty copy.
void KxOpElementSerializedCopy::WriteFramed(KxUWriteStream* stream, const KxUStreamBlock* first,
                                            const KxUStreamBlock* last, int32_t lastSize) {
    for (const KxUStreamBlock* block = first; block; block = block->next) {
        const int32_t size = block == last ? lastSize : kBlockSize;
        stream->WriteInt32Value(size);
        stream->WriteBytes(block->data, size);
        if (block == last) break;
    }
    stream->WriteInt32Value(-1);
}

void KxOpElementSerializedCopy::WriteBlocks(KxUWriteStream* stream) const {
    WriteFramed(stream, firstBlock, lastBlock, lastBlockSize);
}

void KxOpElementSerializedCopy::ReadBlocks(KxUReadStream* stream) {
    Clear();
    while (!stream->error) {
        const int32_t size = stream->ReadInt32();
        if (stream->error) break;
        // The size is checked before a block is allocated or filled, as it comes from the stream.
        if (size < -1 || size > kBlockSize) {
            stream->SetError(16);
            break;
        }
        // A size of zero ends the list just as -1 does.
        if (size <= 0) break;
        // Only the last block may be short.
        if (lastBlock && lastBlockSize != kBlockSize) {
            stream->SetError(16);
            break;
        }
        KxUStreamBlock* block = KxUStreamBlockBuffer::AllocBlock();
        if (!block) {
            stream->SetError(16);
            break;
        }
        // The block joins the list before its bytes are read, so when ReadBytes fails the Clear at
        // the end still reaches it.
        if (lastBlock) {
            lastBlock->next = block;
        } else {
            firstBlock = block;
        }
        lastBlock = block;
        lastBlockSize = size;
        stream->ReadBytes(block->data, size);
    }
    if (stream->error) Clear();
}

// The element writes into a local buffer first. The blocks held until now are replaced after both
// EndWrite and CopyBlocks have succeeded, so each earlier return leaves them alone.
bool KxOpElementSerializedCopy::Capture(KxOaNode* sceneRoot, KxOpElement* element) {
    if (!element) return false;
    KxUStreamBlockBuffer buffer;
    KxOaArchive archive(&buffer, nullptr, nullptr);
    if (!archive.BeginWrite(0)) return false;
    {
        // The scope destroys the context, which detaches it from the stream, before the archive
        // ends.
        KxOpElementWriteContext context(&archive.GetWriteStream(), KxOpElementRWContext::ePurposeFileSet,
                                        nullptr, sceneRoot, nullptr);
        element->Write(context, 0);
    }
    if (!archive.EndWrite()) return false;
    KxUStreamBlock* first;
    KxUStreamBlock* last;
    int32_t size;
    if (!CopyBlocks(buffer, &first, &last, &size)) return false;
    TakeBlocks(first, last, size);
    return true;
}

// Purpose and archive settings repeat those of Capture, so that the element's Read meets the form
// its Write produced. Read has run by the time EndRead reports a failure, so after a 0 the element
// may already be partly changed.
int32_t KxOpElementSerializedCopy::ApplyTo(KxOaNode* sceneRoot, KxOpElement* element) {
    if (!element) return 0;
    KxUStreamBlockBuffer buffer;
    buffer.SetBlocks(firstBlock, lastBlock, lastBlockSize);
    KxOaArchive archive(&buffer, nullptr, nullptr);
    // A read that cannot begin is ended by the archive.
    if (!archive.BeginRead(0)) return 0;
    {
        KxOpElementReadContext context(&archive.GetReadStream(), KxOpElementRWContext::ePurposeFileSet,
                                       nullptr, sceneRoot, nullptr);
        element->Read(context, 0);
    }
    return archive.EndRead(1) ? 1 : 0;
}

bool KxOpDuplicateElement(KxOpElement* target, KxOpElement* source) {
    if (!target || !source) return false;
    KxUStreamBuffer buffer;
    KxOaArchive archive(&buffer, nullptr, nullptr);
    archive.SetStreamSetting(0);
    // A fresh path table without a root: the first occurrence registered brings its tree's root.
    KxOaStreamContext::SetPartition(&archive.GetSceneContext(), nullptr);
    // The same table serves both passes: it is filled and written first, then read back before the
    // target.
    KxOaPathIndexTable* table = archive.GetSceneContext().pathIndexTable;
    if (!archive.BeginWrite(0)) return false;
    {
        KxOpElementWriteContext context(&archive.GetWriteStream(), KxOpElementRWContext::ePurposeDuplicate,
                                        nullptr, nullptr, nullptr);
        // Collecting must come before table->Write, which can carry just the occurrences
        // registered by then; the element's data follows and refers to them.
        KxOpModelAction collect(&context, nullptr);
        source->ApplyModelAction(collect);
        table->Write(&archive.GetWriteStream(), kKxOaPathChildIndex);
        source->Write(context, 0);
    }
    if (!archive.EndWrite()) return false;
    if (!archive.BeginRead(0)) return false;
    {
        KxOpElementReadContext context(&archive.GetReadStream(), KxOpElementRWContext::ePurposeDuplicate,
                                       nullptr, nullptr, nullptr);
        // The table is read first, as it was written, so that the references in the element's data
        // can be resolved when the target reads them.
        table->Read(&archive.GetReadStream());
        target->Read(context, 0);
    }
    // The target has been read into before this result is known, so false does not mean that it is
    // unchanged.
    return archive.EndRead(1);
}
