#pragma once
// A small document written chunk by chunk through the document chunk writers onto the element
// layer, in the document's write order, and a reader that routes the document chunks back to
// their read classes and reads them in the document's read order. The chunk tests, the fuzz
// seeds and the document tests share them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream.h"
#include "formats/native/zor_chunks.h"
#include "formats/native/zor_read_stream.h"
#include "formats/scenes/zor_stream_holder.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "kernel/element_context.h"
#include "kernel/geom_index_table.h"
#include "runtime/name.h"
#include "scene/archive.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/guid_store.h"
#include "scene/material_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/publish_attribute.h"
#include "scene/stream_context.h"
#include "storage/chunk_file.h"
#include "viewer/viewpoint.h"
#include "viewer/visitor.h"

namespace zor_testing {

// The components the document chunks need, up for the holder's lifetime.
class Components {
public:
    Components() {
        KxUChunkStream::Init();
        KxOaArchive::Initialise();
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaExPublishAttribute::Initialise();
        KxOpZavStream::Init();
    }
    ~Components() {
        KxOpZavStream::Term();
        KxOaExPublishAttribute::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
        KxOaArchive::Terminate();
        KxUChunkStream::Term();
    }
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;
};

// What the model holds: nodes geometry nodes named "Node <i>" under one group, node i showing
// geometry i % geometries (so nodes beyond the geometry count share), the hierarchy built, a GUID
// store of three GUIDs, a statistics text and coordinate compression at a precision.
struct Model {
    int32_t nodes = 12;
    int32_t geometries = 3;
    const char16_t* statistics = u"Nodes: 12";
    uint32_t compressFlags = kKxOglCompressCoords | kKxOglCompressStripLengths;
    float precision = 0.001f;
    int32_t propertyEvery = 0;  // every node whose index is a multiple carries a property group; 0: none
    KxUName* propertyCategory = nullptr;  // the groups' class user name, their category; none: the type's
    int32_t materialEvery = 0;  // as propertyEvery, a material of diffuse colour (0.25 * (i % 3), 0.5, 1)
    uint32_t units = 0;         // the partition's linear unit
    uint32_t plotMode = 0;      // 1: a 2D sheet, whose hierarchy holds only plot shapes
    // Instead of the nodes: a red unit cube centred at the origin and a blue cube of side 2
    // centred at (1.5, 0, -9.5), each a geometry node of a 12-triangle box under a group with its
    // material.
    bool colouredBoxes = false;
    // Instead of the nodes, when not empty: one such coloured box each (name, low, high, colour).
    struct Box {
        const char16_t* name;
        KxLVec3f low;
        KxLVec3f high;
        KxLVec3f colour;
    };
    std::vector<Box> boxes;
    // The partition's up direction; zero leaves it to the reader's default.
    KxLVec3f up = {0, 0, 0};
    // After the nodes: one more geometry node, "Node <nodes>", the child of both groups "Left" and
    // "Right", so that it occurs twice.
    bool sharedNode = false;
    // Above 0: geometry i is one strip of that many triangles (at most 65,533) across the square
    // of side 0.8 at (i % 40, i / 40) in the plane z = 0, in place of the single triangle.
    int32_t stripTriangles = 0;
    // Above 0, with stripTriangles 0: geometry i is a box of side 0.8 with a normal per face (12
    // triangles) at (i % boxColumns, i / boxColumns, 0), in place of the single triangle.
    int32_t boxColumns = 0;
    // Stored as the scene's current view (its class must be registered), which the kernel viewer
    // applies on open; none when null.
    const KxNvViewPoint* viewpoint = nullptr;
};

// The camera that sees the red cube fill the view's centre: the eye at (0, 0, 10.5) looking down
// -z with up +y, a height angle of 2 atan(0.1), no lights, shaded, and the tool when one is given.
inline KxNvViewPoint ColouredBoxesViewpoint(int32_t tool = 0) {
    KxNvViewPoint view;
    view.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
    view.camera.position = {0, 0, 10.5};
    view.camera.height = 2.0 * std::atan(0.1);
    view.lighting = KxNvViewPoint::eNoLights;
    view.render = KxNvViewPoint::eShaded;
    if (tool) {
        view.mask |= KxNvViewPoint::eTool;
        view.tool = tool;
    }
    return view;
}

// The names of the nodes' properties, one object each for the whole model as a reader makes them.
struct PropertyNames {
    PropertyNames()
        : width(KxUName::ConstructInternalFirst("KxTestWidth", u"Width")),
          tag(KxUName::ConstructInternalFirst("KxTestTag", u"Tag")) {
        width->AddRef();
        tag->AddRef();
    }
    ~PropertyNames() {
        KxUName::Release(width);
        KxUName::Release(tag);
    }
    PropertyNames(const PropertyNames&) = delete;
    PropertyNames& operator=(const PropertyNames&) = delete;
    KxUName* width;
    KxUName* tag;
};

// The property group "Element" of node i: a width of i / 4 and a tag "T<i>".
inline KxOaExPropertyAttribute* NodeProperties(int32_t i, const PropertyNames& names) {
    auto* group = new KxOaExPropertyAttribute(u"Element");
    group->Properties().AddLinear(names.width, 0.25 * i);
    KxUString text;
    text.Format(u"T%d", i);
    group->Properties().AddWString(names.tag, text.GetData());
    return group;
}

// A group named name holding one geometry node of the box low..high, coloured by a material of
// that diffuse colour.
inline KxOaExGroup* ColouredBox(const char16_t* name, const KxLVec3f& low, const KxLVec3f& high,
                                const KxLVec3f& diffuse) {
    auto* reference = new KxOglGeomRef;
    const float box[6] = {float(low.x),  float(low.y),  float(low.z),
                          float(high.x), float(high.y), float(high.z)};
    for (int32_t k = 0; k < 6; ++k) reference->box[k] = box[k];
    reference->SetGeometry(graphics_test::MakeBoxStrips({low, high}));
    auto* attribute = new KxOaExGeometryAttribute;
    attribute->SetItem(new KxOaGeometryPiece(reference, 12, 0, 1));
    auto* node = new KxOaExGeometry;
    node->SetUserName(name);
    node->AddAttribute(attribute);
    auto* material = new KxOaExMaterial;
    const double colour[3] = {diffuse.x, diffuse.y, diffuse.z};
    for (int32_t k = 0; k < 3; ++k) material->Values().diffuse[k] = colour[k];
    auto* group = new KxOaExGroup;
    group->SetUserName(name);
    group->AddAttribute(material);
    group->AddChild(node);
    return group;
}

// Geometry i of a model with stripTriangles: its strip, its box in box (low x, y, z, high x, y, z).
inline KxOglTriStripSet* GridStrip(int32_t i, int32_t triangles, float box[6]) {
    const float x = float(i % 40), y = float(i / 40), side = 0.8f;
    const int32_t vertices = triangles + 2;
    const int32_t columns = (vertices + 1) / 2;
    auto* coords = new KxOglCoordSet3f;
    coords->points.Resize(KxOglElement::kFloat3, vertices);
    float* xyz = coords->points.Floats();
    for (int32_t v = 0; v < vertices; ++v) {
        xyz[3 * v] = x + side * float(v / 2) / float(columns - 1);
        xyz[3 * v + 1] = y + (v % 2 ? 0.0f : side);
        xyz[3 * v + 2] = 0;
    }
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(coords);
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    set->stripLengths.UShorts()[0] = uint16_t(vertices);
    const float bounds[6] = {x, y, 0, x + side, y + side, 0};
    for (int32_t k = 0; k < 6; ++k) box[k] = bounds[k];
    return set;
}

// Geometry i of a model with boxColumns: its box with normals, its bounds in box.
inline KxOglTriStripSet* GridBox(int32_t i, int32_t columns, float box[6]) {
    const float x = float(i % columns), y = float(i / columns), side = 0.8f;
    const float bounds[6] = {x, y, 0, x + side, y + side, side};
    for (int32_t k = 0; k < 6; ++k) box[k] = bounds[k];
    return graphics_test::MakeBoxStrips({{x, y, 0}, {x + side, y + side, side}}, true);
}

// The nodes of the model under group.
inline void FillModelGroup(KxOaExGroup* group, const Model& model) {
    if (!model.boxes.empty()) {
        for (const Model::Box& box : model.boxes)
            group->AddChild(ColouredBox(box.name, box.low, box.high, box.colour));
        return;
    }
    if (model.colouredBoxes) {
        group->AddChild(ColouredBox(u"Red", {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {1, 0, 0}));
        group->AddChild(ColouredBox(u"Blue", {0.5, -1, -10.5}, {2.5, 1, -8.5}, {0, 0, 1}));
        return;
    }
    std::vector<KxOglTriStripSet*> shared;
    std::vector<float> boxes;
    for (int32_t i = 0; i < model.geometries; ++i) {
        float box[6] = {float(2 * i) - 0.4f, -0.4f, 0, float(2 * i) + 0.4f, 0.45f, 0};
        if (model.stripTriangles > 0)
            shared.push_back(GridStrip(i, model.stripTriangles, box));
        else if (model.boxColumns > 0)
            shared.push_back(GridBox(i, model.boxColumns, box));
        else
            shared.push_back(scene_test::MakeTriangleStrip(float(2 * i), 0, 0));
        boxes.insert(boxes.end(), box, box + 6);
    }
    const int32_t triangles =
        model.stripTriangles > 0 ? model.stripTriangles : (model.boxColumns > 0 ? 12 : 1);
    const PropertyNames names;
    auto makeNode = [&](int32_t i) {
        auto* reference = new KxOglGeomRef;
        const size_t g = size_t(i % model.geometries);
        for (int32_t k = 0; k < 6; ++k) reference->box[k] = boxes[6 * g + size_t(k)];
        reference->SetGeometry(shared[g]);
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(reference, triangles, 0, 1));
        auto* node = new KxOaExGeometry;
        KxUString name;
        name.Format(u"Node %d", i);
        node->SetUserName(name.GetData());
        node->AddAttribute(attribute);
        if (model.propertyEvery > 0 && i % model.propertyEvery == 0) {
            KxOaExPropertyAttribute* properties = NodeProperties(i, names);
            if (model.propertyCategory) properties->SetClassUserName(model.propertyCategory);
            node->AddAttribute(properties);
        }
        if (model.materialEvery > 0 && i % model.materialEvery == 0) {
            auto* material = new KxOaExMaterial;
            const double colour[3] = {0.25 * (i % 3), 0.5, 1.0};
            for (int32_t k = 0; k < 3; ++k) material->Values().diffuse[k] = colour[k];
            node->AddAttribute(material);
        }
        return node;
    };
    for (int32_t i = 0; i < model.nodes; ++i) group->AddChild(makeNode(i));
    if (!model.sharedNode) return;
    KxOaExGeometry* twice = makeNode(model.nodes);
    for (const char16_t* name : {u"Left", u"Right"}) {
        auto* holder = new KxOaExGroup;
        holder->SetUserName(name);
        holder->AddChild(twice);
        group->AddChild(holder);
    }
}

// The scene of the model (partition counted by the scene).
inline void FillScene(KxOpZorDocumentScene* scene, const Model& model) {
    auto* partition = new KxOaPartition(2);
    auto* group = new KxOaExGroup;
    group->SetUserName(u"Model");
    FillModelGroup(group, model);
    partition->AddChild(group);
    partition->SetLinearUnit(model.units);
    partition->upDirection = model.up;
    KxOaPartition::ApplyPlotMode(partition, model.plotMode);
    partition->BuildHierarchy(0, nullptr, nullptr);
    auto* store = new KxOaGuidStore;
    for (uint32_t i = 1; i <= 3; ++i) {
        KxUGuid guid;
        guid.FromFields(i, 7, 9, reinterpret_cast<const uint8_t*>("zortests"));
        store->Add(guid);
    }
    partition->SetGuidStore(store);
    scene->SetPartition(partition);
    if (model.viewpoint) KxOpElementList::SetCurrentViewpoint(scene, *model.viewpoint);
    scene->SetStatistics(model.statistics);
    scene->compression.flags = model.compressFlags;
    scene->compression.coordPrecision = model.precision;
    scene->compression.coordPrecisionInUse = model.precision;
    scene->compression.normalBits = 10;
    scene->compression.colourBits = 6;
    scene->compression.texCoordBits = 12;
}

// How a document is written: the version, the sheet prefix and which chunks.
struct Layout {
    int32_t version = 448;
    const char16_t* sheetId = u"S";
    bool properties = true;
    bool geometry = true;                       // a geometry chunk and shared nodes, the references by page
    KxOpGeomIndexTable* table = nullptr;        // the save's page numbering; one of its own when null
    KxOaExPublishAttribute* publish = nullptr;  // not owned; written unprefixed when given
    bool plotSheet = false;                     // the file information lists the model sheet as 2D
    const char16_t* otherSheet = nullptr;       // the id of a second 3D sheet the file information lists
};

// The chunks of the write order from the compression settings to the statistics, the scene
// properties and the element chunks, through the document writers. The partition goes to the
// stream first, as the writer gives it.
inline void AddDocumentChunks(KxOpZavWriteChunkStream& out, KxOpZorDocumentScene* scene,
                              const Layout& layout) {
    out.partition = scene->GetPartition();
    if (layout.version >= 220) out.SetPrefix(layout.sheetId);
    if (layout.publish) new KxOpZorPublishWriteChunk(&out, KxOpZorChunkNames::kPublish, layout.publish);
    new KxOpZorGeometryCompressWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kGeometryCompress), scene);
    if (layout.geometry && scene->writeState && scene->GetWritePageFile()) {
        // The references written after the geometry name their pages in the save's page file.
        out.GetArchive().GetGraphicsContext().SetPageFile(scene->GetWritePageFile());
        new KxOpZorGeometryWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kGeometry), scene);
        out.GetArchive().GetGraphicsContext().indexMode = 1;
        new KxOpZorSharedNodesWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kSharedNodes));
    }
    new KxOpZorPartitionWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kPartition), scene);
    KxOaPartition* partition = scene->GetPartition();
    KxOaPartitionPropsWriteChunk* props =
        layout.properties
            ? partition->CreatePropsWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kPartitionProps))
            : nullptr;
    new KxOpZorLogicalHierarchyWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kLogicalHierarchy), scene,
                                          props);
    new KxOpZorFragmentsWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kFragments), scene);
    new KxOpZorSpatialHierarchyWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kSpatialHierarchy), scene);
    new KxOpZorGuidStoreWriteChunk(&out, out.MakeName(KxOpZavStream::kGuidStoreChunk), scene);
    if (scene->HasStatistics())
        new KxOpZorStatsWriteChunk(&out, out.MakeName(KxOpZorChunkNames::kStats), scene);
    KxOpZavStream::WriteSceneChunks(out, scene, nullptr);
}

