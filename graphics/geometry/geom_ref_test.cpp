/*
 * Drives scene geometry references through paging out and in, sharing, stream reading and writing,
 * and cache list changes, and checks the hold counts left behind. Recording page files and a
 * recording provider note the calls made to them, so a test sees whether geometry was written,
 * read, touched or freed without a real page file. The fixture keeps one count on the references
 * and page files it hands out and gives these back in TearDown. The stream tests pass records
 * through a memory buffer at chosen schema versions, and the failure note and the current page
 * file are static state that the fixture resets around a test.
 */
#include "graphics/geometry/geom_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/appearance/material_asset.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/paging_testing.h"
#include "graphics/graphics_db.h"
#include "graphics/graphics_testing.h"
#include "math/matrix.h"
#include "runtime/page_out.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace geom_ref_test {

namespace {

using graphics_test::MakeBoxGeometry;
using graphics_test::RecordingFactory;
using graphics_test::RecordingPageFile;
using graphics_test::RecordingProvider;

// Minimum corner first, then maximum, as in the reference's own box. It differs from the default
// 1,1,1,0,0,0 in all six elements, so a box that was never read back cannot pass for one that was.
const float kBox[6] = {0, 0, 0, 1, 2, 3};

// External geometry that answers a fixed page mode.
class PageModeGeometry : public KxOglExternalGeometry {
public:
    explicit PageModeGeometry(int32_t mode) : m_mode(mode) {}
    int32_t GetPageMode() override { return m_mode; }

private:
    int32_t m_mode;
};

class GeomRef : public ::testing::Test {
protected:
    void SetUp() override {
        KxUPageOut::Init();
        // The note is static and would carry over from an earlier test; several tests expect it to
        // be empty unless a page-in failed.
        KxUPageOut::ClearFailureNote();
    }
    void TearDown() override {
        // The references go first, while the test's own counts still keep their page files alive.
        // The current page file is a counted static, so it has to be cleared as well or it would
        // hold its page file beyond the test.
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        for (RecordingPageFile* pageFile : m_pageFiles) pageFile->Release();
        KxOglGeomRef::SetCurrentPageFile(nullptr);
        KxUPageOut::Term();
    }

    // Counted by the test until its end.
    KxOglGeomRef* NewReference(KxOglGeometry* geometry = nullptr, KxOglGeomPageFile* pageFile = nullptr) {
        auto* reference = new KxOglGeomRef;
        reference->AddRef();
        // The test takes no count on the geometry, so for a fresh one the reference's hold is the
        // only one (count 1). Passing the same geometry to two calls is how a test makes it
        // shared. Null is fine for both arguments and gives an empty, unpaged reference.
        reference->SetGeometry(geometry);
        reference->SetPageSource(pageFile);
        m_references.push_back(reference);
        return reference;
    }
    RecordingPageFile* NewPageFile(RecordingPageFile::Mode mode = RecordingPageFile::Mode::kStream) {
        auto* pageFile = new RecordingPageFile(mode);
        // The test's own count. A reference using the page file adds another, so one reference
        // makes it 2, and the test may go on reading the recorded calls after the reference has
        // let go.
        pageFile->AddReference();
        m_pageFiles.push_back(pageFile);
        return pageFile;
    }
    // External geometry of the box that reports its destruction to the provider.
    KxOglExternalGeometry* NewTrackedGeometry() {
        KxOglExternalGeometry* geometry = MakeBoxGeometry(kBox);
        geometry->SetProvider(&m_provider);
        return geometry;
    }
    // Compares addresses only and never looks into the geometry, which may already be freed. A
    // freed address can be used again, so tests that go on to check a later geometry clear the
    // detached list first.
    bool Destroyed(const KxOglGeometry* geometry) const {
        for (const KxOglExternalGeometry* detached : m_provider.detached) {
            if (detached == geometry) return true;
        }
        return false;
    }

