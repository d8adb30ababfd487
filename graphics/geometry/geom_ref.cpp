// Geometry references, their cache nodes, and paging geometry out to a page file and back.
#include "graphics/geometry/geom_ref.h"

#include "graphics/appearance/material_asset.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/geometry.h"
#include "graphics/graphics_db.h"
#include "runtime/dict.h"
#include "runtime/page_out.h"
#include "storage/object_stream.h"

// The type numbers are 0 until RegisterTypes passes their addresses to the node registry.
int32_t KxOglCacheNode::s_type = 0;
int32_t KxOglCacheVertexData::s_type = 0;
int32_t KxOglCacheDeviceGeomData::s_type = 0;
int32_t KxOglGeomRef::s_type = 0;

namespace {

// Stream versions from which the fields appear.
constexpr int32_t kBoxVersion = 2;
constexpr int32_t kStreamSizeVersion = 5;
// From this version a stream whose database has a page file stores just the page index, and the
// geometry stays in the page file.
constexpr int32_t kPagedVersion = 25;

// Page-in modes.
constexpr int32_t kResidentOnly = 0;
constexpr int32_t kWait = 2;

// Status answers of a page file's read.
constexpr int32_t kNotResident = 1;
// PageIn translates these for its callers: kNotResident becomes 1 and kCallAgain becomes 2.
constexpr int32_t kCallAgain = 3;

// Page modes of a geometry.
constexpr int32_t kReportPagedOut = 0;
// With a mode other than these two, PageOutGeometry goes on to write or drop the geometry.
constexpr int32_t kNeverPageOut = 2;

// Counted through Replace, so the page file stays alive while it is current.
KxOglGeomPageFile* g_currentPageFile = nullptr;

// Table entries are KxOglNode pointers kept as void*, so a geometry is converted to its node base
// before it is compared with one.
KxOglNode* GeometryAsNode(KxOglGeometry* geometry) {
    return geometry;
}

// A table entry as geometry; entries of other kinds (a damaged page file) are none.
KxOglGeometry* AsGeometry(void* entry) {
    KxOglNode* node = static_cast<KxOglNode*>(entry);
    // The type is checked before the downcast, which would be undefined for a node of another
    // kind.
    if (!node || !KxOglNode::IsTypeDerivedFrom(node->GetType(), KxOglGeometry::GetClassType()))
        return nullptr;
    return static_cast<KxOglGeometry*>(node);
}

// Indices are unsigned but GetItem takes a signed number: 0x80000000 would arrive negative, so
// anything above INT32_MAX has no entry.
void* TableEntry(const KxOglGeomPageFile* pageFile, uint32_t index) {
    return index <= uint32_t(INT32_MAX) ? pageFile->GetItem(int32_t(index)) : nullptr;
}

// The new page file is counted before the old one is released, and setting the same one again
// changes nothing.
void Replace(KxOglGeomPageFile** field, KxOglGeomPageFile* pageFile) {
    if (pageFile == *field) return;
    if (pageFile) pageFile->AddReference();
    if (*field) (*field)->Release();
    *field = pageFile;
}

void ReadBoxCorner(KxUReadStream* stream, float* corner) {
    for (int32_t i = 0; i < 3; ++i) corner[i] = stream->ReadFloat();
}

void WriteBoxCorner(KxUWriteStream* stream, const float* corner) {
    for (int32_t i = 0; i < 3; ++i) stream->WriteFloat(corner[i]);
}

// A stream whose graphics database pages geometry keeps it out of the reference's record.
KxOglGeomPageFile* StreamPageFile(const KxUStreamSettings& stream) {
    const KxOglDB* database = KxOglDB::Get(stream);
    return database ? database->GetPageFile() : nullptr;
}

}  // namespace

// Never equal, not even to itself, so a comparison cannot make one cache node stand for another.
bool KxOglCacheNode::IsEqualTo(const KxOglNode*) const {
    return false;
}

// Filter 0 counts everything; another filter counts the arrays only if this type is derived from
// it.
uint64_t KxOglCacheVertexData::GetContentsMemoryUsage(KxUDict*, int32_t filterType, uint32_t) const {
    if (filterType != 0 && !KxOglNode::IsTypeDerivedFrom(s_type, filterType)) return 0;
    uint64_t bytes = 0;
    for (const KxOglArray& array : arrays) bytes += uint64_t(array.GetByteSize());
    return bytes;
}

