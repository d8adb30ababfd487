#pragma once
#include <cstdint>

#include "graphics/appearance/shared_node_table.h"
#include "graphics/geometry/compress.h"
#include "graphics/geometry/node.h"
#include "runtime/api.h"

class KxUReadStream;
class KxUStreamSettings;
class KxUWriteStream;

// The graphics database one object stream pair carries while a document is read or written.
// Attached to a stream, it is reached through that stream; the stream does not own it. A stream
// without one stores graphics as a database of all-zero settings would.
class KX_API KxOglDB {
public:
    // Component "KxOglDB": starts the graphics node family and links the node registry to the
    // object stream format through the two hooks, before any graphics type registers.
    static void Init(KxOglRegisterStreamHook registerHook, KxOglUnregisterStreamHook unregisterHook);
    static void Term();
    static int32_t IsInitialised();

    KxOglDB();
    ~KxOglDB();
    KxOglDB(const KxOglDB&) = delete;
    KxOglDB& operator=(const KxOglDB&) = delete;

    // Null detaches.
    static void Attach(KxUWriteStream& stream, KxOglDB* database);
    static void Attach(KxUReadStream& stream, KxOglDB* database);
    static KxOglDB* Get(const KxUStreamSettings& stream);  // null when none

    // A node reference: in index mode its index in the shared-node table, else the node.
    void WriteNodeRef(KxUWriteStream* stream, KxOglNode* node);
    KxOglNode* ReadNodeRef(KxUReadStream* stream) const;  // not counted for the caller
    // The shared-node table, in full, only in index mode.
    void WriteIndexTable(KxUWriteStream* stream);

    // Zero until a document format sets them: nothing is compressed.
    KxOglCompressSettings compression;
    KxOglSharedNodeTable sharedNodes;
    // Set by the document formats that page geometry and that store shared nodes apart.
    int32_t paging = 0;
    int32_t indexMode = 0;
};