    // Declared first, so it is set up before the other members and destroyed after them.
    graphics_test::EngineScope m_engine;
    RecordingProvider m_provider;
    std::vector<KxOglGeomRef*> m_references;
    std::vector<RecordingPageFile*> m_pageFiles;
};

TEST_F(GeomRef, StartsEmptyWithTheDefaultsOfItsFields) {
    KxOglGeomRef* reference = NewReference();
    EXPECT_EQ(reference->PeekGeometry(), nullptr);
    EXPECT_EQ(reference->GetPageFile(), nullptr);
    EXPECT_EQ(reference->GetPageIndex(), 0u);
    // Minimum 1 above maximum 0 on the three axes: a box that contains nothing.
    const float empty[6] = {1, 1, 1, 0, 0, 0};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(reference->box[i], empty[i]);
    EXPECT_EQ(reference->translation[0], 0.0);
    EXPECT_EQ(reference->weight, 1.0f);
    EXPECT_EQ(reference->streamSize, 0u);
    EXPECT_EQ(reference->GetCacheList(), nullptr);
    // Two references without geometry are not equal, although their fields match. Asking such a
    // reference for its geometry gives null, as there is neither geometry nor a page file to read
    // from.
    EXPECT_FALSE(reference->IsEqualTo(NewReference()));
    EXPECT_EQ(reference->GetGeometry(0), nullptr);
    EXPECT_STREQ(KxOglNode::GetTypeName(KxOglGeomRef::GetClassType()), "KxOglGeomRef");
    EXPECT_EQ(KxOglNode::GetParentType(KxOglCacheVertexData::GetClassType()), KxOglCacheNode::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(KxOglCacheDeviceGeomData::GetClassType()),
              KxOglCacheNode::GetClassType());
}

TEST_F(GeomRef, PagesOutAResidentUnpagedGeometryAndReadsItBackUpgraded) {
    RecordingFactory factory("box", &m_provider);
    RecordingPageFile* pageFile = NewPageFile();
    KxOglExternalGeometry* geometry = NewTrackedGeometry();
    KxOglGeomRef* reference = NewReference(geometry, pageFile);
    // Count 1 means that no page table holds the geometry yet. The page-out below therefore has to
    // write it first, which gives the reference page index 1, before letting it go.
    EXPECT_EQ(geometry->GetRefCount(), 1);

    EXPECT_EQ(reference->PageOutGeometry(), 1);
    EXPECT_EQ(pageFile->writes, 1);
    EXPECT_EQ(reference->GetPageIndex(), 1u);
    EXPECT_EQ(reference->PeekGeometry(), nullptr);
    EXPECT_TRUE(Destroyed(geometry));
    EXPECT_EQ(pageFile->residentCount, 0);

    KxOglExternalGeometry* replacement = MakeBoxGeometry(kBox, "replacement");
    // During the page-in the provider answers the upgrade with this node, so the reference ends up
    // with the replacement and not with the node read from the page. The detached list is cleared
    // so that it shows only what the page-in frees.
    m_provider.upgradeResult = replacement;
    m_provider.detached.clear();
    KxOglGeometry* back = reference->GetGeometry(0);
    EXPECT_EQ(back, replacement);
    EXPECT_EQ(pageFile->readFlags, std::vector<int32_t>{0});  // waited
    ASSERT_EQ(m_provider.upgradeContexts.size(), 1u);
    EXPECT_EQ(m_provider.upgradeContexts[0], static_cast<KxOglUpgradeContext*>(pageFile));
    // The node read was attached to its provider on reading and freed for its replacement.
    ASSERT_EQ(m_provider.attached.size(), 2u);
    ASSERT_EQ(m_provider.detached.size(), 1u);
    // The first attached entry is the geometry the test made, the second the node read from the
    // page.
    EXPECT_EQ(m_provider.detached[0], m_provider.attached[1]);
    // Resident again: held by the reference and the page table.
    EXPECT_EQ(pageFile->GetItem(1), static_cast<KxOglNode*>(replacement));
    EXPECT_EQ(replacement->GetRefCount(), 2);
    EXPECT_EQ(pageFile->residentCount, 1);

    // Paged again, the table lets go of it and tells the page file.
    EXPECT_EQ(reference->PageOutGeometry(), 1);
    // Still one write: the page index was kept, so the page already holds the geometry. The count
    // of 2 is the reference plus the table, so nobody else needs it and the table's entry can be
    // cleared.
    EXPECT_EQ(pageFile->writes, 1);
    EXPECT_EQ(pageFile->GetItem(1), nullptr);
    EXPECT_EQ(pageFile->residentCount, 0);
    // A pair is the page index and the change in residence, here -1 for the entry that left the
    // table. The page-in before it added no pair.
    EXPECT_EQ(pageFile->entryStates, (std::vector<std::pair<int32_t, int32_t>>{{1, -1}}));
    EXPECT_EQ(KxUPageOut::GetFailureNote(), std::u16string());
}

TEST_F(GeomRef, LeavesGeometryResidentWhenItMayNotOrNeedNotBePagedOut) {
    struct Case {
        const char* name;
        int32_t pageMode;
        bool shared;
        int32_t result;
    };
    // A result of 1 does not prove that the geometry is gone: page mode 0 answers 1 and yet the
    // geometry stays on the reference with nothing written. Page mode 2 and a second holder answer
    // 0.
    const Case cases[] = {
        {"shared by two references", 1, true, 0},
        {"page mode 2 never pages out", 2, false, 0},
        {"page mode 0 reports success", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPageFile* pageFile = NewPageFile();
        auto* geometry = new PageModeGeometry(c.pageMode);
        KxOglGeomRef* reference = NewReference(geometry, pageFile);
        // The second reference raises the count to 2 while the page index is still 0. No table
        // hold accounts for the extra count here, so the geometry is in use elsewhere and must
        // stay.
        if (c.shared) NewReference(geometry, pageFile);
        EXPECT_EQ(reference->PageOutGeometry(), c.result);
        EXPECT_EQ(pageFile->writes, 0);
        EXPECT_EQ(reference->PeekGeometry(), geometry);
        EXPECT_EQ(reference->GetPageIndex(), 0u);
    }
}

TEST_F(GeomRef, APageFileThatCannotWriteIsLetGo) {
    RecordingPageFile* pageFile = NewPageFile(RecordingPageFile::Mode::kFailWrite);
    KxOglExternalGeometry* geometry = NewTrackedGeometry();
    KxOglGeomRef* reference = NewReference(geometry, pageFile);
    EXPECT_EQ(pageFile->GetReferenceCount(), 2);
    // With no page written there would be nothing to read the geometry back from, so the reference
    // keeps it and gives up the page file instead, whose count falls from 2 to 1.
    EXPECT_EQ(reference->PageOutGeometry(), 0);
    EXPECT_EQ(pageFile->writes, 1);
    EXPECT_EQ(reference->GetPageFile(), nullptr);
    EXPECT_EQ(pageFile->GetReferenceCount(), 1);
    EXPECT_EQ(reference->PeekGeometry(), geometry);
    EXPECT_EQ(reference->PageOutGeometry(), 0);  // no page file: nothing more is tried
    EXPECT_EQ(pageFile->writes, 1);
}

TEST_F(GeomRef, AFailedPageInIsNotedAndNeverTriedAgain) {
    RecordingPageFile* pageFile = NewPageFile(RecordingPageFile::Mode::kFailRead);
    KxOglGeomRef* reference = NewReference(NewTrackedGeometry(), pageFile);
    // Only reading fails in this mode, so the page-out succeeds and leaves a reference that
    // depends on its page.
    ASSERT_EQ(reference->PageOutGeometry(), 1);
    EXPECT_EQ(reference->GetGeometry(0), nullptr);
    EXPECT_EQ(KxUPageOut::GetFailureNote(), std::u16string(u"KxOglGeomRef"));
    // Index 0 and a null page file are what turn paging off. The two later calls find nothing to
    // ask, so one read is recorded for three requests, and the touching call touches nothing
    // because it has no geometry to report.
    EXPECT_EQ(reference->GetPageIndex(), 0u);
    EXPECT_EQ(reference->GetPageFile(), nullptr);
    EXPECT_EQ(reference->GetGeometry(0), nullptr);
    EXPECT_EQ(reference->GetGeometryAndTouch(0), nullptr);
    EXPECT_EQ(pageFile->readFlags.size(), 1u);
    EXPECT_TRUE(pageFile->touched.empty());
}

TEST_F(GeomRef, APageFileThatKeepsTheWrittenNodeHoldsItInItsTable) {
    RecordingPageFile* pageFile = NewPageFile(RecordingPageFile::Mode::kKeepWritten);
    KxOglExternalGeometry* geometry = NewTrackedGeometry();
    KxOglGeomRef* reference = NewReference(geometry, pageFile);
    // The 0 does not mean that the reference kept the geometry: its pointer is null and its index
    // 1. The geometry moved into the page table and is still in memory, which the pair 1, 1 and
    // the resident count of 1 record.
    EXPECT_EQ(reference->PageOutGeometry(), 0);
    EXPECT_EQ(reference->GetPageIndex(), 1u);
    EXPECT_EQ(reference->PeekGeometry(), nullptr);
    EXPECT_EQ(pageFile->entryStates, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_EQ(pageFile->GetItem(1), static_cast<KxOglNode*>(geometry));
    EXPECT_EQ(pageFile->residentCount, 1);
    EXPECT_EQ(geometry->GetRefCount(), 2);  // the table and the page file's own hold
    EXPECT_FALSE(Destroyed(geometry));

    // Coming back takes the table's node without a read.
    EXPECT_EQ(reference->GetGeometryAndTouch(0), geometry);
    EXPECT_TRUE(pageFile->readFlags.empty());
    EXPECT_EQ(pageFile->touched, std::vector<KxOglGeomRef*>{reference});
}

TEST_F(GeomRef, PageInModesAndTheStatusOfThePageFile) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t status;
        int32_t result;
        std::vector<int32_t> readFlags;
        bool resident;
    };
    // The read flag is 1 for a read that does not wait and 0 for one that does; mode 0 reads
    // nothing and so records no flag. Status 1 from the page file comes back as result 1, status 3
    // as result 2.
    const Case cases[] = {
        {"mode 0 takes only resident entries", 0, 0, 1, {}, false},
        {"mode 1 does not wait", 1, 0, 0, {1}, true},
        {"mode 2 waits", 2, 0, 0, {0}, true},
        {"not resident yet", 1, 1, 1, {1}, false},
        {"call again", 2, 3, 2, {0}, false},
    };
    RecordingFactory factory("box", &m_provider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPageFile* pageFile = NewPageFile();
        KxOglGeomRef* reference = NewReference(NewTrackedGeometry(), pageFile);
        ASSERT_EQ(reference->PageOutGeometry(), 1);
        pageFile->answerStatus = c.status;
        EXPECT_EQ(reference->PageIn(0, c.mode, nullptr), c.result);
        EXPECT_EQ(pageFile->readFlags, c.readFlags);
        EXPECT_EQ(reference->PeekGeometry() != nullptr, c.resident);
        // The index survives the unfinished cases too. A page that is not there yet is no failure,
        // so paging stays on, no note is made and a later call can still succeed.
        EXPECT_EQ(reference->GetPageIndex(), 1u);
        EXPECT_EQ(KxUPageOut::GetFailureNote(), std::u16string());
    }
}

TEST_F(GeomRef, RequestsAPageInOnlyForAnEntryNotInMemory) {
    RecordingPageFile* pageFile = NewPageFile();
    KxOglGeomRef* reference = NewReference(NewTrackedGeometry(), pageFile);
    reference->RequestPageIn();  // resident: nothing to ask
    EXPECT_TRUE(pageFile->requests.empty());
    ASSERT_EQ(reference->PageOutGeometry(), 1);
    reference->RequestPageIn();
    // The request names the page index and returns at once; no read is made on the reference's
    // behalf.
    EXPECT_EQ(pageFile->requests, std::vector<int32_t>{1});
    EXPECT_TRUE(pageFile->readFlags.empty());
}

TEST_F(GeomRef, CancelsAPendingPageInOnlyForAnEntryNotInMemory) {
    RecordingPageFile* pageFile = NewPageFile();
    KxOglGeomRef* reference = NewReference(NewTrackedGeometry(), pageFile);
    reference->CancelPageIn();  // resident: nothing pending
    EXPECT_EQ(pageFile->pendingCleared, 0);
    ASSERT_EQ(reference->PageOutGeometry(), 1);
    reference->RequestPageIn();
    reference->CancelPageIn();
    // The count of 1 comes from the second cancel alone, since the first, made while the geometry
    // was resident, did not reach the page file. Cancelling leaves the reference paged out.
    EXPECT_EQ(pageFile->pendingCleared, 1);
    EXPECT_EQ(reference->PeekGeometry(), nullptr);
}

TEST_F(GeomRef, AcquiredGeometryIsGivenBackWithoutLeavingItToTheTable) {
    RecordingFactory factory("box", &m_provider);
    RecordingPageFile* pageFile = NewPageFile();
    KxOglGeomRef* reference = NewReference(NewTrackedGeometry(), pageFile);
    ASSERT_EQ(reference->PageOutGeometry(), 1);
    KxOglGeometry* acquired = reference->AcquireGeometry();
    ASSERT_NE(acquired, nullptr);
    // Three holds: the reference, the page table and the caller.
    EXPECT_EQ(acquired->GetRefCount(), 3);
    // The reference drops its hold while the caller still has the geometry.
    EXPECT_FALSE(reference->Drop());
    EXPECT_EQ(pageFile->GetItem(1), static_cast<KxOglNode*>(acquired));
    m_provider.detached.clear();
    // The caller is the last holder besides the table, so giving the geometry back also clears the
    // table's entry. Otherwise the table alone would keep it in memory. A null geometry, as in the
    // last call of this test, is accepted and does nothing.
    reference->ReleaseGeometry(acquired);
    EXPECT_EQ(pageFile->GetItem(1), nullptr);
    EXPECT_EQ(pageFile->residentCount, 0);
    EXPECT_TRUE(Destroyed(acquired));
    reference->ReleaseGeometry(nullptr);
}

TEST_F(GeomRef, CopiedReferencesShareTheirGeometryAlsoWhilePagedOut) {
    RecordingFactory factory("box", &m_provider);
    RecordingPageFile* pageFile = NewPageFile();
    KxOglGeomRef* source = NewReference(NewTrackedGeometry(), pageFile);
    ASSERT_EQ(source->PageOutGeometry(), 1);
    // The copy starts with a geometry of its own and no page file, so copying has to replace both.
    KxOglGeomRef* copy = NewReference(NewTrackedGeometry());
    copy->CopyFrom(source);
    EXPECT_EQ(copy->PeekGeometry(), source->PeekGeometry());
    EXPECT_EQ(copy->GetPageFile(), pageFile);
    EXPECT_EQ(copy->GetPageIndex(), 1u);
    EXPECT_TRUE(copy->SharesGeometryWith(source));
    copy->Drop();
    // Both references and the table held the geometry, a count of 3. The copy's drop brings it to
    // 2, so it is the source's drop that finds no other holder, takes the table's hold along and
    // returns true.
    EXPECT_TRUE(source->Drop());
    EXPECT_EQ(source->PeekGeometry(), nullptr);
    EXPECT_EQ(copy->PeekGeometry(), nullptr);
    // Both pointers are null now, so sharing is decided by the page file and index. Null pointers
    // alone are not enough: a fresh reference has one too and is not taken as sharing.
    EXPECT_TRUE(copy->SharesGeometryWith(source));
    EXPECT_TRUE(source->SharesGeometryWith(copy));
    EXPECT_FALSE(copy->SharesGeometryWith(NewReference()));

    // An unpaged source that the copy holds as well stays resident: both hold one geometry.
    RecordingPageFile* keeping = NewPageFile(RecordingPageFile::Mode::kKeepWritten);
    KxOglGeomRef* unpaged = NewReference(NewTrackedGeometry(), keeping);
    KxOglGeomRef* other = NewReference();
    other->CopyFrom(unpaged);
    EXPECT_TRUE(other->SharesGeometryWith(unpaged));
    EXPECT_EQ(other->GetPageFile(), keeping);
    EXPECT_EQ(keeping->writes, 0);
}

TEST_F(GeomRef, HoldsItsMaterialAssetCountedAndCopiesItAlong) {
    KxOglGeomRef* reference = NewReference();
    EXPECT_EQ(reference->GetLustreAsset(), nullptr);
    auto* asset = new KxOglLustreAsset(u"library", u"definition");
    // The test's own hold keeps the asset alive after both references let go: 2 with the first
    // reference, 3 with the copy, and 1 again at the end.
    asset->AddRef();
    reference->SetLustreAsset(asset);
    EXPECT_EQ(reference->GetLustreAsset(), asset);
    EXPECT_EQ(asset->GetRefCount(), 2);
    KxOglGeomRef* copy = NewReference();
    copy->CopyFrom(reference);
    EXPECT_EQ(copy->GetLustreAsset(), asset);
    EXPECT_EQ(asset->GetRefCount(), 3);
    // Filled with 7 so that the check below can tell that a refused request leaves the output as
    // it was.
    KxLMatrix3f transform = {{7, 7, 7, 7, 7, 7, 7, 7, 7}};
    EXPECT_FALSE(asset->GetSheetTransform(0, &transform)) << "an asset of the readers gives no transform";
    EXPECT_EQ(transform.m[0], 7);
    reference->SetLustreAsset(nullptr);
    copy->SetLustreAsset(nullptr);
    EXPECT_EQ(asset->GetRefCount(), 1);
    KxOglNode::Release(asset);
}

TEST_F(GeomRef, ReplacesAndRemovesCacheNodesByType) {
    KxOglGeomRef* reference = NewReference();
    auto* vertexData = new KxOglCacheVertexData;
    reference->SetCacheNode(nullptr, KxOglCacheVertexData::GetClassType());  // absent: nothing
    EXPECT_EQ(reference->GetCacheList(), nullptr);
    reference->SetCacheNode(vertexData, KxOglCacheVertexData::GetClassType());
    auto* deviceData = new KxOglCacheDeviceGeomData;
    reference->SetCacheNode(deviceData, KxOglCacheDeviceGeomData::GetClassType());
    EXPECT_EQ(reference->GetCacheList(), deviceData);
    EXPECT_EQ(deviceData->next, vertexData);
    // Only the list counts a node; the next link of the node in front adds nothing.
    EXPECT_EQ(vertexData->GetRefCount(), 1);

    // A replacement takes the place of its predecessor and keeps the successor.
    auto* newDeviceData = new KxOglCacheDeviceGeomData;
    reference->SetCacheNode(newDeviceData, KxOglCacheDeviceGeomData::GetClassType());
    EXPECT_EQ(reference->GetCacheList(), newDeviceData);
    EXPECT_EQ(newDeviceData->next, vertexData);
    // Nodes are matched by their exact type. Both nodes in the list derive from this type, yet
    // neither is found, so nothing is removed.
    reference->SetCacheNode(nullptr, KxOglCacheNode::GetClassType());  // not in the list
    EXPECT_EQ(reference->GetCacheList(), newDeviceData);

    // Ten elements of three 4-byte floats make the 120 bytes in the sum below. With a type as
    // filter, only the node of that type is counted.
    vertexData->arrays[3].Resize(KxOglElement::kFloat3, 10);
    EXPECT_EQ(KxOglNode::GetMemoryUsage(reference, 0, 0),
              sizeof(KxOglGeomRef) + sizeof(KxOglCacheDeviceGeomData) + sizeof(KxOglCacheVertexData) + 120);
    EXPECT_EQ(KxOglNode::GetMemoryUsage(reference, KxOglCacheDeviceGeomData::GetClassType(), 0),
              sizeof(KxOglCacheDeviceGeomData));

    reference->SetCacheNode(nullptr, KxOglCacheVertexData::GetClassType());
    EXPECT_EQ(newDeviceData->next, nullptr);
    EXPECT_EQ(reference->FindCacheNode(KxOglCacheVertexData::GetClassType()), nullptr);
    EXPECT_EQ(reference->FindCacheNode(KxOglCacheDeviceGeomData::GetClassType()), newDeviceData);
    // Dropping releases the whole list.
    reference->Drop();
    EXPECT_EQ(reference->GetCacheList(), nullptr);
}

TEST_F(GeomRef, CountsTheGeometryAndTheCacheNodesOncePerVisit) {
    KxOglExternalGeometry* geometry = MakeBoxGeometry(kBox);
    KxOglGeomRef* first = NewReference(geometry);
    KxOglGeomRef* second = NewReference(geometry);
    KxUDict visited;
    const uint64_t one = KxOglNode::AddMemoryUsage(first, &visited, 0, 0);
    EXPECT_EQ(one, sizeof(KxOglGeomRef) + sizeof(KxOglExternalGeometry));
    // The visited dictionary already has the geometry from the first reference, so the second adds
    // only its own size. Without it, shared geometry would be counted twice.
    EXPECT_EQ(KxOglNode::AddMemoryUsage(second, &visited, 0, 0), sizeof(KxOglGeomRef));
    // Unlike the search in the cache list, this filter takes derived types: asking for the base
    // geometry type counts the external geometry and leaves the reference out.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(first, KxOglGeometry::GetClassType(), 0),
              sizeof(KxOglExternalGeometry));
}