// Base types come first, because the derived registrations pass KxOglCacheNode::s_type by value
// and need it already assigned. UnregisterTypes goes in reverse.
void KxOglGeomRef::RegisterTypes() {
    KxOglNode::RegisterType(&KxOglCacheNode::s_type, "KxOglCacheNode", KxOglNode::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglCacheNode>, KxOglNode::ReadAdapter);
    KxOglNode::RegisterType(&KxOglCacheVertexData::s_type, "KxOglCacheVertexData", KxOglCacheNode::s_type,
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglCacheVertexData>,
                            KxOglNode::ReadAdapter);
    KxOglNode::RegisterType(&KxOglCacheDeviceGeomData::s_type, "KxOglCacheDeviceGeomData",
                            KxOglCacheNode::s_type, KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglCacheDeviceGeomData>, KxOglNode::ReadAdapter);
    KxOglNode::RegisterType(&s_type, "KxOglGeomRef", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglGeomRef>, KxOglNode::ReadAdapter);
}

void KxOglGeomRef::UnregisterTypes() {
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::UnregisterType(&KxOglCacheDeviceGeomData::s_type);
    KxOglNode::UnregisterType(&KxOglCacheVertexData::s_type);
    KxOglNode::UnregisterType(&KxOglCacheNode::s_type);
}

void KxOglGeomRef::SetCurrentPageFile(KxOglGeomPageFile* pageFile) {
    Replace(&g_currentPageFile, pageFile);
}

KxOglGeomPageFile* KxOglGeomRef::GetCurrentPageFile() {
    return g_currentPageFile;
}

KxOglGeomRef::~KxOglGeomRef() {
    // Must come before the page file is let go, since Drop needs it and the page index to clear
    // the table entry.
    Drop();
    Replace(&m_pageFile, nullptr);
    SetLustreAsset(nullptr);
}

void KxOglGeomRef::SetLustreAsset(KxOglLustreAsset* asset) {
    if (asset == m_asset) return;
    if (asset) asset->AddRef();
    if (m_asset) KxOglNode::Release(m_asset);
    m_asset = asset;
}

bool KxOglGeomRef::IsEqualTo(const KxOglNode*) const {
    return false;
}

// Does not page in: a geometry that is paged out adds nothing.
uint64_t KxOglGeomRef::GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const {
    uint64_t usage = 0;
    if (m_geometry) usage += KxOglNode::AddMemoryUsage(m_geometry, visited, filterType, flags);
    for (const KxOglCacheNode* node = m_cacheList; node; node = node->next) {
        usage += KxOglNode::AddMemoryUsage(node, visited, filterType, flags);
    }
    return usage;
}

// The result carries no count of its own. It is null when there is neither a geometry nor a page
// to load, or when loading failed.
KxOglGeometry* KxOglGeomRef::GetGeometry(int32_t progressKind) {
    if (!m_geometry) PageIn(progressKind, kWait, nullptr);
    return m_geometry;
}

// The extra count makes PageOutGeometry refuse until ReleaseGeometry gives it back.
KxOglGeometry* KxOglGeomRef::AcquireGeometry() {
    KxOglGeometry* geometry = GetGeometry(0);
    if (geometry) geometry->AddRef();
    return geometry;
}

// Undoes AcquireGeometry. If just the table and the caller remain, the count is 2: clearing the
// entry leaves 1 and the release below frees the geometry. Releasing first would hide that case.
void KxOglGeomRef::ReleaseGeometry(KxOglGeometry* geometry) {
    if (!geometry) return;
    // Paged out meanwhile: the table must not keep a geometry that only it would still hold.
    if (!m_geometry) ClearOwnTableEntry(geometry);
    KxOglNode::Release(geometry);
}

KxOglGeometry* KxOglGeomRef::GetGeometryAndTouch(int32_t progressKind) {
    KxOglGeometry* geometry = GetGeometry(progressKind);
    // Tested after loading, because a failed page-in lets go of m_pageFile.
    if (m_pageFile) m_pageFile->Touch(this);
    return geometry;
}

void KxOglGeomRef::RenderGeometry(KxOglContext* context) {
    PageIn(1, kWait, nullptr);
    if (m_geometry) m_geometry->Render(context);
}

// The new geometry is counted before Drop, so it survives even if the old one was its last holder.
// Drop also discards the cache nodes, which belonged to the old geometry. The page index stays as
// it is.
void KxOglGeomRef::SetGeometry(KxOglGeometry* geometry) {
    if (geometry == m_geometry) return;
    if (geometry) geometry->AddRef();
    Drop();
    m_geometry = geometry;
}

