#pragma once
#include <cstdint>

#include "geometry/multi_dict.h"
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "scene/graph_data.h"

class KxOaCoreShape;
class KxOaGeometryPiece;
class KxOaGraphBaseData;
class KxOaGraphReaderOutput;
class KxOaNode;
class KxOaPath;
class KxOaSceneBase;
class KxOglAppearance;

// The pieces one geometry node generated, shared by every occurrence of the node during a build.
class KX_API KxOaGeomAttrib : public KxOgMultiDictAttrib {
public:
    KxOaGeomAttrib() = default;
    ~KxOaGeomAttrib() override;  // deletes the pieces

    KxUPtrVector<KxOaGeometryPiece> pieces;
};

// One appearance (counted) made for one combination of material and lustre material.
class KX_API KxOaAppAttrib : public KxOgMultiDictAttrib {
public:
    explicit KxOaAppAttrib(KxOglAppearance* appearance);
    ~KxOaAppAttrib() override;

    KxOglAppearance* appearance;
};

// Turns the node graph below a root into core shapes: it walks every path down to the geometry
// nodes, carrying what each path inherits, makes each geometry node's pieces once, one shape per
// piece and occurrence, and hands them in a shape record to its output. Full passes visit every
// node; update passes (mode 2) only what lies below a change. Pieces and appearances are cached for
// the reader's life, so that the passes of one build share them. Component "KxOaGraphReader".
class KX_API KxOaGraphReader {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // Modes of a pass.
    static constexpr int32_t kFullPass = 0;
    static constexpr int32_t kFullPassWithFragments = 1;
    static constexpr int32_t kUpdatePass = 2;
    // Nodes deeper than this on a path are not visited: programs can build graphs deeper than
    // any stream holds, and every level of a visit is a level of the call stack.
    static constexpr int32_t kMaxDepth = 1000;

    // Gets the count of pieces made so far and its data; false cancels the making of pieces.
    using ProgressCallback = bool (*)(int32_t count, void* data);

    KxOaGraphReader();
    ~KxOaGraphReader();  // the cache with its pieces and appearances, then the records
    KxOaGraphReader(const KxOaGraphReader&) = delete;
    KxOaGraphReader& operator=(const KxOaGraphReader&) = delete;

    void SetProgress(ProgressCallback callback, void* data) {
        m_progress = callback;
        m_progressData = data;
    }

    // One pass from root into output (null: none); clears the change flags it reached.
    void Run(KxOaNode* root, int32_t mode, KxOaGraphReaderOutput* output);

    // Called back by the nodes' BuildTraversalState.
    // Visits node as a child of the parent state's node, unless nothing changed there.
    void VisitNode(KxOaNode* node, int32_t changed, int32_t mask, int32_t update, KxOaGraphState* parent);
    // Fills record from the state: pieces when the geometry changed, run transform and appearance
    // for the parts that are valid.
    void BuildShapeRecord(KxOaGraphState* state, KxOaGraphShapeRecord* record);
    KxOaInstanceLink* GetStateLink(const KxOaGraphState* state) const { return state->link; }
    // The record's shapes join the link's list (nothing without a link).
    void AttachShapes(KxOaGraphShapeRecord* record, KxOaInstanceLink* link);
    // The nodes from the pass's root down to the state's node.
    void GetStatePath(const KxOaGraphState* state, KxOaPath* out) const;
    // Every part counts as settled from above, and the parts of the state's records as changed.
    void ForceFullState(KxOaGraphState* state);
    // A record for an existing shape, which goes into it (with copy, a fresh shape over the same
    // geometry goes in instead and the original stays where it is).
    void RecordFromShape(KxOaGraphShapeRecord* record, KxOaCoreShape* shape, bool copy);
    // Combines from, the inner record, into into, the outer one.
    void MergeRecords(const KxOaGraphShapeRecord* from, KxOaGraphShapeRecord* into);
    // Deletes the shapes still held, releases the run transform, forgets the appearance.
    void ClearRecord(KxOaGraphShapeRecord* record);

    KxOaGraphReaderOutput* GetOutput() const { return m_output; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetAttributeMask() const { return m_attributeMask; }
    int32_t GetProgressCount() const { return m_progressCount; }
    bool IsCancelled() const { return m_cancelled != 0; }
    KxOaGraphShapeRecord* GetGeometryRecord() { return &m_geometryRecord; }
    KxOaGraphShapeRecord* GetFragmentRecord() { return &m_fragmentRecord; }

private:
    void Begin(KxOaNode* root, int32_t mode, KxOaGraphReaderOutput* output);
    void End();
    KxOaGraphBaseData* FindRecord(KxOaSceneBase* object) const;
    void MapRecord(KxOaSceneBase* object, KxOaGraphBaseData* record);  // counts the object
    KxOaGraphNodeData* MakeNodeRecord(KxOaNode* node);
    void LinkChildState(KxOaGraphState* parent, KxOaGraphState* child);
    void BuildGeometryPieces(KxOaGraphState* state, KxOaGraphShapeRecord* record);
    void BuildAppearance(const KxOaGraphState* state, KxOaGraphShapeRecord* record);
    void Step();

    KxOgMultiDict* m_cache;
    KxUDict m_recordMap;                        // object -> record
    KxUPtrVector<KxOaGraphBaseData> m_records;  // the mapped records, in mapping order
    KxOaGraphReaderOutput* m_output = nullptr;
    int32_t m_mode = 0;
    int32_t m_attributeMask = 0;
    int32_t m_progressCount = 0;
    int32_t m_cancelled = 0;
    ProgressCallback m_progress = nullptr;
    void* m_progressData = nullptr;
    KxOaGraphShapeRecord m_geometryRecord;
    KxOaGraphShapeRecord m_fragmentRecord;
};
