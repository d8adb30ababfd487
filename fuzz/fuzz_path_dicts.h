#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_paths.h"
#include "fuzz/fuzz_setup.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path_dict.h"
#include "scene/path_identity.h"
#include "scene/path_index_table.h"
#include "scene/path_void_ptr_dict.h"
#include "scene/stream_context.h"

// The classes of the path dictionary harnesses and their seeds, started once.
inline void KxFuzzPathDictSetUp() {
    static const bool done = [] {
        KxFuzzPathSetUp();
        KxOaPartition::Initialise();
        return true;
    }();
    (void)done;
}

// The placed model the identity harness fits paths into, made afresh for every input and freed
// with its instance tree: partition R over groups A and B, the group S shared by both, the named
// group X below A holding GUID 1 of R's store, and an unnamed group below B.
class KxFuzzPathModel {
public:
    KxFuzzPathModel() {
        KxFuzzPathDictSetUp();
        root = new KxOaPartition(1);
        root->AddRef();
        root->SetUserName(u"R");
        auto* store = new KxOaGuidStore;
        KxUGuid guid;
        const uint8_t bytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 1};
        guid.FromBytes(bytes);
        store->Add(guid);
        root->SetGuidStore(store);
        auto* a = new KxOaExGroup;
        a->SetUserName(u"A");
        auto* b = new KxOaExGroup;
        b->SetUserName(u"B");
        auto* s = new KxOaExGroup;
        s->SetUserName(u"S");
        auto* x = new KxOaExGroup;
        x->SetUserName(u"X");
        x->SetStoreIndex(1);
        a->AddChild(s);
        a->AddChild(x);
        b->AddChild(s);
        b->AddChild(new KxOaExGroup);
        root->AddChild(a);
        root->AddChild(b);
        root->BuildInstanceLinks(nullptr, root, false);
    }
    ~KxFuzzPathModel() {
        root->ClearInstanceLinks(true);
        KxOaBase::Release(root);
    }
    KxFuzzPathModel(const KxFuzzPathModel&) = delete;
    KxFuzzPathModel& operator=(const KxFuzzPathModel&) = delete;

    KxOaGroup* Shared() const {
        return static_cast<KxOaGroup*>(static_cast<KxOaGroup*>(root->GetChild(0))->GetChild(0));
    }
    // Every node below R on the path of its first occurrence.
    void AddLeaves(KxOaPathDict* dict) const {
        dict->SetRootNode(root);
        for (KxOaLinkIterator it(root->GetFirstLink()); it.current; it.Next())
            if (!it.current->firstChild) dict->AddLink(it.current);
    }

    KxOaPartition* root;
};

// A group hierarchy, then a raw dictionary of paths into it that refer back to its nodes; the
// head byte of the raw harness (0) comes first.
inline std::vector<uint8_t> KxFuzzRawPathDictStream(int32_t version, int32_t text) {
    KxFuzzPathDictSetUp();
    auto* site = new KxOaExGroup;
    site->AddRef();
    auto* unit = new KxOaExGroup;
    auto* pump = new KxOaExGroup;
    auto* valve = new KxOaExGroup;
    unit->AddChild(pump);
    unit->AddChild(valve);
    site->AddChild(unit);
    KxOaPathDict dict;
    dict.SetRootNode(site);
    for (KxOaNode* leaf : {static_cast<KxOaNode*>(pump), static_cast<KxOaNode*>(valve)}) {
        KxOaPath path;
        path.Append(site);
        path.Append(unit);
        path.Append(leaf);
        dict.AddPath(path);
    }
    std::vector<uint8_t> bytes = KxFuzzWriteSceneStream(version, text, 0, [&](KxUWriteStream& writer) {
        KxOaWriteObject(&writer, site);
        dict.WriteTree(&writer);
    });
    dict.Clear();
    KxOaBase::Release(site);
    bytes.insert(bytes.begin(), uint8_t(0));
    return bytes;
}

