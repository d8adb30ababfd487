#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/node_overrides_element.h"
#include "kernel/state_watcher.h"
#include "scene/archive.h"

#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// The models of the node-override tests, harness and benchmark: a partition of `levels` levels of
// `fanOut` groups, every group of a level holding every group of the next and the last level
// holding fanOut geometry nodes, so that fanOut^(levels + 1) leaf occurrences come from a few
// nodes. Each leaf occurrence gets one core shape when asked.
namespace node_overrides_testing {

// What a document over a model of core shapes needs running, with the node-overrides class.
class Components {
public:
    Components() {
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        KxOaArchive::Initialise();
        KxOaGroup::Initialise();
        KxOaPartition::Initialise();
        KxOcTraversable::Init();
        KxOaCoreShape::Initialise();
        KxOpNodeOverridesElement::Init();
    }
    ~Components() {
        KxOpNodeOverridesElement::Term();
        KxOaCoreShape::Terminate();
        KxOcTraversable::Term();
        KxOaPartition::Terminate();
        KxOaGroup::Terminate();
        KxOaArchive::Terminate();
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
    }
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;
};

class SharedTree {
public:
    SharedTree(int32_t fanOut, int32_t levels, bool withShapes) {
        std::vector<KxOaNode*> below;
        for (int32_t i = 0; i < fanOut; ++i) below.push_back(new KxOaExGeometry);
        leafNodes = below;
        for (int32_t level = 0; level < levels; ++level) {
            std::vector<KxOaNode*> groups;
            for (int32_t i = 0; i < fanOut; ++i) {
                auto* group = new KxOaExGroup;
                for (KxOaNode* child : below) group->AddChild(child);
                groups.push_back(group);
            }
            below = groups;
        }
        topNodes = below;
        partition = new KxOaPartition(2);
        partition->AddRef();
        for (KxOaNode* child : below) partition->AddChild(child);
        partition->BuildInstanceLinks(nullptr, partition, false);
        for (KxOaInstanceLink* link = Root(); link;) {
            if (!link->firstChild && KxOaLinkAsGeometry(link)) leaves.push_back(link);
            link = NextPreOrder(link);
        }
        if (!withShapes) return;
        shapes.reserve(leaves.size());
        for (KxOaInstanceLink* leaf : leaves) {
            auto* shape = new KxOaCoreShape;
            KxOaCoreShape::AddToLink(leaf, shape, false);
            shapes.push_back(shape);
        }
    }
    ~SharedTree() {
        for (KxOaCoreShape* shape : shapes) delete shape;
        KxOaBase::Release(partition);
    }
    SharedTree(const SharedTree&) = delete;
    SharedTree& operator=(const SharedTree&) = delete;

    KxOaInstanceLink* Root() const { return partition->GetFirstLink(); }

    // Pre-order successor within the whole tree; null past the last link.
    static KxOaInstanceLink* NextPreOrder(KxOaInstanceLink* link) {
        if (link->firstChild) return link->firstChild;
        while (link && !link->nextSibling) link = link->parent;
        return link ? link->nextSibling : nullptr;
    }

    KxOaPartition* partition;
    std::vector<KxOaNode*> leafNodes;
    std::vector<KxOaNode*> topNodes;
    std::vector<KxOaInstanceLink*> leaves;  // pre-order
    std::vector<KxOaCoreShape*> shapes;     // parallel to leaves
};

// The bytes write leaves in a stream of the version whose path table numbers every link of the
// partition, in the schema's format when one is given (which names need); error receives the
// stream's error.
template <typename Write>
std::vector<uint8_t> WriteWithTable(KxOaPartition* partition, int32_t version, int32_t purpose, Write write,
                                    int32_t* error, KxUStreamSchema* schema = nullptr) {
    KxUStreamBuffer buffer;
    KxUWriteStream stream(&buffer);
    if (schema) stream.SetSchema(schema);
    stream.Begin(false, false);
    stream.schemaVersion = version;
    KxOaStreamContext scene;
    KxOaStreamContext::SetPartition(&scene, partition);
    KxOaStreamContext::Attach(stream, &scene);
    scene.pathIndexTable->NumberAll(&stream);
    {
        KxOpElementWriteContext context(&stream, purpose, nullptr, partition, nullptr);
        write(context);
    }
    *error = stream.error;
    KxOaStreamContext::Attach(stream, nullptr);
    stream.End();
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

// Reads the bytes the same way; the stream's error.
template <typename Read>
int32_t ReadWithTable(KxOaPartition* partition, int32_t version, int32_t purpose, const uint8_t* bytes,
                      size_t size, Read read, KxUStreamSchema* schema = nullptr) {
    std::vector<uint64_t> aligned(size / 8 + 1);
    if (size) std::memcpy(aligned.data(), bytes, size);
    KxUStreamBuffer buffer;
    buffer.SetBuffer(aligned.data(), size, 0);
    KxUReadStream stream(&buffer);
    if (schema) stream.SetSchema(schema);
    stream.Begin(false, false);
    stream.schemaVersion = stream.dataVersion = version;
    KxOaStreamContext scene;
    KxOaStreamContext::SetPartition(&scene, partition);
    KxOaStreamContext::Attach(stream, &scene);
    scene.pathIndexTable->CollectAll(&stream);
    {
        KxOpElementReadContext context(&stream, purpose, nullptr, partition, nullptr);
        read(context);
    }
    const int32_t error = stream.error;
    KxOaStreamContext::Attach(stream, nullptr);
    stream.End(false);
    return error;
}

}  // namespace node_overrides_testing