// Writes reference as a node of a scene stream at version, with database attached.
void WriteReference(KxUStreamBuffer& sink, int32_t version, KxOglDB* database, KxOglGeomRef* reference,
                    int32_t* error) {
    KxUWriteStream writer(&sink);
    KxUString8 tag;
    // The scene format names no versions below 3; the records still follow the stream's version.
    graphics_test::BeginWrite(writer, 449, database, &tag);
    writer.schemaVersion = version;
    KxOglNode::WriteTyped(&writer, reference);
    // A marker right behind the record. A reader that takes too few or too many bytes for the
    // version misses it, even if the fields it read look right.
    writer.WriteInt32Value(0x7E57);
    *error = writer.error;
    writer.End();
}

// The reference read back, counted for the caller, or null; *error the stream's status.
KxOglGeomRef* ReadReference(KxUStreamBuffer& sink, int32_t version, KxOglDB* database, int32_t* error) {
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, database);
    // Has to be the version the writer used: the stream itself was begun as 449, which says
    // nothing about the form of the record.
    reader.schemaVersion = version;
    KxOglNode* node = KxOglNode::ReadTyped(&reader, KxOglGeomRef::GetClassType());
    if (node) node->AddRef();
    // After an error the position in the stream means nothing, so the marker is checked only when
    // the record was read to its end.
    if (!reader.error) {
        EXPECT_EQ(reader.ReadInt32(), 0x7E57);
    }
    *error = reader.error;
    reader.End(false);
    return static_cast<KxOglGeomRef*>(node);
}

