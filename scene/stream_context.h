#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/name.h"
#include "runtime/vector.h"
#include "storage/schema_stream_context.h"
#include "storage/xref_table.h"

class KxOaBase;
class KxOaPathIndexTable;
class KxOaSceneBase;
class KxOglGeomRef;
class KxUReadStream;
class KxUStreamSettings;
class KxUWriteStream;

// What the scene objects of one stream pair share: the objects that stand in for converted ones
// (the version converted to is the write stream's schema version), the names read, and the partition being
// streamed. Attached to a stream, it is reached through that stream; the stream does not own it.
class KX_API KxOaStreamContext {
public:
    KxOaStreamContext();
    ~KxOaStreamContext();
    KxOaStreamContext(const KxOaStreamContext&) = delete;
    KxOaStreamContext& operator=(const KxOaStreamContext&) = delete;

    // Also attaches (or, with null, detaches) the schema and cross-reference parts.
    static void Attach(KxUWriteStream& stream, KxOaStreamContext* context);
    static void Attach(KxUReadStream& stream, KxOaStreamContext* context);
    static KxOaStreamContext* Get(const KxUStreamSettings& stream);  // null when none

    // Releases both sides of every substitution and empties every table.
    void Clear();
    static void SetPartition(KxOaStreamContext* context, KxOaSceneBase* partition);
    // Keyed by address: scene objects and core shapes alike.
    static void AddObjectIndex(KxOaStreamContext* context, const void* object, int32_t index);
    static bool FindObjectIndex(const KxUStreamSettings& stream, const void* object, int32_t* index);

    // The stand-in of a converted object; null when it has none.
    KxOaBase* FindSubstitute(const KxOaBase* source) const;
    // Holds both objects until the context is cleared.
    void AddSubstitute(KxOaBase* source, KxOaBase* substitute);
    size_t GetSubstituteCount() const { return m_substitutes.Count(); }
    // The triangle-strip form written for a geometry reference in an old version; null when none
    // was made. Both references are held until the context is cleared.
    KxOglGeomRef* FindConversion(const KxOglGeomRef* source) const;
    void AddConversion(KxOglGeomRef* source, KxOglGeomRef* converted);
    size_t GetConversionCount() const { return m_conversions.Count(); }

    KxUSchemaStreamContext schemas;
    KxUXRefTableStreamContext xrefs;
    KxUNameTable names;
    // The name of the table a reader met last as the very object it read, answered again without
    // a look-up (a name shared by many objects comes back once per object).
    KxUName* lastInternedName = nullptr;
    int32_t splitProperties = 0;
    int32_t paging = 0;
    int32_t omitProperties = 0;
    KxOaSceneBase* partition = nullptr;            // of kind "KxOaPartition"; not counted
    KxOaPathIndexTable* pathIndexTable = nullptr;  // owned, made by the partition's binding
    KxUDict pathDictionary;                        // path object -> owned vector of its uses
    KxUVoidPtrVector linkTable;                    // instance links by index
    // Writers' look-up of linkTable: link -> its index, rebuilt by the first writer that misses.
    KxUDict linkIndex;

private:
    static void AttachParts(KxUStreamSettings& stream, KxOaStreamContext* context);

    KxUDict m_substitutes;  // source -> substitute, both counted
    KxUDict m_objectIndex;  // object -> its number in the partition
    KxUDict m_conversions;  // source reference -> converted reference, both counted
};
