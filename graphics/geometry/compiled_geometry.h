#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOglContext;
class KxOglGeometry;
class KxOglVertexData;
struct KxOglCompiledEntry;

// One draw of a renderable geometry through its compiled form. A geometry that a context draws
// with the same attribute flags in two of its frames, while the context allows display lists and
// the switch "use_display_lists" is on, is compiled once for the context's list space and
// replayed from then on:
// - a vertex array drawn from client arrays, in a context with buffer objects, has its arrays
//   copied into a buffer object shared with the other geometry compiled in the same frames, and
//   is replayed by the same draw calls over that buffer (from the frame after the copy);
// - any other geometry gets a display list of its draw's calls.
// Made on the stack once the draw's state is set. Until it is destroyed the caller issues only
// vertex and draw calls (client-array state may change: it is not compiled). A draw inside
// another's compilation, or of view-dependent geometry, goes on without a compiled form.
class KX_API KxOglCompiledDraw {
public:
    // arrays: the vertex array's full record (FillFrom with every attribute), or null.
    KxOglCompiledDraw(KxOglGeometry* geometry, KxOglContext* context, uint32_t flags,
                      KxOglVertexData* arrays = nullptr);
    // Ends a display list begun here and calls it.
    ~KxOglCompiledDraw();
    KxOglCompiledDraw(const KxOglCompiledDraw&) = delete;
    KxOglCompiledDraw& operator=(const KxOglCompiledDraw&) = delete;

    // True when the compiled form was drawn: the caller draws nothing itself.
    bool Replayed() const { return m_replayed; }

private:
    KxOglCompiledEntry* m_compiling = nullptr;
    int32_t m_space = 0;
    bool m_replayed = false;
};

// The compiled forms of renderable geometry, one entry per geometry in a process-wide table whose
// one watcher on the context watcher's list makes every entry give up its list and buffer when the
// contexts are lost: nothing compiled before is called again, and only the names of a space still
// held by a context are deleted (at that space's next frame). A geometry's compiled form goes with
// the geometry (paged out, destroyed or changed): its list, and a buffer none of whose geometry is
// left, are deleted at the next compiled draw in their space while that space is live.
class KX_API KxOglCompiledGeometry {
public:
    // Component "KxOglCompiledGeometry": the context watcher and the table's watcher on its list.
    static void Init();
    static void Term();
    // Drops the geometry's compiled form and its table entry; nothing when it has none.
    static void Drop(KxOglGeometry* geometry);
    // Display lists and buffer objects held for geometry, compiled or waiting to be deleted (the
    // buffers of live spaces).
    static int32_t GetListCount();
    static int32_t GetBufferCount();
    // Bytes of geometry in the buffer objects of live spaces, and copied for their next ones.
    static uint64_t GetBufferBytes();
};
