#include "formats/native/zor_chunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_testing.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_node.h"
#include "kernel/geom_index_table.h"
#include "runtime/memory.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/core_stream.h"
#include "scene/object_io.h"
#include "scene/publish_attribute.h"
#include "scene/unit.h"
#include "storage/z_filter.h"
#include "testing/runtime_scope.h"
#include "viewer/visitor.h"

namespace zor_chunks_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A temporary file that goes when closed.
class TempFile {
public:
    TempFile() : m_file(std::tmpfile()), m_handle(m_file) {}
    explicit TempFile(const Bytes& bytes) : TempFile() {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        std::fflush(m_file);
        std::rewind(m_file);
    }
    ~TempFile() {
        if (m_file) std::fclose(m_file);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    FILE* Get() const { return m_file; }
    KxUChunkFile* Chunks() { return &m_handle; }
    Bytes Contents() const {
        std::fflush(m_file);
        std::fseek(m_file, 0, SEEK_END);
        Bytes bytes(size_t(std::ftell(m_file)));
        std::rewind(m_file);
        if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
            bytes.clear();
        std::rewind(m_file);
        return bytes;
    }

private:
    FILE* m_file;
    KxUChunkFileHandle m_handle;
};

using zav_testing::FreeChunk;

// Keeps the first shape it sees.
class FirstShape : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* visited) override {
        if (!shape) shape = static_cast<KxOaCoreShape*>(visited);
    }
    KxOaCoreShape* shape = nullptr;
};

// The references of a hierarchy in visiting order.
class References : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        list.push_back(static_cast<KxOaCoreShape*>(shape)->geometryRef);
    }
    std::vector<KxOglGeomRef*> list;
};

// The first x coordinate of a strip set.
float FirstX(KxOglGeometry* geometry) {
    auto* strips = dynamic_cast<KxOglTriStripSet*>(geometry);
    auto* coords = strips ? dynamic_cast<KxOglCoordSet3f*>(strips->GetCoordSet()) : nullptr;
    return coords ? coords->points.Floats()[0] : -1.0f;
}

int32_t CountNamedNodes(KxOaGroup* group) {
    int32_t count = 0;
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOaNode* child = group->GetChild(i);
        if (child->IsGroup())
            count += CountNamedNodes(static_cast<KxOaGroup*>(child));
        else if (child->UserName().GetLength() > 0)
            ++count;
    }
    return count;
}

class KxOpZorChunksTest : public ::testing::Test {
protected:
    // The document of the model, written through the chunk writers.
    Bytes Written(const zor_testing::Model& model = {}, const zor_testing::Layout& layout = {}) {
        KxOpZorDocumentScene scene("kxodpscene");
        zor_testing::FillScene(&scene, model);
        TempFile file;
        EXPECT_TRUE(zor_testing::WriteDocument(file.Get(), &scene, layout));
        return file.Contents();
    }
    // A container of the chunks fill makes, at a version, without prefix.
    static Bytes Container(int32_t version, const std::function<void(KxOpZavWriteChunkStream&)>& fill) {
        TempFile file;
        KxOpZavWriteChunkStream out(file.Chunks(), KxOpElementRWContext::ePurposeDocument, nullptr);
        EXPECT_TRUE(out.SetDocumentVersion(version));
        out.SetCompression(true);
        fill(out);
        EXPECT_TRUE(out.Open() && out.WriteChunks(nullptr) && out.Close());
        return file.Contents();
    }

    KxTestRuntimeScope m_runtime;
    zor_testing::Components m_components;
};

}  // namespace

