// Raw path dictionaries read from a scene stream after the object their entries refer to, then
// walked, copied, folded and measured. Head byte: bit 0 also measures boxes and containment. The
// stream carries its own header.
#include "fuzz/fuzz_path_dicts.h"
#include "fuzz/fuzz_setup.h"
#include "math/box.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPathDictSetUp();
    if (size > 1 << 20) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxOaStreamContext context;
    KxOaNode* model = nullptr;
    KxOaPathDict dict;
    {
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, &context);
        if (reader.Begin(true, false)) {
            const int32_t number = reader.NextObjectNumber();
            KxOaBase* object = KxOaReadObject(&reader);
            if (object && KxOaTypeIsKindOf(object->GetType(), KxOaNode::GetClassType())) {
                model = static_cast<KxOaNode*>(object);
                model->AddRef();
            } else if (object) {
                // The tree read next may name the object again: it must then read as null.
                KxOaDropUnclaimed(&reader, number, object, KxOaGetStreamTypeOf(object->GetType()));
            }
            dict.SetRootNode(model);
            if (!reader.error) dict.ReadTree(&reader);
            reader.End(true);
        }
    }
    // A good read leaves the nodes it defined to the dictionary's holder: the harness holds every
    // entry's node until the end. A failed read has emptied the dictionary.
    std::vector<KxOaNode*> held;
    KxOaPathDictIterator it;
    for (it.BeginAll(dict); it.current; it.Next()) {
        it.current->node->AddRef();
        held.push_back(it.current->node);
    }
    int32_t leaves = 0;
    for (it.BeginLeaves(dict); it.current && leaves < 4096; it.NextLeaf()) {
        KxOaPathDictNode* entry = nullptr;
        (void)dict.Lookup(it.path, &entry);
        ++leaves;
    }
    KxOaPathDictNode* clone = dict.CloneTree();
    KxOaPathDictNode::Free(&clone);
    if (flags & 1) {
        KxLBox3f box;
        dict.ComputeBoundingBox(&box);
        (void)dict.ContainsNode(model);
    }
    dict.CollapseAll();
    dict.Clear();
    for (KxOaNode* node : held) KxOaBase::Release(node);
    context.Clear();
    if (model) KxOaBase::Release(model);
    return 0;
}