TEST_F(GeomRef, StreamFormsByVersionWithAndWithoutPaging) {
    struct Case {
        int32_t version;
        bool paging;
        bool inlineGeometry;
        bool box;
        bool size;
    };
    // Version 1 has neither box nor stream size, 4 has the box, translation and weight, and 5 has
    // the stream size as well. The geometry stays inline up to 24 even with paging; at 25 with
    // paging only the page index stands for it. Without paging 25 is inline too.
    const Case cases[] = {
        {1, false, true, false, false}, {4, false, true, true, false}, {5, false, true, true, true},
        {25, false, true, true, true},  {1, true, true, false, false}, {4, true, true, true, false},
        {5, true, true, true, true},    {24, true, true, true, true},  {25, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.paging ? " paging" : ""));
        RecordingPageFile* pageFile = NewPageFile();
        pageFile->declaredCount = 3;
        // A different page file from the database's, so the checks can tell which of the two was
        // told about the reference.
        RecordingPageFile* current = NewPageFile();
        KxOglGeomRef::SetCurrentPageFile(current);
        KxOglDB database;
        // Paging is on exactly when the database has a page file. Index 2, used below, is valid
        // because the page file declares 3 pages.
        if (c.paging) database.SetPageFile(pageFile);

        KxOglExternalGeometry* geometry = MakeBoxGeometry(kBox);
        geometry->SetLabel(u"part");
        KxOglGeomRef* written = NewReference(geometry);
        for (int32_t i = 0; i < 6; ++i) written->box[i] = kBox[i];
        written->translation[0] = 1e7;
        written->translation[2] = -2.5;
        written->weight = 0.5f;
        written->streamSize = 77;
        written->SetPageIndex(2);
        KxUStreamBuffer sink;
        int32_t error = -1;
        WriteReference(sink, c.version, &database, written, &error);
        ASSERT_EQ(error, 0);

        KxOglGeomRef* read = ReadReference(sink, c.version, &database, &error);
        ASSERT_NE(read, nullptr);
        m_references.push_back(read);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read->GetPageIndex(), 2u);
        if (c.inlineGeometry) {
            ASSERT_NE(read->PeekGeometry(), nullptr);
            EXPECT_TRUE(read->PeekGeometry()->IsEqualTo(geometry));
            EXPECT_EQ(read->GetPageFile(), nullptr);
            // Geometry read inline leaves the reference without a page file, and the current page
            // file is told about it instead. A reference that already has its page file from the
            // database is not reported.
            EXPECT_EQ(current->referencesRead, std::vector<KxOglGeomRef*>{read});
        } else {
            EXPECT_EQ(read->PeekGeometry(), nullptr);
            EXPECT_EQ(read->GetPageFile(), pageFile);
            EXPECT_TRUE(current->referencesRead.empty());
        }
        const float empty[6] = {1, 1, 1, 0, 0, 0};
        for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(read->box[i], c.box ? kBox[i] : empty[i]);
        EXPECT_EQ(read->translation[0], c.box ? 1e7 : 0.0);
        EXPECT_EQ(read->translation[2], c.box ? -2.5 : 0.0);
        EXPECT_EQ(read->weight, c.box ? 0.5f : 1.0f);
        EXPECT_EQ(read->streamSize, c.size ? 77u : 0u);
        KxOglGeomRef::SetCurrentPageFile(nullptr);
    }
}