void KxOglGeomRef::SetPageSource(KxOglGeomPageFile* pageFile) {
    Replace(&m_pageFile, pageFile);
}

// Returns 0 when there is nothing more to wait for, 1 when the geometry is not resident and 2 when
// the call must be repeated. A failed load also gives 0, so callers check m_geometry.
int32_t KxOglGeomRef::PageIn(int32_t progressKind, int32_t mode, KxUPageOutProgress* progress) {
    if (m_geometry || m_pageIndex == 0 || !m_pageFile) return 0;
    // Another reference may have loaded the page already. Adopting the entry adds one count to the
    // table's own, which is the 2 that PageOutGeometry expects.
    if (KxOglGeometry* resident = AsGeometry(TableEntry(m_pageFile, m_pageIndex))) {
        SetGeometry(resident);
        return 0;
    }
    if (mode == kResidentOnly) return 1;
    int32_t status = 0;
    KxOglNode* node = nullptr;
    if (m_pageIndex <= uint32_t(INT32_MAX)) {
        node = static_cast<KxOglNode*>(m_pageFile->GetOrLoadItem(int32_t(m_pageIndex), mode == kWait ? 0 : 1,
                                                                 &status, progressKind, progress));
    }
    if (status == kNotResident || status == kCallAgain) {
        if (node) KxOglNode::ReleaseIfUnreferenced(node);
        return status == kNotResident ? 1 : 2;
    }
    KxOglGeometry* geometry = AsGeometry(node);
    if (node && !geometry) KxOglNode::ReleaseIfUnreferenced(node);
    if (geometry) {
        // An older form may be replaced on loading. The old node is freed if nobody counts it, and
        // the table and this reference take the new one.
        if (KxOglGeometry* upgraded = geometry->Upgrade(m_pageFile)) {
            KxOglNode::ReleaseIfUnreferenced(geometry);
            geometry = upgraded;
        }
        SetPageEntry(m_pageFile, m_pageIndex, geometry);
        SetGeometry(geometry);
        return 0;
    }
    // Nothing usable came back. Paging is switched off, so later calls return at once instead of
    // trying the same page again.
    KxUPageOut::SetFailureNote(u"KxOglGeomRef");
    DisablePaging();
    return 0;
}

void KxOglGeomRef::RequestPageIn() {
    if (m_geometry || !m_pageFile || m_pageIndex == 0) return;
    if (KxOglGeometry* resident = AsGeometry(TableEntry(m_pageFile, m_pageIndex))) {
        SetGeometry(resident);
        return;
    }
    // Only places a request; the geometry is picked up from the table by a later PageIn or
    // RequestPageIn.
    if (m_pageIndex <= uint32_t(INT32_MAX)) m_pageFile->RequestPageIn(int32_t(m_pageIndex));
}

void KxOglGeomRef::CancelPageIn() {
    if (m_geometry || !m_pageFile || m_pageIndex == 0) return;
    m_pageFile->ClearPendingRequest();
}

// Returns 1 if the geometry left memory or its mode reports it as paged out, otherwise 0. The
// first successful write assigns the page index.
int32_t KxOglGeomRef::PageOutGeometry() {
    if (!m_pageFile || !m_geometry) return 0;
    // Someone besides this reference (and the table, for a paged one) still holds it.
    if (m_geometry->GetRefCount() != (m_pageIndex != 0 ? 2 : 1)) return 0;
    const int32_t pageMode = m_geometry->GetPageMode();
    if (pageMode == kReportPagedOut) return 1;
    if (pageMode == kNeverPageOut) return 0;
    // A page copy exists, so nothing is written again; a geometry changed since then needs
    // DropPageCopy first.
    if (m_pageIndex != 0) return Drop() ? 1 : 0;
    const int32_t written = m_pageFile->WriteNode(GeometryAsNode(m_geometry));
    // Entries are numbered from 1, so 0 or less means failure. The geometry stays in memory and,
    // without a page file, is not tried again.
    if (written <= 0) {
        Replace(&m_pageFile, nullptr);
        return 0;
    }
    m_pageIndex = uint32_t(written);
    // A count of 1 means that the page file kept no hold while writing, so dropping this reference
    // frees the geometry.
    if (m_geometry->GetRefCount() < 2) {
        Drop();
        return 1;
    }
    // The page file keeps the written geometry in memory for now: the table holds it.
    SetPageEntry(m_pageFile, m_pageIndex, m_geometry);
    m_pageFile->OnEntryState(int32_t(m_pageIndex), 1);
    // Drop clears the entry only at a count of 2. While the page file has a count besides the
    // table's, the count is 3, so the entry stays for a later PageIn.
    Drop();
    return 0;
}

