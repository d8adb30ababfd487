#pragma once
#include <cstdint>

#include "math/box.h"
#include "math/transform.h"
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/fixed_allocator.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/path.h"
#include "scene/pointer_map.h"
#include "storage/guid.h"
#include "viewer/visitor.h"

class KxOaGroup;
class KxOaGuidNodeIndex;
class KxOaInstanceLink;
class KxOaNode;
class KxOaPartition;
class KxOcTraversable;
class KxUReadStream;
class KxUWriteStream;

// Entry flag bits of the identity form of a path.
enum : uint32_t {
    kKxOaPathStreamType = 0x1,
    kKxOaPathClassUserName = 0x2,
    kKxOaPathUserName = 0x4,
    kKxOaPathId = 0x8,
    kKxOaPathBox = 0x10,
    kKxOaPathOwnBox = 0x20,
    kKxOaPathChildIndex = 0x40,
    kKxOaPathNameText = 0x80,
    kKxOaPathFragmentKeys = 0x100,
    kKxOaPathGuid = 0x200,
    // The bits a node may lack: with any of them requested, every entry carries its own flag word.
    kKxOaPathOptionalMask = 0x38E,
};

// Match states of stored paths read back.
enum : int32_t {
    kKxOaPathStateNone = 0,
    kKxOaPathStateExact = 1,
    kKxOaPathStateBox = 2,
    kKxOaPathStateGuid = 3,
    kKxOaPathStateApproximate = 4,
    kKxOaPathStateAmbiguous = 5,
    kKxOaPathStateNotFound = 6,
};

// The flag bits a writer may request at the write stream's version: fragment keys from 5, GUIDs
// from 305.
KX_API uint32_t KxOaPathFlagMaskForStream(const KxUWriteStream* stream);
KX_API bool KxOaPathFitIsNearOne(double score);  // above 1 less the length tolerance
// How alike two boxes are: the smaller extent sum over that of their union (1 for equal boxes).
KX_API double KxOaBox3fSimilarity(const KxLBox3f& a, const KxLBox3f& b);

// What identifies a node among its siblings, as a writer gathers it; texts point into the node or
// into the fit's scratch strings and live until the next gathering.
struct KxOaPathNodeIdentity {
    uint32_t flags = 0;  // the requested bits the node can supply
    int32_t typeId = 0;
    const char16_t* classUserName = nullptr;
    const char16_t* userName = nullptr;
    const char16_t* nameText = nullptr;
    uint64_t id = 0;
    const KxUGuid* guid = nullptr;
};

// One GUID match: a node carrying the GUID, one of its occurrences, and how far up its ancestors
// have been matched.
struct KxOaPathGuidCandidate {
    KxOaNode* node;
    KxOaInstanceLink* link;
    int32_t distance;
};

// One stored entry of a path being fitted (level 0 stands for the start node) and what the search
// learnt about it.
class KX_API KxOaPathFitLevel {
public:
    KxOaPathFitLevel() = default;
    ~KxOaPathFitLevel();
    KxOaPathFitLevel(const KxOaPathFitLevel&) = delete;
    KxOaPathFitLevel& operator=(const KxOaPathFitLevel&) = delete;

    void Swap(KxOaPathFitLevel& other);
    // Room in the try order for count indices.
    void ReserveOrder(int32_t count);

    uint32_t flags = 0;
    int32_t childIndex = -1;
    int32_t typeId = 0;
    KxUString classUserName;
    KxUString userName;
    KxUString nameText;
    uint64_t id = 0;
    KxUGuid guid;
    uint32_t guidIndex = 0;
    KxUIntVector fragmentKeys;  // the keys' 32-bit patterns
    int32_t writeIndex = 0;
    int32_t candidateIndex = -1;
    int32_t matchedIndex = -1;
    KxUIntVector indexPairs;             // (stored, matched) child indices seen below this entry
    int32_t pairsMaxStored = INT32_MIN;  // the largest stored index among the pairs
    KxOaNode* passed = nullptr;  // the last child that passed the tests outside the strict-GUID search
    KxUPtrVector<KxOaNode> boxCandidates;
    KxUPtrVector<KxOaPathGuidCandidate> guidCandidates;
    int32_t* order = nullptr;
    int32_t orderCapacity = 0;
    int32_t orderHead = 0;
    int32_t orderTail = 0;
};