TEST_F(GeomRef, ReadingRejectsBadPageIndexesAndMissingGeometry) {
    struct Case {
        const char* name;
        bool paging;
        uint32_t index;
        bool withGeometry;
        int32_t error;
    };
    // With 3 pages declared the valid indexes are 1 to 3, so 0 and 4 fail with error 16 and 3
    // passes. Without a page file the geometry has to be in the stream, and its absence gives the
    // same error.
    const Case cases[] = {
        {"page index 0", true, 0, false, 16},
        {"page index beyond the page file", true, 4, false, 16},
        {"the last page", true, 3, false, 0},
        {"no inline geometry", false, 0, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPageFile* pageFile = NewPageFile();
        pageFile->declaredCount = 3;
        KxOglDB database;
        if (c.paging) database.SetPageFile(pageFile);
        KxOglGeomRef* written = NewReference(c.withGeometry ? MakeBoxGeometry(kBox) : nullptr);
        written->SetPageIndex(c.index);
        KxUStreamBuffer sink;
        int32_t error = -1;
        WriteReference(sink, 449, &database, written, &error);
        ASSERT_EQ(error, 0);
        KxOglGeomRef* read = ReadReference(sink, 449, &database, &error);
        // A refused record may come back as a node or as null; the test accepts both and hands
        // over the count only when there is a node.
        if (read) m_references.push_back(read);
        EXPECT_EQ(error, c.error);
        if (read && c.error) {
            EXPECT_EQ(read->GetPageFile(), nullptr);  // never asked for an entry it lacks
            EXPECT_EQ(read->GetGeometry(0), nullptr);
        }
        // Loading reads no page, not even for the valid index: the geometry stays paged out until
        // somebody asks for it.
        EXPECT_TRUE(pageFile->readFlags.empty());
    }
}

TEST_F(GeomRef, InlineGeometryOfAnotherTypeIsRefusedAndFreed) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        KxUString8 tag;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        auto* points = new KxOglCoordSet3f;
        points->AddRef();
        // A coordinate set stands where the geometry belongs. The box, translation and weight
        // follow it, so the record is not simply cut short.
        KxOglNode::WriteTyped(&writer, points);
        KxOglNode::Release(points);
        for (int32_t i = 0; i < 6; ++i) writer.WriteFloat(kBox[i]);
        const double translation[3] = {};
        writer.WriteRealArray(translation, 3);
        writer.WriteFloat(1);
        writer.WriteUInt32(0u);
        writer.WriteUInt32(0u);
        writer.End();
    }
    KxOglGeomRef* reference = NewReference();
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    reader.schemaVersion = 449;
    // Called directly on a reference because the stream holds only the body of the record, without
    // the typed node around it. The wrong type gives error 24, not the 16 of missing geometry.
    reference->Read(&reader);
    EXPECT_EQ(reader.error, 24);
    EXPECT_EQ(reference->PeekGeometry(), nullptr);
    reader.End(false);
}

TEST_F(GeomRef, LegacyFormsCarryTheFieldsThenTheGeometrysOwnRecord) {
    KxOglExternalGeometry* geometry = MakeBoxGeometry(kBox);
    geometry->SetLabel(u"legacy");
    KxOglGeomRef* written = NewReference(geometry);
    written->streamSize = 9;
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        KxUString8 tag;
        graphics_test::BeginWrite(writer, 5, nullptr, &tag);
        written->WriteLegacy(&writer);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    RecordingPageFile* current = NewPageFile();
    KxOglGeomRef::SetCurrentPageFile(current);
    // Starts with a blank geometry, so the comparison below can hold only if the label and box
    // came from the stream.
    KxOglGeomRef* read = NewReference(new KxOglExternalGeometry);
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    reader.schemaVersion = 5;
    read->ReadLegacy(&reader);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
    EXPECT_EQ(read->streamSize, 9u);
    EXPECT_TRUE(read->PeekGeometry()->IsEqualTo(geometry));
    // The legacy form reports the reference to the current page file just as inline geometry in
    // the newer form does.
    EXPECT_EQ(current->referencesRead, std::vector<KxOglGeomRef*>{read});
}

}  // namespace

}  // namespace geom_ref_test
