// The undo store's blocks and records. Positions are pointers into blocks; a position at a block's
// first data byte and one at the older block's end stand for the same place, and records are
// found from their trailers by walking back through the older-block pointers.
#include "kernel/undo_store.h"

#include <cstring>

#include "runtime/memory.h"
#include "storage/object_stream.h"
#include "storage/z_filter.h"

namespace {

constexpr int32_t kBlockSize = KxOpUndoStore::kBlockSize;
constexpr int32_t kHeader = KxOpUndoStore::kBlockHeader;
constexpr int32_t kTrailer = KxOpUndoStore::kTrailerSize;
// The trailer's own bytes, the padding to 4 and at most 7 bytes that would otherwise be left
// behind it at a block's end.
constexpr uint16_t kMaxTail = kTrailer + 3 + 7;
constexpr int32_t kChunkBytes = 1024;
constexpr int32_t kFilterBuffer = 65536;

uint8_t* DataStart(uint8_t* block) {
    return block + kHeader;
}

uint8_t* BlockEnd(uint8_t* block) {
    return block + kBlockSize;
}

// Both ends count as inside. The header keeps this unambiguous: a block's end can never equal the
// first data byte of a block that follows it in memory.
bool Holds(const uint8_t* block, const uint8_t* position) {
    return position >= block + kHeader && position <= block + kBlockSize;
}

}  // namespace

KxOpUndoStore::~KxOpUndoStore() {
    Clear();
}

// The link to the next older block fills the first bytes of the header and is copied out bytewise;
// null marks the oldest block.
uint8_t* KxOpUndoStore::Older(const uint8_t* block) {
    uint8_t* older;
    std::memcpy(&older, block, sizeof older);
    return older;
}

// Puts an empty block on top and moves the write position into it. The old block must be full to
// its last byte, since Locate counts on every block but the top one having no gap. When allocation
// fails nothing has changed.
bool KxOpUndoStore::NewBlock() {
    auto* block = static_cast<uint8_t*>(KxUMemory::AllocAligned(kBlockSize, 8, 0));
    if (!block) return false;
    std::memcpy(block, &top, sizeof top);
    // Start marks the oldest record, so it is set with the first block and left alone when later
    // ones are added.
    if (!top) start = DataStart(block);
    top = block;
    write = DataStart(block);
    return true;
}

// Leaves the write position dangling if it was in this block; the caller must set it anew.
void KxOpUndoStore::FreeTop() {
    uint8_t* older = Older(top);
    KxUMemory::FreeAligned(top, kBlockSize, 8);
    top = older;
}

void KxOpUndoStore::Clear() {
    while (top) FreeTop();
    write = start = nullptr;
    m_size = 0;
    // The index goes before the names, because its keys are the names' own buffers.
    m_nameIndex.Clear();
    for (int32_t i = 0; i < m_names.GetLength(); ++i) delete m_names[i];
    m_names.Resize(0);
}

void KxOpUndoStore::EmptyIfBare() {
    // Equal positions mean that no record bytes remain, also after Trim has moved the start into
    // the middle of a block. The names stay, unlike in Clear.
    if (write != start) return;
    while (top) FreeTop();
    write = start = nullptr;
    m_size = 0;
}

int32_t KxOpUndoStore::GetBlockCount() const {
    int32_t count = 0;
    for (const uint8_t* block = top; block; block = Older(block)) ++count;
    return count;
}

// Finds the place a given number of bytes before the write position. With 100 bytes in the top
// block and a length of 300, it uses up those 100 and returns the place 200 bytes before the older
// block's end. Null means the blocks ran out first.
uint8_t* KxOpUndoStore::Locate(uint64_t length, KxUVoidPtrVector* blocks) const {
    if (blocks) blocks->Resize(0);
    uint8_t* block = top;
    uint8_t* end = write;
    while (block) {
        if (blocks) blocks->PushBack(block);
        const uint64_t here = uint64_t(end - DataStart(block));
        // On an exact fit the result is this block's first data byte, not the older block's end.
        if (length <= here) {
            if (blocks) {
                // Blocks were gathered newest first; readers go through the bytes from old to new,
                // so the list is turned round.
                for (int32_t i = 0, j = blocks->GetLength() - 1; i < j; ++i, --j) {
                    void* t = (*blocks)[i];
                    (*blocks)[i] = (*blocks)[j];
                    (*blocks)[j] = t;
                }
            }
            return end - length;
        }
        length -= here;
        block = Older(block);
        end = block ? BlockEnd(block) : nullptr;
    }
    return nullptr;
}