// The model's leaf paths in the identity form at a version with the flags, then references: every
// entry's number, one list of them, the node of S by its leaf entries, and the single-path form
// of each leaf. The head byte of the identity harness (the read flags, 0) comes first.
inline std::vector<uint8_t> KxFuzzIdentityPathStream(int32_t version, uint32_t flags) {
    KxFuzzPathModel model;
    KxOaPathDict dict;
    model.AddLeaves(&dict);
    std::vector<uint8_t> bytes = KxFuzzWriteSceneStream(version, 0, 0, [&](KxUWriteStream& writer) {
        dict.WriteIndexed(&writer, flags);
        KxOaPathDictIterator it;
        for (it.BeginLeaves(dict); it.current; it.NextLeaf()) dict.WritePathRef(&writer, it.path);
        dict.WritePathRefsOf(&writer, dict);
        dict.WriteNodeRefs(&writer, model.Shared());
        for (it.BeginLeaves(dict); it.current; it.NextLeaf()) KxOaPathWriteIdentity(it.path, &writer, flags);
    });
    bytes.insert(bytes.begin(), uint8_t(0));
    return bytes;
}

// The rest of the input as a scene stream with its header, read through a scene context by read;
// the context is cleared after the stream ends.
template <typename Read>
void KxFuzzReadPathStream(KxFuzzInput& input, Read read) {
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxOaStreamContext context;
    {
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, &context);
        if (reader.Begin(true, false)) {
            read(&reader, &context);
            reader.End(true);
        }
    }
    context.Clear();
}

// Values of the value dictionaries the harnesses read: small numbers written as int32, nothing to
// free.
class KxFuzzNumberOwner : public KxOaPathVoidPtrDictOwner {
public:
    void Release(void*) override {}
    void WriteValue(KxUWriteStream* stream, void* value) override {
        stream->WriteInt32Value(int32_t(reinterpret_cast<uintptr_t>(value)));
    }
    void* ReadValue(KxUReadStream* stream) override {
        return reinterpret_cast<void*>(uintptr_t(uint32_t(stream->ReadInt32())));
    }
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return true; }
    void* Clone(void* value) override { return value; }
};

// The model's leaf occurrences and the shared group S, numbered whole or written as a path map at
// a version with the flags; then references: each leaf, a list of the leaves and null, S by its
// occurrences, and a value dictionary in the table form. The head byte of the index table harness
// (bit 1: complete) comes first.
inline std::vector<uint8_t> KxFuzzPathIndexTableStream(int32_t version, uint32_t flags, bool complete) {
    KxFuzzPathModel model;
    KxFuzzNumberOwner owner;
    KxOaPathVoidPtrDict values(&owner);
    KxUPtrVector<KxOaInstanceLink> leaves;
    for (KxOaLinkIterator it(model.root->GetFirstLink()); it.current; it.Next()) {
        if (it.current->firstChild) continue;
        leaves.PushBack(it.current);
        values.Set(it.current, reinterpret_cast<void*>(uintptr_t(leaves.GetLength())));
    }
    values.SetNode(model.Shared(), reinterpret_cast<void*>(uintptr_t(99)));
    std::vector<uint8_t> bytes = KxFuzzWriteSceneStream(version, 0, 0, [&](KxUWriteStream& writer) {
        KxOaStreamContext* context = KxOaStreamContext::Get(writer);
        KxOaStreamContext::SetPartition(context, model.root);
        KxOaPathIndexTable* table = context->pathIndexTable;
        if (complete) {
            table->NumberAll(&writer);
        } else {
            values.RegisterKeys(context, table, nullptr);
            table->Write(&writer, flags);
        }
        for (int32_t i = 0; i < leaves.GetLength(); ++i) table->WriteNodeRef(&writer, leaves.GetAt(i));
        leaves.PushBack(nullptr);
        table->WriteNodeRefs(&writer, leaves);
        table->WriteNodeByLinks(&writer, model.Shared());
        values.WriteByTable(&writer, nullptr, nullptr);
    });
    bytes.insert(bytes.begin(), uint8_t(complete ? 2 : 0));
    return bytes;
}
