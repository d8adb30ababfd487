#pragma once
#include <cstdint>
#include <deque>

#include "storage/object_stream.h"

// The classes of the object-stream tests: P nodes hold a value and a child, and D nodes, which
// only writers declare, add values that only D's writer knows. A read stream's user word 0 holds
// the std::deque<Node> that its objects are made in.
namespace stream_test {

struct Node {
    int32_t value = 0;
    Node* child = nullptr;
    bool derived = false;
    int32_t finished = 0;
};

inline std::deque<Node>* Pool(KxUReadStream* stream) {
    return reinterpret_cast<std::deque<Node>*>(stream->userWords[0]);
}

inline bool WriteP(KxUWriteStream* stream, int32_t, void* object) {
    const Node* node = static_cast<const Node*>(object);
    stream->WriteInt32Value(node->value);
    stream->WriteObjectRef(node->child, 0, nullptr);
    return true;
}

inline bool WriteD(KxUWriteStream* stream, int32_t classIndex, void* object) {
    WriteP(stream, classIndex, object);
    const int32_t three[3] = {7, -8, 9};
    stream->WriteReal(2.5);
    stream->WriteString("extra \"values\"");
    stream->WriteInt32Array(nullptr, 0);
    stream->WriteInt32Array(three, 3);
    stream->WriteUInt64(0x1122334455667788ull);
    return true;
}

inline void* CreateNode(KxUReadStream* stream, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    Pool(stream)->emplace_back();
    return &Pool(stream)->back();
}

inline bool ReadP(KxUReadStream* stream, int32_t, void* object) {
    Node* node = static_cast<Node*>(object);
    node->value = stream->ReadInt32();
    node->child = static_cast<Node*>(stream->ReadObjectRef(nullptr, nullptr));
    return stream->error == 0;
}

inline void Finish(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    ++static_cast<Node*>(object)->finished;
}

inline void SetP(KxUStreamClass* entry) {
    entry->SetName("P");
    entry->write = WriteP;
    entry->create = CreateNode;
    entry->read = ReadP;
    entry->finish = Finish;
    entry->parent = -1;
}

// D, declared by the writer with parent P at index 0.
inline void SetD(KxUStreamClass* entry) {
    entry->SetName("D");
    entry->write = WriteD;
    entry->parent = 0;
}

}  // namespace stream_test