// The main road: every chunk of the model comes back into a fresh scene as it was written.
TEST_F(KxOpZorChunksTest, DocumentChunksRoundTrip) {
    const zor_testing::Model model;
    TempFile file(Written(model));
    zor_testing::ReadBack read(file.Chunks(), false);
    ASSERT_TRUE(read.ok) << read.reader->GetError() << " "
                         << (read.reader->GetFailedChunk() ? read.reader->GetFailedChunk()->name.GetData()
                                                           : "-")
                         << " "
                         << (read.reader->GetFailedChunk()
                                 ? static_cast<KxUReadChunk*>(read.reader->GetFailedChunk())->stream.error
                                 : -1);
    KxOpZorDocumentScene& scene = *read.scene;
    // Read whole, the geometry leaves the holder to the scene alone.
    EXPECT_EQ(read.holder->useCount, 1);
    // The compression settings reach the stream's graphics database too.
    EXPECT_EQ(read.reader->graphics->compression.flags, model.compressFlags);
    EXPECT_FLOAT_EQ(read.reader->graphics->compression.coordPrecision, model.precision);
    // The settings chunk is enciphered.
    KxUReadChunk* compress = read.reader->Find(KxOpZorChunkNames::kGeometryCompress);
    ASSERT_NE(compress, nullptr);
    EXPECT_EQ(compress->flags & 2u, 2u);
    KxOaPartition* partition = scene.GetPartition();
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(CountNamedNodes(partition), model.nodes);
    ASSERT_NE(partition->GetHierarchy(), nullptr);
    zor_testing::ShapeCounter counter;
    partition->GetHierarchy()->Accept(&counter, 0, nullptr);
    EXPECT_EQ(counter.shapes, model.nodes);
    EXPECT_EQ(counter.withGeometry, model.nodes);
    ASSERT_NE(partition->GetGuidStore(), nullptr);
    EXPECT_EQ(partition->GetGuidStore()->GetCount(), 3u);
    EXPECT_TRUE(scene.HasStatistics());
    EXPECT_EQ(std::u16string(scene.GetStatistics()), std::u16string(model.statistics));
    EXPECT_EQ(scene.compression.flags, model.compressFlags);
    EXPECT_EQ(scene.compression.normalBits, 10);
    EXPECT_EQ(scene.compression.colourBits, 6);
    EXPECT_EQ(scene.compression.texCoordBits, 12);
    EXPECT_FLOAT_EQ(scene.compression.coordPrecision, model.precision);
}

