#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/array.h"
#include "graphics/geometry/node.h"
#include "runtime/api.h"

class KxOglContext;
class KxOglGeometry;
class KxOglGeomPageFile;
class KxOglDrawRequest;
class KxOglGeomRef;
class KxOglLustreAsset;
class KxUPageOutProgress;
class KxOaLevelProvider;

// Per-reference data a render device keeps on the reference being drawn: a singly linked list,
// each node counted by the list.
class KX_API KxOglCacheNode : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglCacheNode); }

    KxOglCacheNode* next = nullptr;  // not counted: the list holds each node once

    static int32_t s_type;
};

class KX_API KxOglCacheVertexData : public KxOglCacheNode {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglCacheVertexData); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;

    uint32_t words[2] = {};
    KxOglArray arrays[7];

    static int32_t s_type;
};

class KX_API KxOglCacheDeviceGeomData : public KxOglCacheNode {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglCacheDeviceGeomData); }

    static int32_t s_type;
};

// Told by a geometry load queue about the shapes it queues on a reference: a request notice when
// a shape is queued (shape, its draw request or null, the wait flag) and a withdraw notice when the
// queue lets the device data of the reference go.
class KX_API KxOglGeomRefPagerHook {
public:
    virtual ~KxOglGeomRefPagerHook() = default;
    virtual void OnRequest(void* shape, KxOglDrawRequest* request, int32_t wait) = 0;
    virtual void OnWithdraw(KxOglGeomRef* reference) = 0;
};

// What a scene geometry node holds in place of its geometry: the geometry's box, translation and
// stream size stay known while the geometry itself is paged out to a page file, from which it is
// read back on demand. Resident: geometry set; paged: geometry null, page file and index set;
// otherwise unpaged and empty. A paged resident geometry is held once by the reference and once
// by the page file's table, so a count of exactly 2 means nobody else holds it.
//
// A page-in that yields nothing notes "KxOglGeomRef" as the page-out failure and turns paging off
// for the reference: GetGeometry then answers null without asking the page file again.
class KX_API KxOglGeomRef : public KxOglNode {
public:
    // Registers "KxOglCacheNode", "KxOglCacheVertexData", "KxOglCacheDeviceGeomData" and
    // "KxOglGeomRef", in that order, for component "KxOglGeometry"; Unregister undoes it.
    static void RegisterTypes();
    static void UnregisterTypes();
    static int32_t GetClassType() { return s_type; }

    // The page file that geometry read from streams belongs to while a model loads; counted.
    static void SetCurrentPageFile(KxOglGeomPageFile* pageFile);
    static KxOglGeomPageFile* GetCurrentPageFile();

    KxOglGeomRef() = default;
    ~KxOglGeomRef() override;

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglGeomRef); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void WriteLegacy(KxUWriteStream* stream) override;
    void ReadLegacy(KxUReadStream* stream) override;

    // Paged in (waiting) when absent; not counted for the caller.
    KxOglGeometry* GetGeometry(int32_t progressKind);
    // Counted for the caller, who gives it back through ReleaseGeometry.
    KxOglGeometry* AcquireGeometry();
    void ReleaseGeometry(KxOglGeometry* geometry);
    KxOglGeometry* GetGeometryAndTouch(int32_t progressKind);
    // The geometry as it stands, never paged in.
    KxOglGeometry* PeekGeometry() const { return m_geometry; }
    void RenderGeometry(KxOglContext* context);
    void SetGeometry(KxOglGeometry* geometry);
    void SetPageSource(KxOglGeomPageFile* pageFile);
    KxOglGeomPageFile* GetPageFile() const { return m_pageFile; }
    uint32_t GetPageIndex() const { return m_pageIndex; }
    void SetPageIndex(uint32_t index) { m_pageIndex = index; }

    // Mode 0 only takes a resident entry, 1 reads without waiting, 2 waits. 0 when the geometry
    // is present or cannot be had, 1 when it is not resident (yet), 2 when the page file asks to
    // be called again.
    int32_t PageIn(int32_t progressKind, int32_t mode, KxUPageOutProgress* progress);
    void RequestPageIn();
    // Gives up a load asked for by RequestPageIn that has not arrived: the page file drops its
    // pending request. Nothing for resident or unpaged geometry.
    void CancelPageIn();
    int32_t PageOutGeometry();  // 1 when the geometry was released
    bool Drop();                // true when the page table's hold went with it
    // Forgets the page holding an earlier form of the geometry, which has changed: the page
    // table's entry cleared, page index 0. The resident geometry stays.
    void DropPageCopy();
    // Lets go of every cache node: what render devices keep for the reference, made again when
    // it is next drawn.
    void ReleaseCacheList();
    void CopyFrom(KxOglGeomRef* other);
    bool SharesGeometryWith(const KxOglGeomRef* other) const;
    // Replaces the list's node of that type (the new one keeps its successor), or removes it when
    // node is null; a type not in the list gets the node at the front.
    void SetCacheNode(KxOglCacheNode* node, int32_t type);
    KxOglCacheNode* GetCacheList() const { return m_cacheList; }
    KxOglCacheNode* FindCacheNode(int32_t type) const;
    void NotifyCurrentPageFile();
    // The material asset of the geometry, counted; none for the geometry the readers make.
    KxOglLustreAsset* GetLustreAsset() const { return m_asset; }
    void SetLustreAsset(KxOglLustreAsset* asset);
    // Stores node in the page file's table at index, counted, keeping the resident count.
    static void SetPageEntry(KxOglGeomPageFile* pageFile, uint32_t index, KxOglNode* node);

    static int32_t s_type;

private:
    void WriteFields(KxUWriteStream* stream);
    void ReadFields(KxUReadStream* stream);
    // Clears the table's entry when it is geometry held by nobody but the table and this
    // reference; true when it did.
    bool ClearOwnTableEntry(KxOglGeometry* geometry);
    void DisablePaging();

    KxOglGeometry* m_geometry = nullptr;
    KxOglGeomPageFile* m_pageFile = nullptr;
    uint32_t m_pageIndex = 0;

public:
    float box[6] = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};  // minimum xyz, maximum xyz
    double translation[3] = {};
    float weight = 1.0f;                         // multiplied into render priorities
    uint32_t streamSize = 0;                     // bytes of the geometry in its stream
    uint32_t checksum = 0;                       // of the geometry's stream form; 0 until computed
    int32_t flag = 0;                            // set by pieces made with a flag
    KxOglGeomRefPagerHook* pagerHook = nullptr;  // not owned
    KxOaLevelProvider* levelProvider = nullptr;  // the geometry's levels of detail; not owned

private:
    KxOglCacheNode* m_cacheList = nullptr;
    KxOglLustreAsset* m_asset = nullptr;
};
