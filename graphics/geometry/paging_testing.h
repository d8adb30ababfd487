#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/graphics_testing.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/schema_record_table.h"
#include "storage/stream_buffer.h"

// Recording doubles of the interfaces that outside code implements for geometry: a page file, an
// external-geometry provider and its factory.
namespace graphics_test {

// A page file that writes each node into a memory stream of its own and reads it back, or keeps
// the written node in memory as well, or fails its reads or writes on request. Counted: made with
// new, deleted by the last Release.
class RecordingPageFile : public KxOglGeomPageFile {
public:
    enum class Mode { kStream, kKeepWritten, kFailRead, kFailWrite };

    explicit RecordingPageFile(Mode mode = Mode::kStream) : mode(mode) {}
    ~RecordingPageFile() override {
        for (KxOglNode* node : m_kept) KxOglNode::Release(node);
    }

    int32_t GetEntryCount() override { return declaredCount >= 0 ? declaredCount : int32_t(m_pages.size()); }
    void RequestPageIn(int32_t item) override { requests.push_back(item); }
    void ClearPendingRequest() override { ++pendingCleared; }
    void OnPageOut() override {}
    void OnEntryState(int32_t item, int32_t state) override { entryStates.emplace_back(item, state); }
    void* LoadItem(int32_t item, int32_t noWait, int32_t* status) override {
        readFlags.push_back(noWait);
        *status = answerStatus;
        if (mode == Mode::kFailRead || item < 1 || item > int32_t(m_pages.size())) return nullptr;
        KxUReadStream reader(m_pages[size_t(item - 1)].get());
        BeginRead(reader, nullptr);
        KxUSchemaRecordTable::Attach(reader, &m_records);
        KxOglNode* node = KxOglNode::ReadNode(&reader);
        reader.End(false);
        return node;
    }
    int32_t WriteNode(void* object) override {
        ++writes;
        if (mode == Mode::kFailWrite) return 0;
        KxOglNode* node = static_cast<KxOglNode*>(object);
        auto page = std::make_unique<KxUStreamBuffer>();
        {
            KxUWriteStream writer(page.get());
            KxUString8 tag;
            BeginWrite(writer, 449, nullptr, &tag);
            KxUSchemaRecordTable::Attach(writer, &m_records);
            KxOglNode::WriteTyped(&writer, node);
            writer.End();
        }
        m_pages.push_back(std::move(page));
        if (mode == Mode::kKeepWritten) {
            node->AddRef();
            m_kept.push_back(node);
        }
        return int32_t(m_pages.size());
    }
    void OnReferenceRead(KxOglGeomRef* reference) override { referencesRead.push_back(reference); }
    void Touch(KxOglGeomRef* reference) override { touched.push_back(reference); }

    Mode mode;
    int32_t declaredCount = -1;  // -1: the pages written
    int32_t answerStatus = 0;    // the status every read reports
    int32_t writes = 0;
    int32_t pendingCleared = 0;
    std::vector<int32_t> readFlags;
    std::vector<int32_t> requests;
    std::vector<std::pair<int32_t, int32_t>> entryStates;
    std::vector<KxOglGeomRef*> referencesRead;
    std::vector<KxOglGeomRef*> touched;

private:
    std::vector<std::unique_ptr<KxUStreamBuffer>> m_pages;
    KxUSchemaRecordTable m_records;  // of every page's stream
    std::vector<KxOglNode*> m_kept;  // counted until the page file goes
};

// A provider with settable answers that records what it is asked.
class RecordingProvider : public KxOglExternalGeometryProvider {
public:
    bool EmitPrimitives(KxOglExternalGeometry*, KxOglSimplePrimitives*) override {
        ++emits;
        return emitAnswer;
    }
    bool Render(KxOglExternalGeometry*, KxOglGraphics* graphics) override {
        renderGraphics.push_back(graphics);
        return renderAnswer;
    }
    uint32_t PickFrustum(KxOglExternalGeometry*, KxOglPickFrustumContext*) override {
        ++picks;
        return pickAnswer;
    }
    void Attach(KxOglExternalGeometry* geometry) override { attached.push_back(geometry); }
    void ReleaseCaches(KxOglExternalGeometry*) override { ++cachesReleased; }
    void Detach(KxOglExternalGeometry* geometry) override { detached.push_back(geometry); }
    KxOglGeometry* Upgrade(KxOglExternalGeometry*, KxOglUpgradeContext* context) override {
        upgradeContexts.push_back(context);
        return std::exchange(upgradeResult, nullptr);
    }

    bool emitAnswer = false;
    bool renderAnswer = false;
    uint32_t pickAnswer = 0;
    KxOglGeometry* upgradeResult = nullptr;  // handed out by the next Upgrade
    int32_t emits = 0;
    int32_t picks = 0;
    int32_t cachesReleased = 0;
    std::vector<KxOglGraphics*> renderGraphics;
    std::vector<KxOglExternalGeometry*> attached;
    std::vector<KxOglExternalGeometry*> detached;
    std::vector<KxOglUpgradeContext*> upgradeContexts;
};

// Gives its provider for one source name, and records every request; added for its lifetime.
class RecordingFactory : public KxOglExternalGeometryFactory {
public:
    RecordingFactory(const char* sourceName, KxOglExternalGeometryProvider* provider)
        : sourceName(sourceName), provider(provider) {
        KxOglExternalGeometry::AddProviderFactory(this);
    }
    ~RecordingFactory() override { KxOglExternalGeometry::RemoveProviderFactory(this); }
    KxOglExternalGeometryProvider* CreateProvider(const char* source, const char* key) override {
        requests.emplace_back(source ? source : "", key ? key : "");
        return KxUStrEqual(source, sourceName) ? provider : nullptr;
    }

    const char* sourceName;
    KxOglExternalGeometryProvider* provider;
    std::vector<std::pair<std::string, std::string>> requests;
};

// External geometry of a box, made with new, count 0.
inline KxOglExternalGeometry* MakeBoxGeometry(const float box[6], const char* sourceName = "box") {
    auto* geometry = new KxOglExternalGeometry;
    geometry->SetSourceName(sourceName);
    geometry->SetKey("key");
    for (int32_t i = 0; i < 6; ++i) geometry->box[i] = box[i];
    geometry->primitiveKinds = 2;
    geometry->primitiveCount = 12;
    return geometry;
}

}  // namespace graphics_test