// The document written into file (open for writing at its start); false when a chunk or the
// container failed. With geometry the scene carries the save's page numbering and page file
// while it is written; its references then name the pages written.
inline bool WriteDocument(FILE* file, KxOpZorDocumentScene* scene, const Layout& layout) {
    KxOpGeomIndexTable own;
    if (layout.geometry) {
        scene->writeState = layout.table ? layout.table : &own;
        scene->SetWritePageFile(new KxOpGeomChunkPageFile(nullptr, 0));
    }
    KxUChunkFileHandle handle(file);
    KxOpZavWriteChunkStream out(&handle, KxOpElementRWContext::ePurposeDocument, scene->GetPartition());
    if (!out.SetDocumentVersion(layout.version)) return false;
    out.SetCompression(true);
    AddDocumentChunks(out, scene, layout);
    const bool ok = out.Open() && out.WriteChunks(nullptr) && out.Close();
    KxOaStreamContext::SetPartition(&out.GetArchive().GetSceneContext(), nullptr);
    out.GetArchive().GetGraphicsContext().SetPageFile(nullptr);
    scene->writeState = nullptr;
    return ok && std::fflush(file) == 0;
}

// Reads a document's chunks back into a scene: the document chunks through their read classes
// (the prefix as set), everything else as the element layer does. The scene's partition comes from
// the partition chunk.
class Reader : public KxOpZorReadChunkStream {
public:
    Reader(const char16_t* path, KxUChunkFile* file, KxOpZorDocumentScene* scene)
        : KxOpZorReadChunkStream(path, file, scene), scene(scene) {
        // The document stores the partition's pieces in chunks of their own.
        sceneContext->splitProperties = 1;
        graphics->paging = 1;
    }

    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, KxOpZorChunkNames::kPublish) == 0)
            return new KxOpZorPublishReadChunk(this, name);
        const char* rest = KxOpZavStream::StripPrefix(name, m_prefix);
        if (!rest) return nullptr;
        if (std::strcmp(rest, KxOpZorChunkNames::kPartition) == 0)
            return new KxOpZorPartitionReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kLogicalHierarchy) == 0)
            return new KxOpZorLogicalHierarchyReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kSpatialHierarchy) == 0)
            return new KxOpZorSpatialHierarchyReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kFragments) == 0)
            return new KxOpZorFragmentsReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kSharedNodes) == 0)
            return new KxOpZorSharedNodesReadChunk(this, name, &graphics->sharedNodes);
        if (std::strcmp(rest, KxOpZorChunkNames::kStats) == 0)
            return new KxOpZorStatsReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kGeometryCompress) == 0)
            return new KxOpZorGeometryCompressReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZavStream::kGuidStoreChunk) == 0)
            return new KxOpZavGuidStoreReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kGeometry) == 0)
            return new KxOpZorGeometryReadChunk(this, name, scene);
        if (std::strcmp(rest, KxOpZorChunkNames::kPartitionProps) == 0)
            return KxOaPartition::CreatePropsReadChunk(this, name);
        return KxOpZavReadChunkStream::CreateChunk(name);
    }

    KxUReadChunk* Find(const char* name) {
        m_nameScratch.Assign(m_prefix.GetData() ? m_prefix.GetData() : "");
        m_nameScratch.Append(name);
        const int32_t at = FindChunk(m_nameScratch.GetData());
        return at < 0 ? nullptr : GetChunk(at);
    }

    // The chunk of that name read when present; false when it fails.
    bool ReadIfPresent(const char* name) {
        KxUReadChunk* chunk = Find(name);
        return !chunk || chunk->Read(nullptr, 0, 1);
    }

    // The document's read order over the chunks this layer knows: compression settings, partition,
    // the property chunk's index, logical hierarchy, the geometry chunk's index, fragments, spatial
    // hierarchy, shared nodes, all geometry unless paged, then every other chunk. The references
    // are read through a page file over the holder (which keeps this stream); paged, they keep it.
    // False at the first failure, or when the partition is missing.
    bool ReadDocument(KxOpZorStreamHolder* holder = nullptr, bool paged = false) {
        if (!Open()) return false;
        if (!ReadIfPresent(KxOpZorChunkNames::kGeometryCompress)) return false;
        KxUReadChunk* partitionChunk = Find(KxOpZorChunkNames::kPartition);
        if (!partitionChunk || !partitionChunk->Read(nullptr, 0, 1) || !scene->GetPartition()) return false;
        partition = scene->GetPartition();
        auto* geometry = static_cast<KxOpZorGeometryReadChunk*>(Find(KxOpZorChunkNames::kGeometry));
        if (geometry) {
            if (!holder || !geometry->OpenHeader()) return false;
            graphics->SetPageFile(new KxOpGeomChunkPageFile(holder, FindChunk(geometry->name.GetData())));
        }
        auto* props = static_cast<KxOaPartitionPropsReadChunkImpl*>(Find(KxOpZorChunkNames::kPartitionProps));
        if (auto* logical =
                static_cast<KxOpZorLogicalHierarchyReadChunk*>(Find(KxOpZorChunkNames::kLogicalHierarchy))) {
            if (props && !props->EnsureHeader()) return Detach();
            logical->props = props;
            if (!logical->Read(nullptr, 0, 1)) return Detach();
            if (props && partition->PageInAll() == 0) return Detach();
        } else if (props) {
            return Detach();
        }
        bool ok = ReadIfPresent(KxOpZorChunkNames::kFragments) &&
                  ReadIfPresent(KxOpZorChunkNames::kSpatialHierarchy) &&
                  ReadIfPresent(KxOpZorChunkNames::kSharedNodes);
        if (ok && geometry && !paged) {
            geometry->ReadSubChunks();
            ok = geometry->stream.error == 0;
        }
        graphics->SetPageFile(nullptr);
        return ok && ReadAll(nullptr, 0, 1);
    }

    KxOpZorDocumentScene* scene;  // not owned

