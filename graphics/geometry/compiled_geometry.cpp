// Compiled forms of renderable geometry: a table of one entry per geometry, found through the
// geometry's slot number; the buffer objects that hold the arrays of many vertex arrays each,
// filled in batches; the display lists of other geometry; and what waits for its context to be
// deleted.
#include "graphics/geometry/compiled_geometry.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/geometry/display_list_set.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/parametric.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/context_watcher.h"
#include "graphics/opengl/list_spaces.h"
#include "graphics/opengl/render_sinks.h"
#include "runtime/component.h"

#ifndef GL_ARRAY_BUFFER
#define GL_ARRAY_BUFFER 0x8892
#endif
#ifndef GL_STATIC_DRAW
#define GL_STATIC_DRAW 0x88E4
#endif

// A geometry's compiled form: a set of one display list, or its place in a buffer batch; and what
// its last draw without them was, for the rule of two frames.
struct KxOglCompiledEntry {
    KxOglDisplayListSet lists;
    uint32_t seenFrame = 0;  // the frame of the last draw without a compiled form; 0 none
    uint32_t nextFree = 0;   // the next free slot while this one is free
    uint32_t batch = 0;      // 1-based batch holding the arrays; 0 none
    uint32_t offset = 0;     // of the arrays in the batch
    uint32_t bytes = 0;
    uint8_t seenFlags = 0;
    uint8_t listFlags = 0;  // the attribute flags the list was compiled with
};

namespace {

KxUComponent g_compiled_geometry_component;

// Entries live in blocks that never move: a new block leaves the entries drawn from in place.
constexpr uint32_t kBlockShift = 12;
constexpr uint32_t kBlockSize = 1u << kBlockShift;
// A batch takes copies until it holds this much, then becomes one buffer object: few enough
// buffers for the driver's cost per buffer not to count, small enough to copy in one go.
constexpr size_t kBatchBytes = size_t(4) << 20;
// Where a batch's first copy starts: the arrays are pointed at by their offsets, and an offset
// of 0 would read as no array.
constexpr size_t kBatchStart = 16;

// Arrays of vertex arrays, copied into staging in the frames that compile them, then one buffer
// object of their space; freed when none of their geometry is left.
struct Batch {
    int32_t space = 0;
    uint32_t name = 0;    // 0 while the copies wait in staging
    bool failed = false;  // the driver gave no buffer: its geometry draws without one
    uint64_t live = 0;    // bytes of the geometry still in it
    std::vector<uint8_t> staging;
};

// A name of a geometry that is gone, to be deleted in a context of its space.
struct Pending {
    int32_t space;
    uint32_t name;
    bool buffer;  // else a display list
};

class Table : public KxOglContextCache {
public:
    KxOglCompiledEntry* At(uint32_t slot) {
        return &m_blocks[(slot - 1) >> kBlockShift][(slot - 1) & (kBlockSize - 1)];
    }

    // A new entry's slot; 0 when no memory is left for it.
    uint32_t Allocate() {
        if (m_free == 0) {
            std::unique_ptr<KxOglCompiledEntry[]> block(new (std::nothrow) KxOglCompiledEntry[kBlockSize]);
            if (!block) return 0;
            const uint32_t base = uint32_t(m_blocks.size()) << kBlockShift;
            m_blocks.push_back(std::move(block));
            for (uint32_t i = kBlockSize; i > 0; --i) {
                m_blocks.back()[i - 1].nextFree = m_free;
                m_free = base + i;
            }
        }
        const uint32_t slot = m_free;
        m_free = At(slot)->nextFree;
        return slot;
    }

    // The entry's list and buffer place wait for their space; the entry is free again.
    void Free(uint32_t slot) {
        KxOglCompiledEntry* entry = At(slot);
        DropList(entry);
        DropBuffer(entry);
        entry->seenFrame = 0;
        entry->seenFlags = 0;
        entry->nextFree = m_free;
        m_free = slot;
    }