// The position must lie right behind a trailer and in the same block, because a trailer is never
// split between blocks. The first data byte of the next block won't do.
bool KxOpUndoStore::ReadTrailer(const uint8_t* end, uint16_t* code, uint16_t* tail, uint32_t* total) const {
    std::memcpy(code, end - kTrailer, 2);
    std::memcpy(tail, end - kTrailer + 2, 2);
    std::memcpy(total, end - kTrailer + 4, 4);
    // These limits catch damaged trailers before a caller walks back by the total: the tail must
    // fit what AppendTrailer can produce, and the record can't be larger than the store.
    return *tail >= kTrailer && *tail <= kMaxTail && *total >= *tail && *total % 4 == 0 && *total <= m_size;
}

// Gives -1 for an empty store as well as for a trailer that fails its checks.
int32_t KxOpUndoStore::GetTopCode() const {
    uint16_t code, tail;
    uint32_t total;
    if (!HasRecords() || !ReadTrailer(write, &code, &tail, &total)) return -1;
    return code;
}

bool KxOpUndoStore::GetTopName(KxUString* out) const {
    // The output is emptied first, so a false result leaves no old name in it.
    out->Assign(nullptr);
    const int32_t code = GetTopCode();
    if (code < 0 || code >= m_names.GetLength()) return false;
    const KxUString8* name = m_names[code];
    KxUString::FromUtf8(name->GetData() ? name->GetData() : "", -1, out);
    return true;
}

// Returns the code for a name, adding it on first use. Null and the empty name share one entry.
// Popping records does not remove names, so codes stay valid until Clear.
int32_t KxOpUndoStore::NameIndex(const char* name) {
    const char* key = name ? name : "";
    void* found = nullptr;
    if (m_nameIndex.FindString(key, &found)) return int32_t(reinterpret_cast<intptr_t>(found) - 1);
    // Codes must fit the trailer's 16-bit field, so a new name is refused once kMaxCode has been
    // given out; known names still work.
    if (m_names.GetLength() > kMaxCode) return -1;
    auto* copy = new KxUString8;
    copy->Assign(key);
    const int32_t index = m_names.GetLength();
    m_names.PushBack(copy);
    // The index keeps the pointer to the stored copy's text, so that copy must outlive the entry.
    // The value is the index plus one, which keeps index 0 apart from a null pointer.
    m_nameIndex.AddStringNoCopy(copy->GetData() ? copy->GetData() : "",
                                reinterpret_cast<void*>(intptr_t(index) + 1));
    return index;
}

// Closes a record whose data has just been written. On failure the write position may already have
// moved over padding, so the caller has to roll back with DropRecord.
bool KxOpUndoStore::AppendTrailer(uint16_t code, uint64_t length) {
    if (!top && !NewBlock()) return false;
    // Rounds the length up to a multiple of 4: 30 bytes get 2 bytes of padding.
    const uint32_t pad = uint32_t(-length & 3);
    // Record starts and block starts are multiples of 4, so the padding fits in the data's block.
    std::memset(write, 0, pad);
    write += pad;
    uint32_t extra = uint32_t(BlockEnd(top) - write);
    // With 4 bytes left in the block they are zeroed and the trailer opens a new block. With 12
    // left, 4 go in front of the trailer so that it ends at the block's end. With exactly 8, or 16
    // and more, nothing is added.
    if (extra < uint32_t(kTrailer)) {
        std::memset(write, 0, extra);
        if (!NewBlock()) return false;
    } else if (extra < uint32_t(2 * kTrailer) && extra != uint32_t(kTrailer)) {
        // Fewer than 8 bytes would be left behind the trailer: they join the padding.
        extra -= kTrailer;
        std::memset(write, 0, extra);
        write += extra;
    } else {
        extra = 0;
    }
    // The filler counts as part of the record, so going back by the total lands exactly on its
    // first data byte: 30 data bytes, 2 of padding and the trailer's 8 make 40.
    const uint64_t total = length + pad + extra + kTrailer;
    if (total > UINT32_MAX) return false;
    const uint16_t tail = uint16_t(kTrailer + pad + extra);
    const uint32_t total32 = uint32_t(total);
    std::memcpy(write, &code, 2);
    std::memcpy(write + 2, &tail, 2);
    std::memcpy(write + 4, &total32, 4);
    write += kTrailer;
    m_size += total;
    return true;
}

