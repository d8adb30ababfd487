#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "storage/stream_schema.h"

class KxUDict;
class KxUIntVector;
class KxUReadStream;
class KxUWriteStream;

// Registers a node type's stream form in the object stream format: the stream id, negative on
// failure. The scene graph installs its stream-type registration here.
using KxOglRegisterStreamHook = int32_t (*)(const char* name, KxUStreamWriteFunction write,
                                            KxUStreamCreateFunction create, KxUStreamReadFunction read,
                                            int32_t nodeType);
using KxOglUnregisterStreamHook = void (*)(int32_t streamId);
// Disposes of an object of another family that a node reference read: number is the object number
// the reference would have defined.
using KxOglForeignObjectDisposer = void (*)(KxUReadStream* stream, int32_t number, void* object,
                                            int32_t streamId);

// One registered node type. Ids index the process-wide type table and may differ from run to run;
// files name types by their stream ids only.
struct KxOglNodeType {
    int32_t id;
    const char* name;  // not owned: the registering module's literal
    KxOglNodeType* parent;
    int32_t streamId;        // 0 for an abstract type; -1 when refused for want of hooks
    int32_t legacyStreamId;  // 0 when none; -1 when requested while the hooks were missing
    int32_t count;
};

// The base of every counted object on the graphics side. A new object has count 0; every holder
// counts it up and lets go through Release. Objects live in KxUMemory and are freed with their own
// class's size through the virtual destructor.
class KX_API KxOglNode {
public:
    // Component "KxOglNode": the type table and the stream map.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOglNode() = default;
    KxOglNode(const KxOglNode&) = delete;
    KxOglNode& operator=(const KxOglNode&) = delete;

    virtual int32_t GetType() const { return s_type; }
    virtual ~KxOglNode() = default;
    // Called only with an object of the same type id.
    virtual bool IsEqualTo(const KxOglNode* other) const = 0;
    virtual size_t GetSize() const { return sizeof(KxOglNode); }
    // Bytes of owned data and owned nodes; owned nodes go through AddMemoryUsage.
    virtual uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const;
    virtual void Write(KxUWriteStream* stream);
    virtual void Read(KxUReadStream* stream);
    virtual void WriteLegacy(KxUWriteStream* stream);
    virtual void ReadLegacy(KxUReadStream* stream);

    void AddRef() { ++m_refCount; }
    int32_t GetRefCount() const { return m_refCount; }
    // Deletes the object at count 0 or 1, else counts down.
    static void Release(KxOglNode* node);
    // Deletes an object nobody holds; one with holders keeps its count.
    static void ReleaseIfUnreferenced(KxOglNode* node);
    // Deletes a node a reader refuses when the reference under number made it and nothing holds
    // it, and drops it from the stream so that later references to it read as null.
    static void DisposeRefused(KxUReadStream* stream, int32_t number, KxOglNode* node);

    // Registers the type in *typeId, or counts it up when *typeId already names a live type. A
    // type that registers again through the same variable gets its old id back. A create function
    // makes the type a stream type through the register hook; without hooks it is refused.
    static void RegisterType(int32_t* typeId, const char* name, int32_t parentType,
                             KxUStreamWriteFunction write, KxUStreamCreateFunction create,
                             KxUStreamReadFunction read);
    static void RegisterLegacyStream(int32_t typeId, const char* legacyName, KxUStreamCreateFunction create);
    // Counts down; at zero the record and its stream types go, the id stays in *typeId.
    static void UnregisterType(int32_t* typeId);
    static void ReleaseStreamType(int32_t streamId);
    static void SetStreamHooks(KxOglRegisterStreamHook registerHook,
                               KxOglUnregisterStreamHook unregisterHook);
    // The layer that owns the other object families installs it (null: none), so that a node
    // reference naming one of its objects does not leak it.
    static void SetForeignObjectDisposer(KxOglForeignObjectDisposer disposer);

    static bool IsTypeDerivedFrom(int32_t type, int32_t ancestor);
    static bool IsRegisteredType(int32_t type);
    static bool IsAbstractType(int32_t type);
    static const char* GetTypeName(int32_t type);  // null when not registered
    static int32_t GetParentType(int32_t type);    // 0 for KxOglNode and for unregistered ids
    static int32_t GetStreamId(int32_t type);      // the type must be registered
    static int32_t GetLegacyStreamId(int32_t type);
    static int32_t GetRegistrationCount(int32_t type);  // 0 when not registered
    static int32_t GetTypeForStreamId(int32_t streamId);
    // Appends the registered types below type; with creatableOnly, none unless type itself has a
    // stream id.
    static void ListDerivedTypes(int32_t type, bool creatableOnly, KxUIntVector* out);

    // The node of the next object reference, not counted for the caller. 24 for an object that
    // is no node; an object whose reading failed is dropped when this reference defined it.
    static KxOglNode* ReadNode(KxUReadStream* stream);
    // As ReadNode; an object of a type not derived from expectedType gives 24 and is dropped
    // when this reference defined it.
    static KxOglNode* ReadTyped(KxUReadStream* stream, int32_t expectedType);
    // Null writes the null reference; a type without a stream id gives 19 and writes nothing.
    static void WriteTyped(KxUWriteStream* stream, KxOglNode* node);
    static void WriteTypedLegacy(KxUWriteStream* stream, KxOglNode* node, int32_t type);

    static bool IsEqual(const KxOglNode* a, const KxOglNode* b);
    // The node's bytes and those it owns, each node once per visited dictionary; the sizes of
    // nodes not derived from a non-zero filterType are left out.
    static uint64_t AddMemoryUsage(const KxOglNode* node, KxUDict* visited, int32_t filterType,
                                   uint32_t flags);
    static uint64_t GetMemoryUsage(const KxOglNode* node, int32_t filterType, uint32_t flags);

    // The adapters the hooks receive: each calls its slot and answers success.
    static bool WriteAdapter(KxUWriteStream* stream, int32_t streamId, void* object);
    static bool ReadAdapter(KxUReadStream* stream, int32_t streamId, void* object);
    static bool WriteLegacyAdapter(KxUWriteStream* stream, int32_t streamId, void* object);
    static bool ReadLegacyAdapter(KxUReadStream* stream, int32_t streamId, void* object);

    static int32_t s_type;

protected:
    int32_t m_refCount = 0;
};

// The create function of a concrete node class for the object stream: a new object, count 0.
template <typename Node>
void* KxOglCreateNode(KxUReadStream*, int32_t streamId, int32_t, int32_t* created) {
    *created = streamId;
    return static_cast<KxOglNode*>(new Node);
}