    // Once a frame of a space: deletes its waiting names (its context is current), forgets those of
    // spaces that ended and the copies staged for them, and turns the copies staged for the space in
    // earlier frames into a buffer.
    void BeginFrame(KxOglContext* context) {
        if (m_frame == context->frameSerial) return;
        m_frame = context->frameSerial;
        if (!m_pending.empty()) DeletePending(context);
        ForgetEndedStaging();
        if (Batch* open = OpenBatch(context->listSpace))
            if (open->staging.size() > kBatchStart) Upload(open, context);
    }

    // The batch slot and offset of the arrays' copy, staged for the space; false when there is no
    // memory for it.
    bool Stage(KxOglCompiledEntry* entry, const KxOglVertexData& arrays, uint32_t bytes,
               KxOglContext* context) {
        Batch* open = OpenBatch(context->listSpace);
        if (open && open->staging.size() > kBatchStart && open->staging.size() + bytes > kBatchBytes) {
            Upload(open, context);
            open = nullptr;
        }
        if (!open) open = NewBatch(context->listSpace);
        if (!open) return false;
        const size_t offset = open->staging.size();
        open->staging.resize(offset + bytes);
        arrays.CopyToBuffer(open->staging.data() + offset);
        entry->batch = uint32_t(open - m_batches.data()) + 1;
        entry->offset = uint32_t(offset);
        entry->bytes = bytes;
        open->live += bytes;
        if (open->staging.size() >= kBatchBytes) Upload(open, context);
        return true;
    }

    // The buffer holding the entry's arrays in the context's space, or 0 while there is none.
    uint32_t BufferOf(const KxOglCompiledEntry* entry, int32_t space) const {
        if (entry->batch == 0) return 0;
        const Batch& batch = m_batches[entry->batch - 1];
        return batch.space == space ? batch.name : 0;
    }

    // Whether the entry's arrays wait or sit in a buffer that may still serve a draw.
    bool HasBuffer(const KxOglCompiledEntry* entry, int32_t space) const {
        if (entry->batch == 0) return false;
        const Batch& batch = m_batches[entry->batch - 1];
        return batch.space == space && !batch.failed;
    }

    // The contexts are being made again: every geometry compiles anew. The names of a space that
    // is still held (a renderer's context may keep the lists its windows shared) are deleted at the
    // space's next frame; those of the others went with their contexts.
    void OnContextLost() override {
        for (const std::unique_ptr<KxOglCompiledEntry[]>& block : m_blocks) {
            for (uint32_t i = 0; i < kBlockSize; ++i) {
                DropList(&block[i]);
                block[i].batch = 0;
            }
        }
        for (const Batch& batch : m_batches) QueueName(batch.space, batch.name, true);
        m_batches.clear();
        m_freeBatches.clear();
        m_open.clear();
    }

    int32_t CountLists() {
        int32_t count = 0;
        for (const Pending& p : m_pending) count += p.buffer ? 0 : 1;
        for (const std::unique_ptr<KxOglCompiledEntry[]>& block : m_blocks)
            for (uint32_t i = 0; i < kBlockSize; ++i) count += block[i].lists.GetCount() > 0 ? 1 : 0;
        return count;
    }

    // What is held: the buffers and copies of live spaces (those of spaces that ended went with
    // their contexts, though a geometry may still point at them until it draws again).
    int32_t CountBuffers() {
        int32_t count = 0;
        for (const Pending& p : m_pending) count += p.buffer ? 1 : 0;
        for (const Batch& batch : m_batches) count += batch.name != 0 && KxOglListSpaces::IsLive(batch.space);
        return count;
    }

    uint64_t CountBufferBytes() {
        uint64_t bytes = 0;
        for (const Batch& batch : m_batches) bytes += KxOglListSpaces::IsLive(batch.space) ? batch.live : 0;
        return bytes;
    }

    // The list being compiled: lists do not nest, so a draw inside it goes on without one.
    KxOglCompiledEntry* compiling = nullptr;

    // The entry's list, or its place in a batch, waits for its space.
    void DropList(KxOglCompiledEntry* entry) {
        if (entry->lists.GetCount() > 0) QueueName(entry->lists.GetOwner(), entry->lists.GetFirst(), false);
        entry->lists.OnContextLost();
        entry->listFlags = 0;
    }