// The compression settings from version 26 carry the bit counts and the precision; a chunk of
// version 25 holds the flags alone and reads back with precisions 0. Both print the same way.
TEST_F(KxOpZorChunksTest, CompressionSettingsByVersion) {
    struct Case {
        int32_t version;
        int32_t normalBits;
        float precision;
        const char16_t* printed;
    };
    const Case cases[] = {
        {448, 10, 0.25f,
         u"Flags: COORDS|COLOURS|INDICES\nCoord Precision: 0.25 world space units\nNormal Precision: 10 "
         u"bits\n"
         u"Color Precision: 6 bits\nTexCoord Precision: 12 bits\n"},
        {25, 0, 0.0f,
         u"Flags: COORDS|COLOURS|INDICES\nCoord Precision: 0 world space units\nNormal Precision: 0 bits\n"
         u"Color Precision: 0 bits\nTexCoord Precision: 0 bits\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxOpZorDocumentScene written("kxodpscene");
        written.compression.flags = kKxOglCompressCoords | kKxOglCompressColours | kKxOglCompressIndices;
        written.compression.normalBits = 10;
        written.compression.colourBits = 6;
        written.compression.texCoordBits = 12;
        written.compression.coordPrecision = 0.25f;
        TempFile file(Container(c.version, [&](KxOpZavWriteChunkStream& out) {
            new KxOpZorGeometryCompressWriteChunk(&out, KxOpZorChunkNames::kGeometryCompress, &written);
            // The writer hands its settings to the stream's graphics database as well.
            EXPECT_EQ(out.GetArchive().GetGraphicsContext().compression.flags, 0u);
        }));
        KxOpZorDocumentScene scene("kxodpscene");
        zor_testing::Reader reader(u"/c.zor", file.Chunks(), &scene);
        ASSERT_TRUE(reader.Open());
        KxUReadChunk* chunk = reader.Find(KxOpZorChunkNames::kGeometryCompress);
        ASSERT_NE(chunk, nullptr);
        KxUString printed;
        chunk->DescribeContents(printed);  // reads the chunk first
        EXPECT_EQ(chunk->isRead, 1);
        EXPECT_EQ(std::u16string(printed.GetData()), std::u16string(c.printed));
        EXPECT_EQ(scene.compression.normalBits, c.normalBits);
        EXPECT_FLOAT_EQ(scene.compression.coordPrecision, c.precision);
        EXPECT_FLOAT_EQ(reader.graphics->compression.coordPrecision, c.precision);
    }
}

// A settings chunk read without the format's key cannot be decoded: the container keeps it back.
TEST_F(KxOpZorChunksTest, CompressionSettingsNeedTheFormatKey) {
    KxOpZorDocumentScene written("kxodpscene");
    written.compression.flags = kKxOglCompressCoords;
    TempFile file(Container(448, [&](KxOpZavWriteChunkStream& out) {
        new KxOpZorGeometryCompressWriteChunk(&out, KxOpZorChunkNames::kGeometryCompress, &written);
    }));
    KxOpZorDocumentScene scene("kxodpscene");
    zor_testing::Reader reader(u"/c.zor", file.Chunks(), &scene);
    ASSERT_TRUE(reader.Open());
    KxUReadChunk* chunk = reader.Find(KxOpZorChunkNames::kGeometryCompress);
    chunk->keyText.Assign("another key of thirty-two bytes!");
    EXPECT_FALSE(chunk->Read(nullptr, 0, 1));
    EXPECT_EQ(scene.compression.flags, 0u);
}

// The statistics text and the publish information come back as written; the statistics chunk
// prints its text.
TEST_F(KxOpZorChunksTest, StatisticsAndPublishInformation) {
    KxOpZorDocumentScene written("kxodpscene");
    written.SetStatistics(u"Shapes: 3\nTriangles: 9");
    auto* publish = new KxOaExPublishAttribute;
    publish->AddRef();
    publish->SetPublishFlags(0x82 | KxOaExPublishAttribute::kNew);
    publish->SetText(KxOaExPublishAttribute::eTitle, u"Plant");
    TempFile file(Container(448, [&](KxOpZavWriteChunkStream& out) {
        new KxOpZorStatsWriteChunk(&out, KxOpZorChunkNames::kStats, &written);
        new KxOpZorPublishWriteChunk(&out, KxOpZorChunkNames::kPublish, publish);
    }));
    KxOaBase::Release(publish);
    KxOpZorDocumentScene scene("kxodpscene");
    zor_testing::Reader reader(u"/p.zor", file.Chunks(), &scene);
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(reader.ReadAll(nullptr, 0, 1));
    EXPECT_EQ(std::u16string(scene.GetStatistics()), u"Shapes: 3\nTriangles: 9");
    KxUString printed;
    reader.Find(KxOpZorChunkNames::kStats)->DescribeContents(printed);
    EXPECT_EQ(std::u16string(printed.GetData()), u"Shapes: 3\nTriangles: 9");
    auto* read = static_cast<KxOpZorPublishReadChunk*>(reader.Find(KxOpZorChunkNames::kPublish));
    ASSERT_NE(read->GetPublishInformation(), nullptr);
    EXPECT_EQ(read->GetPublishInformation()->GetPublishFlags() & 0x82u, 0x82u);
    EXPECT_EQ(std::u16string(read->GetPublishInformation()->GetText(KxOaExPublishAttribute::eTitle)),
              u"Plant");
}

// Chunks whose bodies lie: each gives the body error of its chunk, and nothing read stays behind.
TEST_F(KxOpZorChunksTest, DamagedBodiesFailTheirChunk) {
    struct Case {
        const char* name;
        const char* chunk;
        std::function<void(KxUWriteStream&)> write;
        int32_t error;
    };
    const Case cases[] = {
        {"shared-node count beyond the chunk", KxOpZorChunkNames::kSharedNodes,
         [](KxUWriteStream& s) { s.WriteInt32Value(0x7FFFFFFF); }, -1},
        {"statistics longer than the chunk", KxOpZorChunkNames::kStats,
         [](KxUWriteStream& s) { s.WriteUInt32(0x7FFFFFF0u); }, -1},
        {"settings cut short", KxOpZorChunkNames::kGeometryCompress,
         [](KxUWriteStream& s) { s.WriteUInt32(1u); }, -1},
        {"partition of another kind", KxOpZorChunkNames::kPartition,
         [](KxUWriteStream& s) {
             auto* group = new KxOaExGroup;
             group->AddRef();
             KxOaWriteObject(&s, group);
             KxOaBase::Release(group);
         },
         24},
        {"no partition", KxOpZorChunkNames::kPartition,
         [](KxUWriteStream& s) { KxOaWriteObject(&s, nullptr); }, 16},
        {"pieces without partition", KxOpZorChunkNames::kFragments,
         [](KxUWriteStream& s) { s.WriteInt32Value(0); }, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        {
            TempFile file(Container(448, [&](KxOpZavWriteChunkStream& out) {
                if (std::strcmp(c.chunk, KxOpZorChunkNames::kGeometryCompress) == 0) {
                    auto* chunk = new FreeChunk(&out, c.chunk, c.write);
                    chunk->keyText.Assign("KxOpZorGeometryCompress/settings");
                } else {
                    new FreeChunk(&out, c.chunk, c.write);
                }
            }));
            KxOpZorDocumentScene scene("kxodpscene");
            zor_testing::Reader reader(u"/d.zor", file.Chunks(), &scene);
            ASSERT_TRUE(reader.Open());
            KxUReadChunk* chunk = reader.Find(c.chunk);
            ASSERT_NE(chunk, nullptr);
            EXPECT_FALSE(chunk->Read(nullptr, 0, 1));
            EXPECT_EQ(reader.GetError(), 5);
            if (c.error > 0) {
                EXPECT_EQ(chunk->stream.error, c.error);
            }
            EXPECT_EQ(scene.GetPartition(), nullptr);
            EXPECT_FALSE(scene.HasStatistics());
            EXPECT_EQ(reader.graphics->sharedNodes.GetCount(), 0);
        }
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    }
}

// A negative shared-node count reads no node: the table stays empty and the chunk is read.
TEST_F(KxOpZorChunksTest, NegativeSharedNodeCountReadsNothing) {
    TempFile file(Container(448, [](KxOpZavWriteChunkStream& out) {
        new FreeChunk(&out, KxOpZorChunkNames::kSharedNodes,
                      [](KxUWriteStream& s) { s.WriteInt32Value(-1); });
    }));
    KxOpZorDocumentScene scene("kxodpscene");
    zor_testing::Reader reader(u"/n.zor", file.Chunks(), &scene);
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(reader.Find(KxOpZorChunkNames::kSharedNodes)->Read(nullptr, 0, 1));
    EXPECT_EQ(reader.graphics->sharedNodes.GetCount(), 0);
}

// A spatial hierarchy chunk that holds another kind of object (a lone shape) is error 16; the
// partition then has a hierarchy built from its model tree.
TEST_F(KxOpZorChunksTest, SpatialHierarchyOfAnotherKind) {
    KxOpZorDocumentScene source("kxodpscene");
    zor_testing::FillScene(&source, {});
    FirstShape first;
    source.GetPartition()->GetHierarchy()->Accept(&first, 0, nullptr);
    ASSERT_NE(first.shape, nullptr);
    TempFile file(Container(448, [&](KxOpZavWriteChunkStream& out) {
        out.partition = source.GetPartition();
        new KxOpZorPartitionWriteChunk(&out, KxOpZorChunkNames::kPartition, &source);
        new KxOpZorLogicalHierarchyWriteChunk(&out, KxOpZorChunkNames::kLogicalHierarchy, &source, nullptr);
        new KxOpZorFragmentsWriteChunk(&out, KxOpZorChunkNames::kFragments, &source);
        new FreeChunk(&out, KxOpZorChunkNames::kSpatialHierarchy, [&](KxUWriteStream& s) {
            s.WriteKind11Word(1u);
            KxOaCoreStream::WriteShapeIndex(&s, first.shape);
        });
    }));
    KxOpZorDocumentScene scene("kxodpscene");
    zor_testing::Reader reader(u"/h.zor", file.Chunks(), &scene);
    EXPECT_FALSE(reader.ReadDocument());
    KxUReadChunk* chunk = reader.Find(KxOpZorChunkNames::kSpatialHierarchy);
    EXPECT_EQ(chunk->stream.error, 16);
    ASSERT_NE(scene.GetPartition(), nullptr);
    ASSERT_NE(scene.GetPartition()->GetHierarchy(), nullptr);
    zor_testing::ShapeCounter counter;
    scene.GetPartition()->GetHierarchy()->Accept(&counter, 0, nullptr);
    EXPECT_EQ(counter.shapes, 12);
}

// Every byte of the document's chunks flipped, and the file cut inside every chunk: the read
// fails or succeeds, never crashes, and leaves nothing allocated.
TEST_F(KxOpZorChunksTest, FlippedAndTruncatedDocuments) {
    zor_testing::Model model;
    model.nodes = 4;
    model.geometries = 2;
    const Bytes bytes = Written(model);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    {
        TempFile file(bytes);
        zor_testing::ReadBack read(file.Chunks(), false);
        ASSERT_TRUE(read.ok);
        for (int32_t i = 0; i < read.reader->GetChunkCount(); ++i)
            ranges.emplace_back(read.reader->GetChunk(i)->offset, read.reader->GetChunk(i)->size);
    }
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    for (const auto& [offset, size] : ranges) {
        const uint64_t step = std::max<uint64_t>(1, size / 24);
        for (uint64_t at = offset; at < offset + size; at += step) {
            Bytes flipped = bytes;
            flipped[size_t(at)] ^= 0x5A;
            TempFile file(flipped);
            for (const bool paged : {false, true}) {
                zor_testing::ReadBack read(file.Chunks(), paged);
                if (read.ok && read.scene->GetPartition() && read.scene->GetPartition()->GetHierarchy()) {
                    zor_testing::PageInAll pager;
                    read.scene->GetPartition()->GetHierarchy()->Accept(&pager, 0, nullptr);
                }
            }
        }
        TempFile cut(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(offset + size / 2)));
        zor_testing::ReadBack read(cut.Chunks(), false);
        EXPECT_FALSE(read.ok);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

// Paged: the references name their pages and stay without geometry until asked; page n is the
// n-th geometry written, and nodes that share a geometry share its page.
TEST_F(KxOpZorChunksTest, GeometryPagesInOnDemand) {
    const zor_testing::Model model;
    TempFile file(Written(model));
    zor_testing::ReadBack read(file.Chunks(), true);
    ASSERT_TRUE(read.ok) << read.reader->GetError();
    References references;
    read.scene->GetPartition()->GetHierarchy()->Accept(&references, 0, nullptr);
    ASSERT_EQ(int32_t(references.list.size()), model.nodes);
    KxOglGeomPageFile* pageFile = references.list[0]->GetPageFile();
    ASSERT_NE(pageFile, nullptr);
    EXPECT_EQ(pageFile->GetEntryCount(), model.geometries);
    EXPECT_EQ(read.holder->useCount, 2);  // the page file's use beside the scene's
    std::vector<uint32_t> pageOfX(size_t(2 * model.geometries), 0);
    for (KxOglGeomRef* reference : references.list) {
        EXPECT_EQ(reference->PeekGeometry(), nullptr);
        EXPECT_EQ(reference->GetPageFile(), pageFile);
        ASSERT_GE(reference->GetPageIndex(), 1u);
        ASSERT_LE(reference->GetPageIndex(), uint32_t(model.geometries));
    }
    for (KxOglGeomRef* reference : references.list) {
        const uint32_t page = reference->GetPageIndex();
        KxOglGeometry* geometry = reference->GetGeometry(0);
        ASSERT_NE(geometry, nullptr);
        // The written strip of geometry k sits at x = 2k - 0.4.
        const int32_t k = int32_t(FirstX(geometry) + 0.4f + 0.5f) / 2;
        ASSERT_GE(k, 0);
        ASSERT_LT(k, model.geometries);
        if (pageOfX[size_t(k)] == 0) pageOfX[size_t(k)] = page;
        EXPECT_EQ(pageOfX[size_t(k)], page);
    }
    int32_t status = -1;
    auto* chunk = static_cast<KxOpGeomChunkPageFile*>(pageFile)->GetChunk();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->ReadPage(0, false, &status), nullptr);
    EXPECT_EQ(status, 2);
    // A page beyond the sub-chunks is a failed page, never a read outside the chunk.
    EXPECT_EQ(chunk->ReadPage(uint32_t(model.geometries + 1), false, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(pageFile->LoadItem(model.geometries + 5, 0, &status), nullptr);
    EXPECT_EQ(status, 2);
    // The upgrade context names the document.
    EXPECT_EQ(std::u16string(pageFile->GetSourcePath()), u"/m.zor");
    EXPECT_EQ(pageFile->GetReadStream(), &read.reader->stream);
}

// A paged document saved again: each page of the old file is numbered once by its page file and
// page, the geometry comes from the old file through the write queue, and the inverse map leads
// every new page back to the old one.
TEST_F(KxOpZorChunksTest, ResaveOfAPagedDocument) {
    const zor_testing::Model model;
    TempFile first(Written(model));
    zor_testing::ReadBack read(first.Chunks(), true);
    ASSERT_TRUE(read.ok);
    References before;
    read.scene->GetPartition()->GetHierarchy()->Accept(&before, 0, nullptr);
    std::vector<std::pair<KxOglGeomPageFile*, uint32_t>> old;
    for (KxOglGeomRef* reference : before.list)
        old.emplace_back(reference->GetPageFile(), reference->GetPageIndex());
    KxOpGeomIndexTable table;
    zor_testing::Layout layout;
    layout.table = &table;
    TempFile second;
    ASSERT_TRUE(zor_testing::WriteDocument(second.Get(), read.scene, layout));
    EXPECT_EQ(table.GetCount(), uint32_t(model.geometries));
    table.BuildInverse();
    for (size_t i = 0; i < before.list.size(); ++i) {
        KxOglGeomRef* reference = before.list[i];
        EXPECT_EQ(reference->GetPageFile(), read.scene->GetWritePageFile());
        KxUPageFile* source = nullptr;
        uint32_t page = 0;
        ASSERT_TRUE(table.Locate(table.GetKey(reference->GetPageIndex()), &source, &page));
        EXPECT_EQ(source, old[i].first);
        EXPECT_EQ(page, old[i].second);
    }
    std::rewind(second.Get());
    zor_testing::ReadBack again(second.Chunks(), true);
    ASSERT_TRUE(again.ok);
    References after;
    again.scene->GetPartition()->GetHierarchy()->Accept(&after, 0, nullptr);
    ASSERT_EQ(after.list.size(), before.list.size());
    for (KxOglGeomRef* reference : after.list) {
        KxOglGeometry* geometry = reference->GetGeometry(0);
        ASSERT_NE(geometry, nullptr);
        EXPECT_NEAR(FirstX(geometry), reference->box[0], 0.01f);
    }
}

// Without holder the page file has no pages and reads nothing.
TEST_F(KxOpZorChunksTest, PageFileWithoutHolder) {
    auto* pageFile = new KxOpGeomChunkPageFile(nullptr, 0);
    pageFile->AddReference();
    int32_t status = -1;
    EXPECT_EQ(pageFile->GetEntryCount(), 0);
    EXPECT_EQ(pageFile->LoadItem(1, 0, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(pageFile->GetSourcePath(), nullptr);
    EXPECT_EQ(pageFile->GetReadStream(), nullptr);
    EXPECT_EQ(pageFile->WriteNode(nullptr), 0);
    pageFile->Release();
}

// The save numbers each geometry once and points the saving scene's references at the pages it
// wrote; model.zor.use_single_geom_stream changes nothing, so every page reads back on its own,
// also when the pages are coded with the preset dictionary and Huffman codes only.
TEST_F(KxOpZorChunksTest, SaveNumbersEachGeometryOnce) {
    const char* options[] = {"model.zor.use_single_geom_stream", "model.zor.use_geom_dict",
                             "model.zor.use_huffman_only"};
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single);
        for (const char* option : options)
            KxUOptionSet::DefineGlobalBool(option, single, 0, 0, nullptr, nullptr);
        zor_testing::Model model;
        KxOpZorDocumentScene scene("kxodpscene");
        zor_testing::FillScene(&scene, model);
        TempFile file;
        ASSERT_TRUE(zor_testing::WriteDocument(file.Get(), &scene, {}));
        EXPECT_EQ(scene.writeFlag, 1);
        References references;
        scene.GetPartition()->GetHierarchy()->Accept(&references, 0, nullptr);
        for (KxOglGeomRef* reference : references.list) {
            EXPECT_EQ(reference->GetPageFile(), scene.GetWritePageFile());
            EXPECT_NE(reference->PeekGeometry(), nullptr);
        }
        EXPECT_EQ(references.list[0]->GetPageIndex(),
                  references.list[size_t(model.geometries)]->GetPageIndex());
        std::rewind(file.Get());
        zor_testing::ReadBack read(file.Chunks(), true);
        ASSERT_TRUE(read.ok);
        auto* chunk = static_cast<KxOpZorGeometryReadChunk*>(read.reader->Find(KxOpZorChunkNames::kGeometry));
        ASSERT_EQ(chunk->GetCount(), model.geometries);
        for (int32_t page = 1; page <= model.geometries; ++page) {
            int32_t status = -1;
            KxOglGeometry* geometry = chunk->ReadPage(uint32_t(page), false, &status);
            ASSERT_NE(geometry, nullptr);
            EXPECT_EQ(status, 0);
            KxOglNode::ReleaseIfUnreferenced(geometry);
        }
        std::rewind(file.Get());
        zor_testing::ReadBack whole(file.Chunks(), false);
        EXPECT_TRUE(whole.ok);
        EXPECT_EQ(whole.holder->useCount, 1);
        for (const char* option : options) KxUOptionSet::RemoveGlobalOption(option);
    }
}

// A geometry sub-chunk that holds another kind of node, or none, is a failed page (the node
// freed); a reference without geometry or page leaves the page-out failure note and an empty page.
TEST_F(KxOpZorChunksTest, BadGeometryPages) {
    {
        KxOpZorDocumentScene scene("kxodpscene");
        zor_testing::FillScene(&scene, {});
        // A reference that lost its geometry.
        References references;
        scene.GetPartition()->GetHierarchy()->Accept(&references, 0, nullptr);
        KxOglGeomRef* lost = references.list[0];
        KxOglGeometry* kept = lost->PeekGeometry();
        kept->AddRef();
        for (KxOglGeomRef* reference : references.list)
            if (reference->PeekGeometry() == kept) reference->SetGeometry(nullptr);
        KxUPageOut::ClearFailureNote();
        TempFile file;
        ASSERT_TRUE(zor_testing::WriteDocument(file.Get(), &scene, {}));
        ASSERT_NE(KxUPageOut::GetFailureNote(), nullptr);
        EXPECT_EQ(std::u16string(KxUPageOut::GetFailureNote()), u"KxOpZorGeometryWriteChunk:Add");
        KxUPageOut::ClearFailureNote();
        KxOglNode::Release(kept);
        std::rewind(file.Get());
        zor_testing::ReadBack read(file.Chunks(), true);
        ASSERT_TRUE(read.ok);
        auto* chunk = static_cast<KxOpZorGeometryReadChunk*>(read.reader->Find(KxOpZorChunkNames::kGeometry));
        int32_t failed = 0;
        for (int32_t page = 1; page <= chunk->GetCount(); ++page) {
            int32_t status = -1;
            KxOglGeometry* geometry = chunk->ReadPage(uint32_t(page), false, &status);
            if (geometry) {
                KxOglNode::ReleaseIfUnreferenced(geometry);
            } else {
                EXPECT_EQ(status, 2);
                ++failed;
            }
        }
        EXPECT_EQ(failed, 4);  // the four nodes that showed the lost geometry
    }
}

// Older versions store text as empty strips; geometry they know is written as it is.
TEST_F(KxOpZorChunksTest, DownConversionForOlderVersions) {
    KxOglTriStripSet* strips = scene_test::MakeTriangleStrip(0, 0, 0);
    strips->AddRef();
    KxOglGeometry* same = KxOpZorGeometryWriteChunk::ConvertForVersion(strips, 95);
    EXPECT_EQ(same, strips);
    KxOglNode::Release(same);
    KxOglNode::Release(strips);
    auto* text = new KxOglTextNode;
    text->AddRef();
    for (const int32_t version : {95, 96}) {
        SCOPED_TRACE(version);
        KxOglGeometry* written = KxOpZorGeometryWriteChunk::ConvertForVersion(text, version);
        ASSERT_NE(written, nullptr);
        if (version == 95) {
            ASSERT_TRUE(KxOglNode::IsTypeDerivedFrom(written->GetType(), KxOglTriStripSet::GetClassType()));
            EXPECT_EQ(static_cast<KxOglTriStripSet*>(written)->GetCoordSet(), nullptr);
        } else {
            EXPECT_EQ(written, text);
        }
        KxOglNode::Release(written);
    }
    KxOglNode::Release(text);
}

// A sub-chunk that holds a node of another kind (the node freed, error 24) or none is a failed
// page; the pages around it read.
TEST_F(KxOpZorChunksTest, ForeignGeometrySubChunks) {
    class Pages : public KxUMultiWriteChunk {
    public:
        explicit Pages(KxUWriteChunkStream* owner)
            : KxUMultiWriteChunk(owner, KxOpZorChunkNames::kGeometry) {}
        void WriteBody(KxUWriteStream&) override {
            Begin(3);
            auto* strips = scene_test::MakeTriangleStrip(4, 0, 0);
            auto* coords = new KxOglCoordSet3f;
            KxOglNode* nodes[3] = {coords, nullptr, strips};
            for (KxOglNode* node : nodes) {
                if (node) node->AddRef();
                KxOglNode::WriteTyped(BeginSubChunk(), node);
                EndSubChunk();
                if (node) KxOglNode::Release(node);
            }
            End();
        }
    };
    TempFile file(Container(448, [](KxOpZavWriteChunkStream& out) { new Pages(&out); }));
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    {
        KxOpZorDocumentScene scene("kxodpscene");
        zor_testing::Reader reader(u"/g.zor", file.Chunks(), &scene);
        ASSERT_TRUE(reader.Open());
        auto* chunk = static_cast<KxOpZorGeometryReadChunk*>(reader.Find(KxOpZorChunkNames::kGeometry));
        ASSERT_NE(chunk, nullptr);
        ASSERT_TRUE(chunk->OpenHeader());
        ASSERT_EQ(chunk->GetCount(), 3);
        const int32_t expected[3] = {2, 2, 0};
        for (int32_t page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            int32_t status = -1;
            KxOglGeometry* geometry = chunk->ReadPage(uint32_t(page), false, &status);
            EXPECT_EQ(status, expected[page - 1]);
            EXPECT_EQ(geometry != nullptr, expected[page - 1] == 0);
            if (geometry) {
                EXPECT_FLOAT_EQ(FirstX(geometry), 3.6f);
                KxOglNode::ReleaseIfUnreferenced(geometry);
            }
        }
        // The dictionary is gone after every page, read or not.
        EXPECT_EQ(reader.zlib->GetDictionary(), nullptr);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

// The coordinate precision is in metres: a model in millimetres codes its coordinates with the
// precision times 1000. More geometry than the write queue holds is written whole and in order.
TEST_F(KxOpZorChunksTest, LargeModelInMillimetres) {
    zor_testing::Model model;
    model.nodes = KxOpZorGeometryWriteChunk::kQueueLimit + 20;
    model.geometries = model.nodes;
    model.precision = 0.0005f;
    KxOpZorDocumentScene scene("kxodpscene");
    zor_testing::FillScene(&scene, model);
    scene.GetPartition()->SetLinearUnit(KxOaUnit::eMillimetres);
    TempFile file;
    KxOpGeomIndexTable table;
    scene.writeState = &table;
    scene.SetWritePageFile(new KxOpGeomChunkPageFile(nullptr, 0));
    {
        KxOpZavWriteChunkStream out(file.Chunks(), KxOpElementRWContext::ePurposeDocument,
                                    scene.GetPartition());
        ASSERT_TRUE(out.SetDocumentVersion(448));
        out.SetCompression(true);
        zor_testing::Layout layout;
        zor_testing::AddDocumentChunks(out, &scene, layout);
        ASSERT_TRUE(out.Open() && out.WriteChunks(nullptr) && out.Close());
        EXPECT_FLOAT_EQ(out.GetArchive().GetGraphicsContext().compression.coordPrecisionInUse, 0.5f);
        KxOaStreamContext::SetPartition(&out.GetArchive().GetSceneContext(), nullptr);
        out.GetArchive().GetGraphicsContext().SetPageFile(nullptr);
    }
    scene.writeState = nullptr;
    EXPECT_EQ(table.GetCount(), uint32_t(model.geometries));
    std::rewind(file.Get());
    zor_testing::ReadBack read(file.Chunks(), true);
    ASSERT_TRUE(read.ok);
    References references;
    read.scene->GetPartition()->GetHierarchy()->Accept(&references, 0, nullptr);
    ASSERT_EQ(int32_t(references.list.size()), model.nodes);
    for (KxOglGeomRef* reference : references.list) {
        KxOglGeometry* geometry = reference->GetGeometry(0);
        ASSERT_NE(geometry, nullptr);
        // Whatever order the hierarchy lists them in, each page holds the strip of its box.
        EXPECT_NEAR(FirstX(geometry), reference->box[0], 0.01f);
    }
}

}  // namespace zor_chunks_test