// Frees the blocks newer than the position, or all of them for null. It doesn't subtract from the
// size unless the store ends up empty: Pop does that beforehand, and a dropped record was never
// counted.
void KxOpUndoStore::TruncateTo(uint8_t* position) {
    while (top && !(position && Holds(top, position))) FreeTop();
    if (!top) {
        write = start = nullptr;
        m_size = 0;
        return;
    }
    write = position;
    EmptyIfBare();
    // A top block with no data is given up, and writing goes on from the older block's end. This
    // puts the write position right behind the last trailer, where ReadTrailer looks for it.
    if (top && write == DataStart(top) && Older(top)) {
        FreeTop();
        write = BlockEnd(top);
    }
}

void KxOpUndoStore::Pop() {
    uint16_t code, tail;
    uint32_t total;
    if (!HasRecords()) return;
    uint8_t* begin = ReadTrailer(write, &code, &tail, &total) ? Locate(total, nullptr) : nullptr;
    if (!begin) {
        // A damaged trailer leaves no way to the older records.
        TruncateTo(nullptr);
        return;
    }
    m_size -= total;
    TruncateTo(begin);
}

// Keeps the newest whole records that fit into max bytes and frees the blocks behind them. For
// records of 100, 200 and 300 bytes, the last the newest, and a max of 550, it keeps 300 + 200 =
// 500, as 600 would be too much.
uint64_t KxOpUndoStore::Trim(uint64_t max) {
    uint64_t kept = 0;
    uint8_t* block = top;
    uint8_t* position = write;
    uint8_t* keptBlock = nullptr;
    uint8_t* keptStart = nullptr;
    while (block && position != start) {
        // A record that began at a block's first data byte has the previous trailer at the older
        // block's end, so the position moves there before the trailer is read.
        if (position == DataStart(block)) {
            block = Older(block);
            if (!block) break;
            position = BlockEnd(block);
        }
        uint16_t code, tail;
        uint32_t total;
        if (!ReadTrailer(position, &code, &tail, &total) || kept + total > max) break;
        uint64_t left = total;
        // Walks back over block edges to the record's first byte; a record may span several
        // blocks.
        while (block && left > uint64_t(position - DataStart(block))) {
            left -= uint64_t(position - DataStart(block));
            block = Older(block);
            position = block ? BlockEnd(block) : nullptr;
        }
        if (!block) break;
        position -= left;
        kept += total;
        keptBlock = block;
        keptStart = position;
    }
    if (kept == m_size) return kept;
    // Not even the newest record fits, or its trailer can't be read, so all blocks go. The names
    // remain.
    if (kept == 0) {
        TruncateTo(nullptr);
        return 0;
    }
    // The link is cut before the older blocks are freed, so that no later walk can reach them. The
    // kept block may still hold bytes of dropped records in front of the new start.
    uint8_t* older = Older(keptBlock);
    uint8_t* none = nullptr;
    std::memcpy(keptBlock, &none, sizeof none);
    while (older) {
        uint8_t* next = Older(older);
        KxUMemory::FreeAligned(older, kBlockSize, 8);
        older = next;
    }
    start = keptStart;
    m_size = kept;
    return kept;
}