// Reads stored paths back into the current model: a descent through the children in predicted
// order, a bounding-box search through the partition's traversal hierarchy, a look-up by GUID and
// partial matches, reporting how sure the match is. One fit serves every path of a stream: each
// record cuts the levels back to its depth, and index pairs, box cache, GUID indexes and claimed
// links carry over. A fit made without a root serves writers (box cache and scratch strings).
class KX_API KxOaPathFit : public KxOcVisitor {
public:
    KxOaPathFit();
    // mode bit 0 turns an ambiguous result into not found, bit 1 allows partial paths.
    KxOaPathFit(KxOaInstanceLink* root, int32_t mode, int32_t version, int32_t levelCapacity);
    ~KxOaPathFit() override;
    KxOaPathFit(const KxOaPathFit&) = delete;
    KxOaPathFit& operator=(const KxOaPathFit&) = delete;

    // Traversal walk of the box search.
    int32_t Enter(KxOcTraversable* node, uint32_t, void*) override { return PruneNode(node); }
    void VisitShape(KxOcShape* shape) override;
    int32_t PruneNode(KxOcTraversable* node);  // non-zero skips a group off the target box

    // The hierarchy the box search walks (none: no box search).
    void SetTraversalRoot(KxOcTraversable* root) { m_traversalRoot = root; }
    void SetBoxSearch(bool on) { m_boxSearch = on; }
    void SetGuidResolution(bool on) { m_guidResolution = on; }

    // Reading.
    KxOaPathFitLevel* PushLevel();  // its index pairs and the child that last passed cleared
    void TruncateLevels(int32_t count);
    int32_t GetLevelCount() const { return m_levelCount; }
    const KxOaPathFitLevel& GetLevel(int32_t index) const { return m_levels[index]; }
    void ReadStreamFlags(KxUReadStream* stream);  // and level 0
    void ReadEntry(KxUReadStream* stream);
    void ReadBoxes(KxUReadStream* stream);
    uint32_t GetPathFlags() const { return m_pathFlags; }

    // Searching.
    void Reset();
    const KxOaPath& Run(int32_t* state);
    KxOaInstanceLink* Next(int32_t* state);
    KxOaInstanceLink* GetResultLink();
    KxOaInstanceLink* ResolveLevel(int32_t level, int32_t* state);
    void ResolveByGuid(int32_t level);
    double GetBestScore() const { return m_bestScore; }
    const KxOaPath& GetBestPath() const { return m_best; }
    int32_t GetState() const { return m_state; }
    int32_t GetRootDepth() const { return m_aboveCount; }  // nodes above the root node

    // Writing.
    static void WriteStreamFlags(KxUWriteStream* stream, uint32_t flags);
    void WriteEntry(KxUWriteStream* stream, uint32_t flags, KxOaNode* parent, KxOaNode* node, int32_t* hint);
    void WriteBoxes(KxUWriteStream* stream, uint32_t flags, const KxOaPath& path);
    uint32_t GatherNodeIdentity(uint32_t flags, KxOaNode* node, KxOaPathNodeIdentity* out);

    // The box of the path's last node in its first node's coordinates, cached per instance link.
    void GetPathBox(const KxOaPath& path, int32_t version, KxLBox3f* out);
    static void ComputePathBox(const KxOaPath& path, int32_t version, KxLBox3f* out);

