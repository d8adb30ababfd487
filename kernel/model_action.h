#pragma once
#include "math/transform.h"
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "scene/path_void_ptr_dict.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOaPath;
class KxOaPathDict;
class KxOaPathIndexTable;
class KxOpElementRWContext;

// What every element is handed when the model changes under the document's data or when its node
// references must be gathered: kind 0 drops references to occurrences Accept rejects, kind 1
// collects the paths an undo record or duplicate will write (into a path dictionary, or the path
// index table of the context's stream), kind 2 carries a transform for positions in model
// coordinates. The base action accepts every occurrence.
class KX_API KxOpModelAction : public KxOaPathValidator {
public:
    enum : int32_t { eFilter = 0, eCollect = 1, eTransform = 2 };

    explicit KxOpModelAction(int32_t kind);
    KxOpModelAction(const KxLTransform3f& transform, int32_t value);
    // Kind 1 into a path dictionary (the undo record's), the context naming the stream.
    KxOpModelAction(KxOaPathDict* pathTable, KxOpElementRWContext* context, void* object);
    // Kind 1 into the path index table of the context's stream (duplicates).
    KxOpModelAction(KxOpElementRWContext* context, void* object);
    virtual ~KxOpModelAction();
    KxOpModelAction(const KxOpModelAction&) = delete;
    KxOpModelAction& operator=(const KxOpModelAction&) = delete;

    virtual bool Accept(KxOaInstanceLink* link);
    bool IsLinkValid(KxOaInstanceLink* link) final { return Accept(link); }

    // Kind 1: what an element will write, into whichever table the action collects in.
    void AddLink(KxOaInstanceLink* link);
    void AddPath(const KxOaPath& path);
    void AddNode(KxOaNode* node);  // every occurrence

    // Kind 0 removes, last to first, every link Accept rejects; kind 1 collects every link.
    void FilterLinks(KxUPtrVector<KxOaInstanceLink>* links);
    // Kind 0 drops the rejected entries (their values released through the dictionary's owner);
    // kind 1 collects the keys for the context's stream.
    void FilterDictionary(KxOaPathVoidPtrDict* dict);

    // True when the object had not been visited with this action before; it is now.
    bool Visit(const void* object);

    int32_t kind;
    KxUDict visited;
    KxOaPathDict* pathTable = nullptr;
    KxOaPathIndexTable* indexTable = nullptr;
    KxOpElementRWContext* context = nullptr;
    void* object = nullptr;
    KxLTransform3f transform;  // the identity for kinds other than 2
    int32_t value = 0;
};