// Packs all of the scratch, trailers included, into one filtered record on the stack, with the
// name's index as its code. The scratch is not changed. A failure takes the partial record off the
// stack again, though a newly added name stays.
bool KxOpUndoStore::PushStep(KxOpUndoStore* stack, KxOpUndoStore* scratch, const char16_t* name) {
    if (!stack || !scratch || scratch->m_size > UINT32_MAX) return false;
    KxUString8 name8;
    KxUString8::FromWideUtf8(name ? name : u"", &name8, true);
    const int32_t code = stack->NameIndex(name8.GetData());
    if (code < 0) return false;
    KxOpUndoBlockSink in(scratch);
    in.SetWholeStore(true);
    // BeginRead refuses an empty store, so an empty scratch skips it; its step then holds just the
    // count 0.
    if (scratch->HasRecords() && !in.BeginRead(nullptr)) return false;
    KxOpUndoBlockSink out(stack);
    KxUZFilter filter(kFilterBuffer);
    KxUWriteStream writer(&out);
    writer.filters.PushBack(&filter);
    if (!writer.Begin(false, false)) {
        in.EndRead();
        return false;
    }
    const uint32_t n = uint32_t(scratch->m_size);
    // The byte count goes first, so that ExtractStep knows how much to read back. It is a multiple
    // of 4, as each record's total is, so the chunks divide into whole words: 2500 bytes go as
    // 1024, 1024 and 452.
    writer.WriteUInt32(n);
    // The scratch's windows end only at block ends and at its end, so chunks are cut from them
    // without copying: a chunk that straddles a block edge goes through a small buffer.
    uint32_t words[kChunkBytes / 4];
    uint32_t left = n;
    while (left > 0 && !writer.error) {
        const uint32_t chunk = left < uint32_t(kChunkBytes) ? left : uint32_t(kChunkBytes);
        uint32_t got = 0;
        while (got < chunk) {
            uint8_t* window;
            int32_t length;
            if (in.GetReadBuffer(&window, &length) != 0 || !window || length <= 0) break;
            const uint32_t take = uint32_t(length) < chunk - got ? uint32_t(length) : chunk - got;
            std::memcpy(reinterpret_cast<uint8_t*>(words) + got, window, take);
            in.Consume(int32_t(take));
            got += take;
        }
        // The reader ran dry before the counted bytes were delivered; the error also ends the
        // loop.
        if (got < chunk) writer.SetError(16);
        writer.WriteUInt32Array(words, int32_t(chunk / 4));
        left -= chunk;
    }
    in.EndRead();
    if (!writer.End()) {
        out.DropRecord();
        return false;
    }
    // The trailer comes after the stream has ended, because the record's length is settled only
    // then.
    if (!out.FinishRecord(uint16_t(code))) {
        out.DropRecord();
        return false;
    }
    return true;
}

// Unpacks the top step into the scratch, which is cleared first. The stack keeps its record, so
// the caller pops it separately. On failure the scratch is left empty.
bool KxOpUndoStore::ExtractStep(KxOpUndoStore* stack, KxOpUndoStore* scratch) {
    if (!stack || !scratch) return false;
    scratch->Clear();
    KxOpUndoBlockSink in(stack);
    KxUZFilter filter(kFilterBuffer);
    KxUReadStream reader(&in);
    reader.filters.PushBack(&filter);
    if (!stack->HasRecords() || !reader.Begin(false, false)) return false;
    const uint32_t n = reader.ReadUInt32();
    KxOpUndoBlockSink out(scratch);
    out.BeginRecord();
    uint32_t words[kChunkBytes / 4];
    // A read error or a count that isn't whole words leaves nothing to copy.
    uint32_t left = reader.error || n % 4 ? 0 : n;
    bool ok = reader.error == 0 && n % 4 == 0;
    // Nothing is sized from n: blocks come as the bytes arrive, so a bad count ends at the data's end.
    while (ok && left > 0) {
        const uint32_t chunk = left < uint32_t(kChunkBytes) ? left : uint32_t(kChunkBytes);
        reader.ReadUInt32Array(words, int32_t(chunk / 4));
        if (reader.error) {
            ok = false;
            break;
        }
        uint32_t put = 0;
        while (put < chunk) {
            uint8_t* window;
            int32_t length;
            // Filling a cleared store from its first data byte puts each byte at the same block
            // offset as in a scratch that began that way, so the trailers inside stay in one
            // piece.
            if (!out.GetWriteBuffer(&window, &length)) {
                ok = false;
                break;
            }
            const uint32_t take = uint32_t(length) < chunk - put ? uint32_t(length) : chunk - put;
            std::memcpy(window, reinterpret_cast<uint8_t*>(words) + put, take);
            out.Commit(int32_t(take));
            put += take;
        }
        left -= chunk;
    }
    if (!reader.End(true)) ok = false;
    if (!ok) {
        scratch->Clear();
        return false;
    }
    // The bytes carry their own trailers: the store takes them as they stand.
    scratch->m_size = n;
    if (n > 0 && scratch->GetTopCode() < 0) {
        scratch->Clear();
        return false;
    }
    return true;
}

KxOpUndoBlockSink::~KxOpUndoBlockSink() = default;

