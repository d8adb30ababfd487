#pragma once
#include <cstdint>

#include "graphics/appearance/shared_node_table.h"
#include "graphics/geometry/compress.h"
#include "graphics/geometry/node.h"
#include "runtime/api.h"
#include "runtime/dict.h"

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
    ~KxOglDB();  // clears both dictionaries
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

    // Nodes kept for the stream's lifetime under another node, for example the conversion of an
    // asset found in the stream. Both are counted; adding under a known key replaces its value.
    void AddSharedNode(KxOglNode* key, KxOglNode* value);
    KxOglNode* FindSharedNode(const KxOglNode* key) const;  // null when unknown
    // Nodes kept under a wide text (copied); the node is counted.
    void AddNamedNode(const char16_t* name, KxOglNode* node);
    KxOglNode* FindNamedNode(const char16_t* name) const;  // null when unknown
    // Releases every key and value of both dictionaries and empties them.
    void Clear();

    // Zero until a document format sets them: nothing is compressed.
    KxOglCompressSettings compression;
    KxOglSharedNodeTable sharedNodes;
    // Set by the document formats that page geometry and that store shared nodes apart.
    int32_t paging = 0;
    int32_t indexMode = 0;

private:
    KxUDict m_sharedNodes;  // node -> node
    KxUDict m_namedNodes;   // wide text -> node
};