    void DropBuffer(KxOglCompiledEntry* entry) {
        if (entry->batch == 0) return;
        const uint32_t id = entry->batch;
        Batch& batch = m_batches[id - 1];
        entry->batch = 0;
        batch.live -= entry->bytes;
        if (batch.live != 0) return;
        QueueName(batch.space, batch.name, true);
        m_open.erase(std::remove(m_open.begin(), m_open.end(), id), m_open.end());
        batch = Batch();
        m_freeBatches.push_back(id);
    }

private:
    void QueueName(int32_t space, uint32_t name, bool buffer) {
        if (name == 0 || !KxOglListSpaces::IsLive(space)) return;
        m_pending.push_back({space, name, buffer});
    }

    Batch* OpenBatch(int32_t space) {
        for (uint32_t id : m_open)
            if (m_batches[id - 1].space == space) return &m_batches[id - 1];
        return nullptr;
    }

    Batch* NewBatch(int32_t space) {
        uint32_t id = 0;
        if (!m_freeBatches.empty()) {
            id = m_freeBatches.back();
            m_freeBatches.pop_back();
        } else {
            m_batches.emplace_back();
            id = uint32_t(m_batches.size());
        }
        Batch& batch = m_batches[id - 1];
        batch.space = space;
        batch.staging.reserve(kBatchBytes);
        batch.staging.resize(kBatchStart);
        m_open.push_back(id);
        return &batch;
    }

    // The staged copies become one buffer object of the batch's space, current in context.
    void Upload(Batch* batch, KxOglContext* context) {
        const uint32_t id = uint32_t(batch - m_batches.data()) + 1;
        m_open.erase(std::remove(m_open.begin(), m_open.end(), id), m_open.end());
        const uint32_t name = context->GenBuffer();
        if (name != 0) {
            context->BindBuffer(GL_ARRAY_BUFFER, name);
            context->BufferData(GL_ARRAY_BUFFER, intptr_t(batch->staging.size()), batch->staging.data(),
                                GL_STATIC_DRAW);
            context->BindBuffer(GL_ARRAY_BUFFER, 0);
        } else {
            batch->failed = true;
        }
        batch->name = name;
        std::vector<uint8_t>().swap(batch->staging);
    }

    // Copies staged for a space that ended will never be uploaded: their memory goes now, their
    // geometry stages again in the space it draws in next.
    void ForgetEndedStaging() {
        size_t kept = 0;
        for (uint32_t id : m_open) {
            Batch& batch = m_batches[id - 1];
            if (KxOglListSpaces::IsLive(batch.space)) {
                m_open[kept++] = id;
            } else {
                batch.failed = true;
                std::vector<uint8_t>().swap(batch.staging);
            }
        }
        m_open.resize(kept);
    }

    void DeletePending(KxOglContext* context) {
        size_t kept = 0;
        for (const Pending& p : m_pending) {
            if (p.space == context->listSpace) {
                if (p.buffer) {
                    context->DeleteBuffer(p.name);
                } else {
                    KxOglDisplayLists::DeleteLists(p.name, 1);
                }
            } else if (KxOglListSpaces::IsLive(p.space)) {
                m_pending[kept++] = p;
            }
        }
        m_pending.resize(kept);
    }

    std::vector<std::unique_ptr<KxOglCompiledEntry[]>> m_blocks;
    uint32_t m_free = 0;
    std::vector<Batch> m_batches;
    std::vector<uint32_t> m_freeBatches;
    std::vector<uint32_t> m_open;  // the batch of each space that takes copies
    std::vector<Pending> m_pending;
    uint32_t m_frame = 0;
};

// Lives to the end of the process: a geometry may outlive the component and drop its entry late.
// Used, as geometry is, only on the thread that owns the contexts.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

bool CompilingAllowed(KxOglGeometry* geometry, const KxOglContext* context) {
    return context->displayListsAllowed && KxOglGetUseDisplayLists() && context->frameSerial != 0 &&
           !geometry->IsViewDependent();
}

// Draws the vertex array from its copy in buffer, over the same draw calls.
void ReplayFromBuffer(KxOglGeometry* geometry, KxOglContext* context, uint32_t flags, KxOglVertexData* arrays,
                      uint32_t buffer, uint32_t offset) {
    arrays->BindFromBuffer(context, flags, buffer, offset);
    geometry->RenderArray(context, arrays);
    arrays->UnbindForRender(context);
}

}  // namespace