void KxOglGeomRef::ReleaseCacheList() {
    while (KxOglCacheNode* node = m_cacheList) {
        // Unlinks each node before releasing it, so the list never leads to a freed node.
        m_cacheList = node->next;
        node->next = nullptr;
        KxOglNode::Release(node);
    }
}

// Returns true only if the table entry was cleared too, so that no counted holder remains. The
// page index is kept, which lets PageIn bring the geometry back.
bool KxOglGeomRef::Drop() {
    ReleaseCacheList();
    if (!m_geometry) return false;
    KxOglGeometry* geometry = m_geometry;
    m_geometry = nullptr;
    const bool cleared = ClearOwnTableEntry(geometry);
    KxOglNode::Release(geometry);
    return cleared;
}

// Gives up the stored copy but not a loaded geometry, which keeps this reference's count. With the
// index at 0 the next page-out writes afresh; a geometry not loaded by then can no longer be
// reached.
void KxOglGeomRef::DropPageCopy() {
    if (m_pageFile && m_pageIndex != 0) SetPageEntry(m_pageFile, m_pageIndex, nullptr);
    m_pageIndex = 0;
}

bool KxOglGeomRef::ClearOwnTableEntry(KxOglGeometry* geometry) {
    // Exactly 2 means the table and the caller. With a third holder the entry must stay, so that
    // other references still find the shared geometry.
    if (!m_pageFile || m_pageIndex == 0 || geometry->GetRefCount() != 2) return false;
    if (TableEntry(m_pageFile, m_pageIndex) != GeometryAsNode(geometry)) return false;
    --m_pageFile->residentCount;
    // Takes the count from 2 to 1, so the geometry lives until the caller's own release.
    KxOglNode::Release(geometry);
    m_pageFile->SetItem(int32_t(m_pageIndex), nullptr);
    return true;
}

// Leaves a loaded geometry in place; from then on it can be neither paged out nor reloaded.
void KxOglGeomRef::DisablePaging() {
    m_pageIndex = 0;
    Replace(&m_pageFile, nullptr);
}

void KxOglGeomRef::CopyFrom(KxOglGeomRef* other) {
    KxOglGeometry* geometry = other->GetGeometry(0);
    // Done before the page fields change, because dropping the old geometry needs the page file
    // and index that name its entry.
    if (geometry != m_geometry) SetGeometry(geometry);
    if (other->m_pageFile && other->m_pageIndex == 0) {
        other->PageOutGeometry();
        if (!other->m_geometry && other->m_pageFile && other->m_pageIndex != 0)
            other->PageIn(0, kResidentOnly, nullptr);
    }
    Replace(&m_pageFile, other->m_pageFile);
    m_pageIndex = other->m_pageIndex;
    SetLustreAsset(other->m_asset);
}

// The page comparison also works while both are paged out. Index 0 means no page, so two unwritten
// references do not match by it.
bool KxOglGeomRef::SharesGeometryWith(const KxOglGeomRef* other) const {
    if (m_geometry && m_geometry == other->m_geometry) return true;
    return m_pageIndex != 0 && m_pageFile && m_pageIndex == other->m_pageIndex &&
           m_pageFile == other->m_pageFile;
}

// Keeps at most one node for a type: a new type goes to the front, a known one is replaced in
// place, and null removes it. Walking by link rather than by node lets the head be replaced like
// any other.
void KxOglGeomRef::SetCacheNode(KxOglCacheNode* node, int32_t type) {
    KxOglCacheNode** link = &m_cacheList;
    while (*link && (*link)->GetType() != type) link = &(*link)->next;
    KxOglCacheNode* found = *link;
    if (!found) {
        if (!node) return;
        node->AddRef();
        node->next = m_cacheList;
        m_cacheList = node;
        return;
    }
    // Without this return, clearing found->next below would cut off the rest of the list.
    if (node == found) return;
    if (node) {
        node->AddRef();
        node->next = found->next;
        *link = node;
    } else {
        *link = found->next;
    }
    found->next = nullptr;
    KxOglNode::Release(found);
}