    KxOaNode* GetGuidPartition();
    KxOaGuidNodeIndex* GetGuidNodeIndex(KxOaPartition* partition);
    void CollectGuidCandidates(int32_t level);
    KxOaInstanceLink* DisambiguateGuidCandidates(int32_t level);

private:
    int32_t Descend(int32_t row);
    void BuildTryOrder(KxOaPathFitLevel* level, const KxUIntVector& pairs, int32_t n, const int32_t* tried,
                       int32_t triedCount);
    int32_t TryChild(KxOaGroup* group, int32_t row, int32_t index);
    bool IdentityMatches(const KxOaPathFitLevel& level, KxOaNode* child);
    int32_t Evaluate(int32_t depth);
    double Score(const KxOaPath& path, int32_t level);
    void CopyMatchedIndices(int32_t depth);
    void RecordIndexPairs();
    void ClearGuidCandidates(int32_t level);
    void ReserveMarks(int32_t count);
    KxOaNode* GetRootNode() const;
    const char16_t* ClassUserText(KxOaNode* node);

    // Configuration.
    KxOaInstanceLink* m_rootLink = nullptr;
    int32_t m_mode = 0;
    int32_t m_partial = 0;
    int32_t m_version = 0;
    KxOcTraversable* m_traversalRoot = nullptr;
    int32_t m_aboveCount = 0;
    KxLTransform3f m_aboveTransform;
    KxOaPath m_above;  // the nodes from the top node down to the root link's parent

    // Levels.
    KxOaPathFitLevel* m_levels = nullptr;
    int32_t m_levelCount = 0;
    int32_t m_levelCapacity = 0;

    // Stored path data.
    uint32_t m_pathFlags = 0;
    KxLBox3f m_targetBox{{1, 1, 1}, {0, 0, 0}};
    KxLBox3f m_worldBox{{1, 1, 1}, {0, 0, 0}};
    KxLBox3f m_ownBox{{1, 1, 1}, {0, 0, 0}};

    // Search state.
    KxOaPath m_current;
    KxOaPath m_best;
    KxOaInstanceLink* m_bestLeaf = nullptr;
    double m_bestScore = 0;
    int32_t m_state = kKxOaPathStateNotFound;
    int32_t m_nearOne = 0;
    int32_t m_bestDepth = 0;
    int32_t m_restricted = 0;
    int32_t m_strictGuid = 0;
    int32_t m_boxSearch = 1;
    int32_t m_guidResolution = 1;
    uint8_t* m_marks = nullptr;
    int32_t m_markCapacity = 0;
    int32_t m_entryCounter = 1;
    KxUString m_scratch[2];
    // By type: the class user name of the type's nodes that carry none of their own.
    KxUPtrVector<KxUString> m_typeTexts;
    KxOaPath m_scratchPath;
    KxOaPath m_savedPath;
    KxUDict m_visited;
    KxUDict m_claimed;
    KxUDict m_guidIndexes;  // partition to its KxOaGuidNodeIndex
    // The GUID partition found for the entry numbered m_guidPartitionEntry at level 1.
    int32_t m_guidPartitionEntry = -1;
    KxOaNode* m_guidPartition = nullptr;
    // Path boxes by instance link. A box asked for again (a prefix scored for each path below it,
    // a shape the search meets for several paths) is asked for soon after, and a bounded table
    // keeps the read of a large map from touching new memory for every path.
    KxOaPointerCache<KxLBox3f, 12> m_boxCache;
    KxUFixedAllocator m_candidatePool{sizeof(KxOaPathGuidCandidate), 8};
};

// The results of a multi-path read by entry number: for each number the key found for it (an
// instance link or a path dictionary entry), the score of the fit that found it and its state;
// numbers gives each key's number. Keys of the levels above come from parentOf.
class KX_API KxOaPathFitRecorder {
public:
    KxOaPathFitRecorder(KxUVoidPtrVector* entries, KxUIntVector* states, void* (*parentOf)(void*))
        : m_entries(entries), m_states(states), m_parentOf(parentOf) {}

    // levels is the length of the fitted path: states 2 and 3 record its deepest level only, the
    // others every level from the deepest up to level 1. A key already numbered elsewhere moves
    // only for a better score.
    void Record(const KxOaPathFit& fit, void* key, int32_t state, int32_t levels);

    KxUDoubleVector scores;
    KxOaPointerMap<int32_t> numbers;

private:
    KxUVoidPtrVector* m_entries;
    KxUIntVector* m_states;
    void* (*m_parentOf)(void*);
};
