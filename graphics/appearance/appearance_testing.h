#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/graphics_testing.h"
#include "storage/stream_buffer.h"
#include "storage/xref_table.h"

// Object streams of the appearance tests: nodes written as typed references at one version and
// read back in order, with an optional graphics database and cross-reference table on each side.
namespace appearance_test {

struct Released {
    void operator()(KxOglNode* node) const {
        if (node) KxOglNode::Release(node);
    }
};
template <typename Node = KxOglNode>
using Held = std::unique_ptr<Node, Released>;

// Takes the first reference of a node for the test.
template <typename Node>
Held<Node> Hold(Node* node) {
    if (node) node->AddRef();
    return Held<Node>(node);
}

class NodeStreams {
public:
    explicit NodeStreams(int32_t version) : m_version(version) {}

    // Each node through KxOglNode::WriteTyped; the stream's error in error.
    void Write(const std::vector<KxOglNode*>& nodes, KxOglDB* database = nullptr,
               KxUXRefTableStreamContext* table = nullptr) {
        KxUWriteStream writer(&m_sink);
        graphics_test::BeginWrite(writer, m_version, database, &m_tag);
        writer.SetXRefTable(table);
        for (KxOglNode* node : nodes) KxOglNode::WriteTyped(&writer, node);
        error = writer.error;
        writer.End();
    }
    // count nodes, each counted for the caller; reading stops at the first error.
    std::vector<Held<>> Read(int32_t count, KxOglDB* database = nullptr,
                             KxUXRefTableStreamContext* table = nullptr) {
        std::vector<Held<>> nodes;
        KxUReadStream reader(&m_sink);
        graphics_test::BeginRead(reader, database);
        reader.SetXRefTable(table);
        for (int32_t i = 0; i < count && !reader.error; ++i)
            nodes.push_back(Hold(KxOglNode::ReadNode(&reader)));
        error = reader.error;
        reader.End(false);
        return nodes;
    }
    KxUStreamBuffer& GetSink() { return m_sink; }

    int32_t error = 0;

private:
    int32_t m_version;
    KxUStreamBuffer m_sink;
    KxUString8 m_tag;
};

}  // namespace appearance_test