private:
    bool Detach() {
        graphics->SetPageFile(nullptr);
        return false;
    }
};

// Asks every shape's reference for its geometry; counts the geometries that came.
class PageInAll : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        auto* core = static_cast<KxOaCoreShape*>(shape);
        if (core->geometryRef && core->geometryRef->GetGeometry(0)) ++loaded;
    }
    int32_t loaded = 0;
};

// Counts the shapes of a culling hierarchy, and those whose geometry is in memory.
class ShapeCounter : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        ++shapes;
        auto* core = static_cast<KxOaCoreShape*>(shape);
        if (core->geometryRef && core->geometryRef->PeekGeometry()) ++withGeometry;
    }
    int32_t shapes = 0;
    int32_t withGeometry = 0;
};

// A document read back into a scene of its own; the holder keeps the reader, and a paged scene's
// references keep the holder through their page file.
class ReadBack {
public:
    ReadBack(KxUChunkFile* file, bool paged, const char16_t* sheetId = u"S")
        : scene(new KxOpZorDocumentScene("kxodpscene")),
          reader(new Reader(u"/m.zor", file, scene)),
          holder(new KxOpZorStreamHolder(reader, u"/m.zor", nullptr)) {
        reader->SetPrefix(sheetId);
        ok = reader->ReadDocument(holder, paged);
    }
    ~ReadBack() {
        delete scene;
        holder->Release();
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    KxOpZorDocumentScene* scene;
    Reader* reader;
    KxOpZorStreamHolder* holder;
    bool ok = false;
};

}  // namespace zor_testing