// Matches the exact type, not derived ones, and adds no count to the result.
KxOglCacheNode* KxOglGeomRef::FindCacheNode(int32_t type) const {
    KxOglCacheNode* node = m_cacheList;
    while (node && node->GetType() != type) node = node->next;
    return node;
}

void KxOglGeomRef::NotifyCurrentPageFile() {
    if (g_currentPageFile) g_currentPageFile->OnReferenceRead(this);
}

// Keeps residentCount equal to the number of filled entries: null to a node adds 1, a node to null
// takes 1, and one node for another leaves it unchanged.
void KxOglGeomRef::SetPageEntry(KxOglGeomPageFile* pageFile, uint32_t index, KxOglNode* node) {
    if (index == 0 || index > uint32_t(INT32_MAX)) return;
    void* previous = pageFile->GetItem(int32_t(index));
    if (previous == node) return;
    if (node) node->AddRef();
    if (previous) {
        KxOglNode::Release(static_cast<KxOglNode*>(previous));
        --pageFile->residentCount;
    }
    pageFile->SetItem(int32_t(index), node);
    if (node) ++pageFile->residentCount;
}

// ReadFields must mirror this order. Version 1 has the page index alone, versions 2 to 4 add the
// box, translation and weight before it, and 5 adds the stream size.
void KxOglGeomRef::WriteFields(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    if (version >= kBoxVersion) {
        WriteBoxCorner(stream, box);
        WriteBoxCorner(stream, box + 3);
        stream->WriteRealArray(translation, 3);
        stream->WriteFloat(weight);
    }
    if (version >= kStreamSizeVersion) stream->WriteUInt32(streamSize);
    stream->WriteUInt32(m_pageIndex);
}

// Fields that an older version lacks keep their present values.
void KxOglGeomRef::ReadFields(KxUReadStream* stream) {
    const int32_t version = stream->schemaVersion;
    if (version >= kBoxVersion) {
        ReadBoxCorner(stream, box);
        ReadBoxCorner(stream, box + 3);
        stream->ReadRealArray(translation, 3);
        weight = stream->ReadFloat();
    }
    if (version >= kStreamSizeVersion) streamSize = stream->ReadUInt32();
    m_pageIndex = stream->ReadUInt32();
}

void KxOglGeomRef::Write(KxUWriteStream* stream) {
    if (stream->schemaVersion < kPagedVersion || !StreamPageFile(*stream)) {
        // The geometry goes into the record itself, so it must be in memory first.
        PageIn(0, kWait, nullptr);
        KxOglNode::WriteTyped(stream, m_geometry);
    }
    WriteFields(stream);
}

void KxOglGeomRef::Read(KxUReadStream* stream) {
    // Comes before the page file is replaced, so that the old table entry can still be cleared.
    Drop();
    Replace(&m_pageFile, nullptr);
    bool geometryRead = false;
    KxOglGeomPageFile* streamPageFile = StreamPageFile(*stream);
    if (stream->schemaVersion >= kPagedVersion && streamPageFile) {
        Replace(&m_pageFile, streamPageFile);
    } else {
        KxOglNode* node = KxOglNode::ReadTyped(stream, KxOglGeometry::GetClassType());
        if (node) {
            SetGeometry(static_cast<KxOglGeometry*>(node));
            geometryRead = true;
        } else {
            stream->SetError(16);
        }
    }
    ReadFields(stream);
    // With 10 entries, indices 1 to 10 pass, while 0 and 11 are errors. The comparison is in 64
    // bits, so an index above INT32_MAX is not taken for a negative number.
    if (m_pageFile && (m_pageIndex == 0 || int64_t(m_pageIndex) > m_pageFile->GetEntryCount())) {
        stream->SetError(16);
        // Never ask the page file for an entry it does not have.
        DisablePaging();
    }
    // Comes after the fields, so the page file sees the box and sizes that were read.
    if (geometryRead) NotifyCurrentPageFile();
}

// Here the fields come first and the geometry follows without a type, unlike in Write.
void KxOglGeomRef::WriteLegacy(KxUWriteStream* stream) {
    WriteFields(stream);
    PageIn(0, kWait, nullptr);
    if (m_geometry) m_geometry->Write(stream);
}

void KxOglGeomRef::ReadLegacy(KxUReadStream* stream) {
    ReadFields(stream);
    // With no type in the stream, nothing can be created: the caller must already have set a
    // geometry of the right type, which is filled in place.
    if (m_geometry) m_geometry->Read(stream);
    NotifyCurrentPageFile();
}