bool KxOpUndoBlockSink::BeginWrite(KxUWriteStream*) {
    // Remembers where to roll back to. In an empty store this is null, and GetWriteBuffer fills it
    // in once the first block exists.
    m_recordStart = m_store->write;
    m_written = 0;
    m_writing = true;
    return true;
}

bool KxOpUndoBlockSink::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    if (!m_writing) return false;
    KxOpUndoStore* store = m_store;
    // A new block is made only when the top one is full, which keeps the data free of gaps. The
    // window offered is whatever is left of the top block.
    if (!store->top || store->write == BlockEnd(store->top)) {
        const bool first = !store->top;
        if (!store->NewBlock()) return false;
        if (first) m_recordStart = store->write;
    }
    *buffer = store->write;
    *length = int32_t(BlockEnd(store->top) - store->write);
    return true;
}

bool KxOpUndoBlockSink::Commit(int32_t count) {
    KxOpUndoStore* store = m_store;
    // A commit can't go past the window handed out. Committing 0 is accepted even before any block
    // exists.
    if (!m_writing || count < 0 || (count > 0 && !store->top) ||
        (store->top && count > BlockEnd(store->top) - store->write))
        return false;
    if (count > 0) store->write += count;
    m_written += uint64_t(count);
    return true;
}

bool KxOpUndoBlockSink::Flush() {
    return true;
}

// The record is still open after this: FinishRecord adds the trailer and closes it, or DropRecord
// discards it.
bool KxOpUndoBlockSink::EndWrite() {
    return true;
}

bool KxOpUndoBlockSink::FinishRecord(uint16_t code) {
    if (!m_writing) return false;
    m_writing = false;
    return m_store->AppendTrailer(code, m_written);
}

void KxOpUndoBlockSink::DropRecord() {
    m_writing = false;
    // The store's size needs no correction, since AppendTrailer adds to it only on success.
    m_store->TruncateTo(m_recordStart);
    m_written = 0;
}

bool KxOpUndoBlockSink::BeginRead(KxUReadStream*) {
    KxOpUndoStore* store = m_store;
    m_read = nullptr;
    m_readLeft = 0;
    if (!store->HasRecords()) return false;
    uint64_t length = store->m_size;
    uint64_t data = length;
    // Without the whole-store setting just the top record is read. A total of 40 with a tail of 10
    // means going back 40 bytes and reading 30, leaving out padding and trailer.
    if (!m_whole) {
        uint16_t code, tail;
        uint32_t total;
        if (!store->ReadTrailer(store->write, &code, &tail, &total)) return false;
        length = total;
        data = total - tail;
    }
    uint8_t* begin = store->Locate(length, &m_blocks);
    if (!begin) return false;
    m_readBlock = 0;
    m_read = begin;
    m_readLeft = data;
    return true;
}

// A result of 0 with a null buffer is the regular end of the data; 2 means that no read is open or
// that the blocks ran out too early.
int32_t KxOpUndoBlockSink::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    if (!m_read) return 2;
    if (m_readLeft == 0) return 0;
    auto* block = static_cast<uint8_t*>(m_blocks[m_readBlock]);
    // The step to the next block waits until another window is wanted, so a read ending exactly at
    // a block's end never looks for a further one.
    if (m_read == BlockEnd(block)) {
        if (m_readBlock + 1 >= m_blocks.GetLength()) return 2;
        ++m_readBlock;
        block = static_cast<uint8_t*>(m_blocks[m_readBlock]);
        m_read = DataStart(block);
    }
    const uint64_t here = uint64_t(BlockEnd(block) - m_read);
    *buffer = m_read;
    *length = int32_t(here < m_readLeft ? here : m_readLeft);
    return 0;
}

bool KxOpUndoBlockSink::Consume(int32_t count) {
    if (!m_read || count < 0 || uint64_t(count) > m_readLeft) return false;
    if (count == 0) return true;
    auto* block = static_cast<uint8_t*>(m_blocks[m_readBlock]);
    // One call can't cross a block edge; the caller asks for a new window first.
    if (count > BlockEnd(block) - m_read) return false;
    m_read += count;
    m_readLeft -= uint64_t(count);
    return true;
}

bool KxOpUndoBlockSink::EndRead() {
    m_read = nullptr;
    m_readLeft = 0;
    return true;
}
