#pragma once
#include <cstdint>

#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "kernel/undo_store.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "scene/archive.h"
#include "scene/path_dict.h"

class KxOpKernel;

// The element records of one undo step being recorded into the scratch store. Each record is one
// transfer of an uncompressed scene archive (the scene stream format, its scene context bound to
// the document's root partition): uint32 kind << 16 | class index; the node's path (kind 1) or
// the object's owner path and index (kind 2; for a class whose bit is a fragment override's, the
// fragment's occurrence path and its index in that occurrence's fragments); then, unless kind 5
// (the element did not exist), the paths the data uses and the element's data, or for a
// whole-element record of a class that always exists and makes copies, the path table's map of
// those paths' occurrences and a copy's data. Objects the elements share go into the token's
// table, written as the step's last record; the stream carries only their ids.
class KX_API KxOpUndoWriteToken : public KxOpElementWriteContext {
public:
    enum : int32_t { eKindMask = 0, eKindNode = 1, eKindNodeOverride = 2, eKindClass = 3, eKindMissing = 5 };
    static constexpr uint32_t kTypedNodeBit = 0x10000000;

    // Whether the kind 2 records of the class name fragments rather than nodes.
    static bool NamesFragments(const KxOpElementClass* record);

    // Purpose = mode (1 normal, 2 undoing, 3 redoing); the document's current scene root.
    static KxOpUndoWriteToken* Create(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode);
    ~KxOpUndoWriteToken() override;  // lets go of the objects

    // Appends one record (element may be null for kind 5); false, the record given back, when the
    // stream fails.
    bool WriteElement(KxOpElementClass* record, KxOpElement* element, int32_t kind, void* object);
    // Writes the object table as the step's last record and deletes the token; false when it fails.
    static bool Finish(KxOpUndoWriteToken* token);

    uint32_t WriteObject(KxOaBase* object) override;
    uint32_t WriteTypedNode(KxOglNode* node) override;
    int32_t GetObjectCount() const { return m_objects.GetLength(); }
    int32_t GetRecordCount() const { return m_records; }  // element records written

private:
    KxOpUndoWriteToken(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode);
    uint32_t Enter(void* object, uint32_t typed);
    // The occurrences of the collected paths as the path table's map, so that a copy's node
    // references read back against the model of the replay.
    void WriteLinkMap();

    KxOpUndoBlockSink m_sink;
    KxOaArchive m_archive;
    KxOaPathDict m_paths;
    KxOpModelAction m_collect;   // into m_paths, one for every record of the step
    KxUDict m_index;             // object -> stored index + 1
    KxUVoidPtrVector m_objects;  // counted
    KxUIntVector m_stored;       // the stored index: the position, with the typed-node bit
    int32_t m_records = 0;
};

// One extracted undo step being replayed, newest record first. Creating it takes the object table
// off the scratch: a count that is negative or larger than the record's bytes is a stream error
// and leaves the table empty, so that its ids read null.
class KX_API KxOpUndoReadToken : public KxOpElementReadContext {
public:
    static KxOpUndoReadToken* Create(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode);
    ~KxOpUndoReadToken() override;

    bool HasRecords() const { return m_scratch->HasRecords(); }
    // Begins reading the newest record: its class, kind and object. False, the read ended, for a
    // damaged or cut header, a class index not registered, a kind outside 0, 1, 2, 3 and 5, or a
    // node or object that is not found.
    bool ReadHeader(KxOpElementClass** record, int32_t* kind, void** object);
    // Deletes the element (kind 5) or reads the record into it (made when missing), then ends the
    // read; only when that succeeds is the record dropped and the answer true.
    bool Apply(KxOpElementVector* elements, KxOpElementClass* record, void* object, int32_t kind);

    KxOaBase* ReadObject(int32_t id) override;
    KxOglNode* ReadTypedNode(int32_t id) override;
    int32_t GetObjectCount() const { return m_objects.GetLength(); }
    bool TableFailed() const { return m_tableFailed; }

private:
    KxOpUndoReadToken(KxOpUndoStore* scratch, KxOpKernel* document, int32_t mode);
    void ReadTable();
    void ReleaseObjects();
    void ReadLinkMap();

    KxOpUndoStore* m_scratch;
    KxOpUndoBlockSink m_sink;
    KxOaArchive m_archive;
    KxOaPathDict m_paths;
    KxUVoidPtrVector m_objects;  // counted
    KxUIntVector m_stored;
    bool m_tableFailed = false;
};