KxOglCompiledDraw::KxOglCompiledDraw(KxOglGeometry* geometry, KxOglContext* context, uint32_t flags,
                                     KxOglVertexData* arrays) {
    Table& table = TheTable();
    if (table.compiling || !CompilingAllowed(geometry, context)) return;
    table.BeginFrame(context);
    if (geometry->listSlot == 0) {
        geometry->listSlot = table.Allocate();
        if (geometry->listSlot == 0) return;
    }
    KxOglCompiledEntry* entry = table.At(geometry->listSlot);
    const int32_t space = context->listSpace;
    const bool buffered = arrays && KxOglDrawsFromClientArrays(context) && context->HasVertexBufferObjects();
    const uint32_t bytes = buffered ? arrays->GetBufferBytes() : 0;
    if (buffered && entry->bytes != bytes) table.DropBuffer(entry);
    if (buffered && table.HasBuffer(entry, space)) {
        // Waiting for its buffer, or drawn from it.
        if (const uint32_t buffer = table.BufferOf(entry, space)) {
            ReplayFromBuffer(geometry, context, flags, arrays, buffer, entry->offset);
            m_replayed = true;
        }
        return;
    }
    if (!buffered && entry->listFlags == flags && entry->lists.CallList(0, space)) {
        m_replayed = true;
        return;
    }
    const uint32_t frame = context->frameSerial;
    const bool again = entry->seenFrame != 0 && entry->seenFrame != frame && entry->seenFlags == flags;
    entry->seenFrame = frame;
    entry->seenFlags = uint8_t(flags);
    if (!again) return;
    if (buffered) {
        // A copy of another space, or one whose buffer the driver refused, is given up.
        table.DropBuffer(entry);
        if (bytes != 0) table.Stage(entry, *arrays, bytes, context);
        return;
    }
    // A set that failed once (count 0) stays without lists; one of another space is given up.
    if (entry->lists.GetCount() == 0) return;
    if (entry->lists.GetCount() > 0) table.DropList(entry);
    if (!entry->lists.Create(1, space)) return;
    entry->listFlags = uint8_t(flags);
    entry->lists.BeginList(0);
    table.compiling = entry;
    m_compiling = entry;
    m_space = space;
}

KxOglCompiledDraw::~KxOglCompiledDraw() {
    if (!m_compiling) return;
    m_compiling->lists.EndList();
    TheTable().compiling = nullptr;
    m_compiling->lists.CallList(0, m_space);
}

void KxOglCompiledGeometry::Init() {
    if (!KxUComponent::Init(&g_compiled_geometry_component, "KxOglCompiledGeometry")) return;
    KxOglContextWatcher::Init();
    KxOglContextWatcher::AddWatcher(KxOglContextWatcher::GetWatchers(), &TheTable());
}

void KxOglCompiledGeometry::Term() {
    if (!KxUComponent::Term(&g_compiled_geometry_component)) return;
    KxOglContextWatcher::RemoveWatcher(KxOglContextWatcher::GetWatchers(), &TheTable());
    KxOglContextWatcher::Term();
}

void KxOglCompiledGeometry::Drop(KxOglGeometry* geometry) {
    if (geometry->listSlot == 0) return;
    TheTable().Free(geometry->listSlot);
    geometry->listSlot = 0;
}

int32_t KxOglCompiledGeometry::GetListCount() {
    return TheTable().CountLists();
}

int32_t KxOglCompiledGeometry::GetBufferCount() {
    return TheTable().CountBuffers();
}

uint64_t KxOglCompiledGeometry::GetBufferBytes() {
    return TheTable().CountBufferBytes();
}
