#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
#include "math/transform.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"
#include "scene/graph_reader.h"
#include "scene/group.h"
#include "storage/guid.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/visitor.h"

class KxNvCamera;
class KxOaCoreShape;
class KxOaExPublishAttribute;
class KxOaGraphWriterBuilder;
class KxOaGuidStore;
class KxOaHierarchyBuilder;
class KxOaInstanceLink;
class KxOaLight;
class KxOaLinkHandle;
class KxOaPartition;
class KxOaPartitionPropsReadChunkImpl;
class KxOaPartitionPropsWriteChunk;
class KxOaPath;
class KxOaSensor;
class KxOcBaseTraversable;
class KxOcRenderTraversal;
class KxOcTraversal;
class KxOglGraphics;
class KxUName;
class KxUPageOutProgress;
class KxUProgress;
class KxUReadChunkStream;
class KxUReadStream;
class KxUSchema;
class KxUWriteChunkStream;
class KxUWriteStream;

// Somebody who keeps paths or handles into a partition's instance tree and must hear, with the
// old root link, whenever links are freed. It registers with its partition and leaves it when it
// goes; a partition that goes away first leaves it registered with nobody.
class KX_API KxOaPathLinkObserver {
public:
    explicit KxOaPathLinkObserver(KxOaPartition* partition);  // null: registered with nobody
    virtual ~KxOaPathLinkObserver();
    KxOaPathLinkObserver(const KxOaPathLinkObserver&) = delete;
    KxOaPathLinkObserver& operator=(const KxOaPathLinkObserver&) = delete;

    // Called before the links at and below root are freed; root is still whole.
    virtual void OnLinksDestroyed(KxOaInstanceLink* root) = 0;

    // Leaves the old partition's list and joins the new one's; nothing when unchanged.
    void SetTarget(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }

private:
    friend class KxOaPartition;  // forgets its observers when it goes away

    KxOaPartition* m_partition;
};

// The traversable that a partition attaches to its traversal hierarchy as a sensor, so that the
// hierarchy's change notices reach the partition. It has no content of its own.
class KX_API KxOaTravSensor : public KxOcTraversable {
public:
    explicit KxOaTravSensor(KxOaPartition* partition) : partition(partition) {}
    void Update(uint32_t) override {}
    // The partition's sensors hear the change bits shifted right by 8, unless a build runs.
    void MarkDirty(uint32_t mask) override;

    KxOaPartition* partition;  // not owned
};

// Accumulates the box of what a culling hierarchy shows: hidden objects and shapes are left out,
// and a leaf without hidden shapes adds its stored box whole.
class KX_API KxOaBBoxVisitor : public KxOcVisitor {
public:
    int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data) override;
    void VisitShape(KxOcShape* shape) override;

    KxLBox3f box = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
};

// The group that owns one loaded model: its children are the model's top nodes, and it owns what
// exists once per model: the instance tree (one link per occurrence of a node) with the link
// handles that name occurrences, the traversal hierarchy and its sensor, the lights, the GUID
// store of its nodes, its file names, units, plan extent and view directions, and the lists of
// observers and sensors that hear about changes (neither list is owned). Code everywhere
// recognises a partition by class bit 0x4000000. Component "KxOaPartition".
class KX_API KxOaPartition : public KxOaGroup {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    // A partition of the default kind.
    static KxOaBase* Create();

    // Kinds: 0 and 1 a static traversal hierarchy, 2 a dynamic one, 3 a container whose children
    // are partitions.
    static constexpr uint32_t kContainer = 3;
    static constexpr uint32_t kCreatorVersion = 449;

    // The kind of new partitions, process-wide (2 until the kernel sets it from its options).
    static uint32_t GetDefaultKind();
    static void SetDefaultKind(uint32_t kind);

    explicit KxOaPartition(uint32_t kind);
    // Detaches the paging record, throws the hierarchy and the instance tree away (observers
    // told), deletes the sensor, leaves observers with nobody, releases the store, clears weak
    // references, releases the lights.
    ~KxOaPartition() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPartition); }
    // The group's usage, 8 bytes per light and the lights' own usage; below type filter 1 also the
    // traversal hierarchy's.
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const override;
    // Nothing while a hierarchy build runs; otherwise the node's change handling, then every
    // sensor hears the same flags, in list order.
    void SetFlags(uint32_t flags) override;
    // Its own copy: copied in place, then the links of its tree and of a tree kept aside take the
    // copies of their nodes.
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    // In a pass that re-emits fragments, a partition with fragments hands them to the reader's
    // output placed by the path (or drops them when it changed or there is no output); otherwise
    // it is visited as a group.
    void BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                             KxOaGraphState* state) override;
    // Clone with a fresh copy context: everything below is replaced by copies.
    void CloneAll();
    // Replaces groups of collapse code 4 by as few geometry nodes as possible, after marking by
    // type: 1 marks nothing, 2 and 3 mark groups by their codes, 4 puts every child under one new
    // group of class allGroupName. New multi-geometries are of class compositeName. Nothing for
    // type 0, with a hierarchy or with an instance tree.
    void ApplyCollapse(int32_t type, KxUName* compositeName, KxUName* allGroupName);

    uint32_t GetKind() const { return m_kind; }
    // Another kind takes the hierarchy apart into fragments and builds it again (mode 1) through
    // the enclosing container, or itself with progress; nothing under a node that is no
    // container partition.
    void SetKind(uint32_t kind, KxUProgress* progress);
    bool IsContainer() const { return m_kind == kContainer; }

    // Counts the new store (null allowed) and releases the old one; nothing for the same store.
    void SetGuidStore(KxOaGuidStore* store);
    KxOaGuidStore* GetGuidStore() const { return m_guidStore; }
    // The GUID at a 1-based store index; null without a store or for an index it lacks.
    const KxUGuid* GetGuidAt(uint32_t index) const;

    // The model's length unit (a linear unit code; 0 metres in a new partition).
    uint32_t GetLinearUnit() const { return m_linearUnit; }
    void SetLinearUnit(uint32_t unit) { m_linearUnit = unit; }
    uint32_t GetUnitWord() const { return m_unitWord; }

    // Names and versions.
    const KxUString8& GetCreatorText() const { return m_creatorText; }
    void SetCreatorText(const char* text) { m_creatorText.Assign(text); }
    uint32_t GetCreatorVersion() const { return m_creatorVersion; }
    void SetCreatorVersion(uint32_t version) { m_creatorVersion = version; }
    // Also the source file name while that is empty.
    void SetFilename(const char16_t* name);
    const KxUString& GetFilename() const { return m_filename; }
    const KxUString& GetSourceFilename() const { return m_sourceFilename; }
    // The name the model is shown by, which a later SetFilename leaves as it is.
    void SetSourceFilename(const char16_t* name) { m_sourceFilename.Assign(name); }
    bool IsUniqueGeometryMerged() const { return m_uniqueGeometryMerged != 0; }
    void SetUniqueGeometryMerged(bool merged) { m_uniqueGeometryMerged = merged; }
    // Set by the document writer while the partition's scene is being written, from its first
    // chunk until the scene is switched to the written file or the save is undone.
    bool IsBeingSaved() const { return m_beingSaved != 0; }
    void SetBeingSaved(bool saving) { m_beingSaved = saving; }
    // Merging (partition_merge.cpp). Equal materials without a dependents list become the first
    // met, depth first, when "model.performance.merge.materials" is set; answers 0.
    int32_t MergeMaterials();
    // Once per reference in done: the origin of the shape's geometry becomes the shape's
    // translation in its occurrence's frame, and the checksum is computed again.
    static void UpdateGeometryOffset(KxUDict* done, KxOaCoreShape* shape);
    // Every attribute's names and properties below group, children before grandchildren.
    static void ComputeChecksums(KxOaGroup* group, KxUChecksum* checksum);
    uint32_t GetSortFlag() const { return m_sortFlag; }
    const KxUString8& GetSortLocale() const { return m_sortLocale; }
    void SetSorted(const char* locale) {
        m_sortFlag = 1;
        m_sortLocale.Assign(locale);
    }
    bool IsGuidStoreWanted() const { return m_guidStoreWanted != 0; }
    void SetGuidStoreWanted(bool wanted) { m_guidStoreWanted = wanted; }
    // The two GUIDs of the file record the kernel loaded the partition from.
    const KxUGuid& GetFileGuid(int32_t index) const { return m_fileGuids[index]; }
    void SetFileGuid(int32_t index, const KxUGuid& guid) { m_fileGuids[index] = guid; }
    KxUWeakReferenceTarget* GetWeakTarget() { return &m_weakTarget; }

    // Containers answer for their last child partition, descending while that is a container
    // again; the defaults when a container leads nowhere.
    uint32_t GetPlotMode() const;
    // This partition's own field, without the walk to the containers GetPlotMode makes.
    uint32_t GetStoredPlotMode() const { return m_plotMode; }
    void SetPlotMode(uint32_t mode) { m_plotMode = mode; }
    // The plot mode of the partition and of every partition below it, through nested containers:
    // no stored geometry carries a mode of its own, so this is the mode all its geometry is drawn with.
    static void ApplyPlotMode(KxOaPartition* partition, uint32_t mode);
    // A sheet's shapes: every 2D shape of the plot attributes below becomes a core shape for
    // builder, stacked by the drawing order; callback hears the count made and may stop (false).
    // The plot attributes are gone afterwards in every case; extent receives the plan extent.
    void BuildPlotShapes(KxOaGraphWriterBuilder* builder, KxOaGraphReader::ProgressCallback callback,
                         void* data, KxLBox2f* extent);
    uint32_t GetDisplayValue() const;
    bool IsDisplayValueSet() const;
    void SetDisplayValue(uint32_t value);
    // The plan extent (minimum x, minimum y, maximum x, maximum y) of the partition, or for a
    // container of its last child partition; (1, 1, 0, 0) when there is none.
    void GetUnitInfo(double out[4]);
    // The cached plan extent, computed from the bounding box while it is empty.
    void GetPlanExtent(double out[4]);
    void SetPlanExtent(const double extent[4]);
    // The partition node's own placement, then, for another partition, the scale from this
    // partition's unit to the other's by the linear conversion (other's unit, this unit).
    void GetTransformToUnitsOf(const KxOaPartition* other, KxLTransform3f* out);
    uint32_t GetHierarchyCount() const;
    KxOaExPublishAttribute* GetPublishAttribute();
    // Every schema of the schema property attributes in the partition, once each in order of
    // first appearance: the partition node's, then the children's in order, a child partition
    // answering with its own list. Collected on first use.
    const KxUPtrVector<KxUSchema>& GetSchemaList();
    // The list is collected again on next use.
    void InvalidateSchemaList() { m_schemaListValid = 0; }
    // The last pass after a load: the schema list is collected afresh from what was read.
    void FinishLoad();

    // Lights (counted) and their settings.
    void AddLight(KxOaLight* light);
    void ReleaseLights();  // every light let go
    const KxUPtrVector<KxOaLight>& Lights() const { return m_lights; }
    // Whether a switched-on light with its source exists in the partition, or for a container in
    // its first child partition that has lights.
    bool HasLitLights() const;

    // View directions: up, reference and front, all zero in a new partition.
    KxLVec3f upDirection = {0.0, 0.0, 0.0};
    KxLVec3f referenceDirection = {0.0, 0.0, 0.0};
    KxLVec3f frontDirection = {0.0, 0.0, 0.0};
    // The view direction, or up, of standard view code 0-7; other codes leave out alone.
    void GetViewDirection(int32_t code, KxLVec3f* out) const;
    void GetViewUp(int32_t code, KxLVec3f* out) const;
    // Looks along the standard view and zooms to the box without hidden children.
    void ZoomCameraToModel(int32_t code, KxNvCamera* camera);
    // A zero front direction becomes DefaultFrontFor(upDirection).
    void EnsureFrontDirection();
    // (0, 0, -1) turned by the rotation of (0, 1, 0) onto up, as a unit vector.
    static KxLVec3f DefaultFrontFor(const KxLVec3f& up);
    // The direction becomes a unit vector perpendicular to up.
    void OrthogonaliseFront() { Orthogonalise(&frontDirection, upDirection); }
    void OrthogonaliseReference() { Orthogonalise(&referenceDirection, upDirection); }
    static void Orthogonalise(KxLVec3f* target, const KxLVec3f& up);
    // A placement of the partition's own that its shapes follow while it is being applied: the
    // transform (not owned; null otherwise) and whether it mirrors.
    void SetPlacementChange(const KxLTransform3f* change, uint32_t toggle) {
        m_placementChange = change;
        m_placementToggle = toggle;
    }
    const KxLTransform3f* GetPlacementChange() const { return m_placementChange; }
    uint32_t GetPlacementToggle() const { return m_placementToggle; }
    // The occurrence a path names when it starts at this partition and ends at a geometry node
    // whose link it resolves to; null otherwise.
    KxOaInstanceLink* FindGeometryLink(const KxOaPath& path) const;

    // Sensors and observers put themselves in and take themselves out.
    void AddSensor(KxOaSensor* sensor);
    void RemoveSensor(KxOaSensor* sensor);  // nothing when absent
    const KxUPtrVector<KxOaSensor>& Sensors() const { return m_sensors; }
    // Every sensor hears the flags, in list order.
    void TellSensors(uint32_t flags);
    void AddObserver(KxOaPathLinkObserver* observer);
    void RemoveObserver(KxOaPathLinkObserver* observer);  // nothing when absent
    // Sets every observer's partition to null and answers their number; the list is kept.
    int32_t ForgetObservers();
    // Every observer watches other instead (appended to its list); this list is left empty.
    void MoveObserversTo(KxOaPartition* other);
    const KxUPtrVector<KxOaPathLinkObserver>& Observers() const { return m_observers; }

    // Link handles: the record naming link, a free one (never weakly referenced) reused, else a
    // new one at the head of the list of the partition that owns link's tree.
    static KxOaLinkHandle* GetLinkHandle(KxOaInstanceLink* link);
    // GetLinkHandle for each of count links into out (null for a link in no partition's tree), each
    // owner's list walked once for its free handles: linear in the links and the handles.
    static void GetLinkHandles(KxOaInstanceLink* const* links, int32_t count, KxOaLinkHandle** out);
    // The handle of the nearest enclosing object of the handle's occurrence: its path cut behind
    // the first node below the root that is neither a partition nor a group that collapses
    // (collapse code 2 or 3); null when the cut path names no link.
    static KxOaLinkHandle* GetObjectLinkHandle(KxOaLinkHandle* handle);
    KxOaLinkHandle* FirstLinkHandle() const { return m_linkHandles; }

    // Links node, and everything below it, under parent (null: a root link): a group link for a
    // group, with its children's links in child order, a geometry link for any other node. New
    // links go to the head of their node's list and of the parent's child list. With reuse, a
    // partition placed under a parent while its tree is kept aside whole takes that tree back,
    // and its handles and observers move to the partition that now owns the tree.
    void BuildInstanceLinks(KxOaInstanceLink* parent, KxOaNode* node, bool reuse);
    // As BuildInstanceLinks, leaving out nodes added since (0x4) and keeping the links of groups
    // whose children changed (0x400) to descend into them.
    void BuildInstanceLinksExceptNew(KxOaInstanceLink* parent, KxOaNode* node);
    // Links the nodes added below node (child index of node under parent) in their child place.
    void RelinkNewNodes(KxOaInstanceLink* parent, int32_t index, KxOaNode* node);
    // Empties the link lists of the partition node and of every node in its tree; with free, the
    // link handles are released, the observers are told and the tree is freed. Without, the tree
    // stays whole for a caller that took its root link beforehand.
    void ClearInstanceLinks(bool free);
    // Throws the instance tree, the hierarchy and the pending state away (observers told). A
    // partition inside a container has the container's thrown away first; a container lets its
    // child partitions keep their own trees.
    void InvalidateHierarchy();
    // Before the index-th child of parent, child, leaves it: the occurrence of that child slot
    // under every occurrence of parent is told to the observers and freed with everything below
    // it, their shapes leaving the hierarchy and their handles freed. Nothing without a tree.
    void OnChildRemoved(KxOaGroup* parent, KxOaNode* child, int32_t index);
    // Clears every node's link list and puts the tree back so that each list follows it in
    // pre-order.
    void RefreshLinkLists();

    // The tree kept aside and the shapes waiting to go back into a hierarchy.
    KxOaInstanceLink* GetPendingRootLink() const { return m_pendingRootLink; }
    const KxUPtrVector<KxOaCoreShape>& Fragments() const { return m_fragments; }
    bool AreFragmentsComplete() const { return m_fragmentsComplete != 0; }
    // Frees the fragments (their occurrences' lists emptied) and the tree kept aside (handles
    // released, observers told).
    void DiscardPending();
    // A container's pending state goes to its child partitions: each child link of its kept tree
    // becomes its partition's kept tree, with the shapes below as its fragments.
    void DistributePendingToChildren();
    // Takes the hierarchy apart without building a new one: every shape of the tree becomes a
    // pinned fragment, the root link is kept aside whole and the nodes' link lists are cleared.
    void KeepTreeAside(int32_t fragmentsComplete);

    // Builds through the outermost container enclosing the partition (or the partition itself):
    // mode 0 from scratch, mode 1 an update. Progress hears the fraction of geometry nodes made
    // and may cancel. 0 under a node that is no container partition, on failure and on cancel.
    int32_t UpdateHierarchy(int32_t mode, KxUProgress* progress);
    // Whether something changed since the last build, or there is no hierarchy to draw.
    bool NeedsHierarchyUpdate() const;
    // The own and the descendant change bytes.
    uint32_t GetChangeWord() const { return GetFlagWord() & kChangeFlags; }
    // Builds or updates the traversal hierarchy (mode 0 from scratch, 1 an update: unchanged
    // nothing, dismantled from the fragments, changed by an update pass). The callback hears the
    // number of geometry nodes made and may cancel. 1 on success; 0 when refused (a container
    // node with attributes, builds blocked), on failure and on cancel.
    int32_t BuildHierarchy(int32_t mode, KxOaGraphReader::ProgressCallback callback, void* data);
    // Takes the hierarchy apart after bringing it up to date; mode 1 keeps the tree aside with
    // the shapes as fragments (fragments-complete takes value), for a build to put back.
    void SyncHierarchy(int32_t mode, int32_t value);
    // The shapes of every geometry occurrence below node's first link: with markOnly their
    // placement is marked stale for the next commit, else it is recomputed from the nodes now.
    void UpdateShapePlacements(KxOaNode* node, bool markOnly);

    // Draws the hierarchy, brought up to date first, with the render traversal stamped with the
    // frame counter (which a continued frame, loadMode 2, does not raise); then the graphics'
    // after-render call. Nothing while drawing is blocked or without a hierarchy.
    void Render(KxOcRenderTraversal* traversal, KxOglGraphics* graphics);
    // Runs the walk over the hierarchy (possibly none), brought up to date first, and finishes it.
    void Traverse(KxOcTraversal* traversal);
    // Every shape of every geometry occurrence lets go of its render data (the next draw makes
    // it again), as when the partition's source file changes under it.
    void ReleaseRenderData();
    // Hands the switched-on lights and the ambient settings to the graphics layer: a container's
    // come from its first child partition that has lights.
    void SetupLights(KxOglGraphics* graphics);

    // The traversal hierarchy (owned) with the sensor attached; a new one replaces the old.
    KxOcTraversable* GetHierarchy() const { return m_hierarchy; }
    void SetHierarchy(KxOcTraversable* hierarchy);
    void DiscardHierarchy();  // sensor detached, hierarchy deleted
    KxOaTravSensor* GetTravSensor() const { return m_travSensor; }
    // The box of the hierarchy (or of the fragments without one); skipHidden leaves hidden
    // objects out.
    void ComputeBoundingBox(bool skipHidden, KxLBox3f* out);
    // Above 0 while a hierarchy build runs: changes are not reported meanwhile.
    int32_t GetBuildDepth() const { return m_buildDepth; }
    void EnterBuild() { ++m_buildDepth; }
    void LeaveBuild() { --m_buildDepth; }
    // Non-zero refuses hierarchy builds; non-zero drawing blocked makes drawing do nothing.
    uint32_t GetBuildBlocked() const { return m_buildBlocked; }
    void SetBuildBlocked(uint32_t blocked) { m_buildBlocked = blocked; }
    uint32_t GetDrawingBlocked() const { return m_drawingBlocked; }
    void SetDrawingBlocked(uint32_t blocked) { m_drawingBlocked = blocked; }
    // Frames drawn; the three light settings handed to the graphics layer with the lights.
    int32_t GetFrameCounter() const { return m_frameCounter; }
    const double* GetLightSettings() const { return m_lightSettings; }
    void SetLightSettings(const double settings[3]);
    // Property paging. The write chunk writes the pageable attributes; the paging record (owned by
    // its chunk container) pages them in and out. Attaching a record detaches the old one; with a
    // write chunk the record takes its counts and the slots it wrote, and with allLoaded all of
    // them count as in memory.
    KxOaPartitionPropsWriteChunk* CreatePropsWriteChunk(KxUWriteChunkStream* owner, const char* name);
    static KxOaPartitionPropsReadChunkImpl* CreatePropsReadChunk(KxUReadChunkStream* owner, const char* name);
    void AttachPropsReadChunk(const KxOaPartitionPropsWriteChunk* written,
                              KxOaPartitionPropsReadChunkImpl* record, bool allLoaded);
    KxOaPartitionPropsReadChunkImpl* GetPagingRecord() const { return m_pagingRecord; }
    // The counts of the logical hierarchy piece: an int count, then one int per sub-chunk. Reading
    // needs the record's index read (the chunk's bytes are read through the same file); more counts than
    // sub-chunks, or a negative one, give 16 and attach nothing, as any stream error does. Otherwise the
    // record is attached, nothing loaded.
    static void WritePropsCounts(KxUWriteStream* stream, const KxOaPartitionPropsWriteChunk& chunk);
    bool ReadPropsCounts(KxUReadStream* stream, KxOaPartitionPropsReadChunkImpl* record);
    void BuildSubChunkNodeLists(bool countLoaded);
    void EnsureSubChunkNodeLists();
    // Every sub-chunk not in memory; the last page-in's result (1 without a record).
    int32_t PageInAll();
    // The first sub-chunk not in memory that fills one of node's slots; 0 when none was read.
    int32_t PageInNode(KxOaNode* node);
    bool IsFullyLoaded() const;
    // Releases the loaded sub-chunks' attributes that are pageable now. 1 when done (or nothing
    // to do); 0 when the policy stopped it, or while a property page-in runs anywhere.
    int32_t PageOutProps(KxUPageOutProgress* policy = nullptr);

    // The byte stored last in the partition record; 1 in a new partition.
    uint8_t GetTrailingByte() const { return m_trailingByte; }
    void SetTrailingByte(uint8_t byte) { m_trailingByte = byte; }

    // The stream form (partition_stream.cpp). Write and Read are the record; reading makes the
    // partition the stream context's partition when the context has none yet.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // The pieces, which a split stream puts in chunks of their own, in this order. In a split
    // stream from version 43 the logical hierarchy carries the props chunk's counts, and the node
    // graph then leaves out the attributes that chunk holds.
    void WriteLogicalHierarchy(KxUWriteStream* stream, const KxOaPartitionPropsWriteChunk* props = nullptr);
    void ReadLogicalHierarchy(KxUReadStream* stream, KxOaPartitionPropsReadChunkImpl* props = nullptr);
    void WriteFragments(KxUWriteStream* stream);
    void ReadFragments(KxUReadStream* stream);
    void WriteSpatialHierarchy(KxUWriteStream* stream);
    void ReadSpatialHierarchy(KxUReadStream* stream);
    // A bool word, then the store's own form when there is one.
    void WriteGuidStore(KxUWriteStream* stream);
    // The other side, which a split stream's reader does itself before SetGuidStore.
    void ReadGuidStore(KxUReadStream* stream);
    // One stored hierarchy becomes the partition's; anything that is no traversable is error 16.
    void ReadHierarchyObject(KxUReadStream* stream);

    static int32_t s_type;

private:
    friend class KxOaLinkHandle;
    friend class KxOaPartitionPropsReadChunkImpl;  // clears its own pointer when it goes

    void TellObservers(KxOaInstanceLink* root);
    void FreeTree(KxOaInstanceLink* root);
    void ReleaseLinkHandles();
    // Each handle goes to the partition that owns its link's tree now; those of freedRoot and of
    // links in no partition's tree are freed.
    void HandLinkHandlesToOwners(const KxOaInstanceLink* freedRoot);
    // The kept tree goes back under parent.
    void TakeBackTree(KxOaInstanceLink* parent);
    void ReleaseContainerTree();  // the container's own links; the children keep theirs
    // Frees the handles whose link has lost its node.
    void FreeDeadLinkHandles();
    void PrependLinkHandles(KxOaPartition* from);
    void RemoveLinkShapes(KxOaInstanceLink* link);
    // The partition whose build covers this one: itself, or the outermost container above it;
    // null under a node that is no container partition.
    KxOaPartition* GetOutermostPartition();
    // The root link of the partition's own tree, a container's around it thrown away first; null
    // without links or when the tree hangs inside another partition's.
    KxOaInstanceLink* CutOwnTree();
    int32_t BuildInPlace(int32_t mode, KxOaGraphReader::ProgressCallback callback, void* data);
    KxOcTraversable* BuildContainerHierarchy(int32_t mode, KxOaGraphReader::ProgressCallback callback,
                                             void* data);
    KxOcTraversable* BuildFromGraph(int32_t mode, KxOaGraphReader::ProgressCallback callback, void* data);
    // The fragments go back into builder and the kept tree onto the nodes.
    void RestorePending(KxOaHierarchyBuilder* builder);
    // One sorted store of every GUID below the root link, the nodes indexed into it, the GUID
    // attributes it took and the stores of nested partitions dropped.
    void MakeGuidStore();
    // The fragments go to the reader's output placed by the path of state.
    void EmitFragments(KxOaGraphReader* reader, KxOaGraphState* state);
    // The container's root link over the child partitions' root links.
    void LinkChildTrees();
    KxOaPartition* FollowLastChild() const;  // the partition a container answers for
    // Stream helpers (partition_stream.cpp).
    void WriteRecordFields(KxUWriteStream* stream);
    void ReadRecordFields(KxUReadStream* stream);
    void WriteFragmentList(KxUWriteStream* stream, int32_t* number);
    void ReadFragmentList(KxUReadStream* stream);
    // Appends count stored shapes, pinned, to the fragments; a shape met twice is error 16.
    void ReadStoredShapes(KxUReadStream* stream, int32_t count);
    void AdoptStoredHierarchy(KxUReadStream* stream, KxOcBaseTraversable* read);
    void WriteLights(KxUWriteStream* stream);
    void ReadLights(KxUReadStream* stream);

    uint32_t m_kind;
    KxOcTraversable* m_hierarchy = nullptr;
    KxOaTravSensor* m_travSensor = nullptr;
    int32_t m_frameCounter = 0;
    KxUPtrVector<KxOaLight> m_lights;
    double m_lightSettings[3] = {0.0, 0.0, 0.0};
    KxOaLinkHandle* m_linkHandles = nullptr;
    KxUPtrVector<KxOaPathLinkObserver> m_observers;
    KxOaInstanceLink* m_pendingRootLink = nullptr;
    KxUPtrVector<KxOaCoreShape> m_fragments;
    int32_t m_fragmentsComplete = 0;
    int32_t m_buildDepth = 0;
    uint32_t m_buildBlocked = 0;
    uint32_t m_drawingBlocked = 0;
    KxUString8 m_creatorText;
    uint32_t m_creatorVersion = kCreatorVersion;
    KxUString m_filename;
    uint32_t m_linearUnit = 0;
    uint32_t m_unitWord = 1;
    int32_t m_uniqueGeometryMerged = 0;
    int32_t m_beingSaved = 0;
    uint32_t m_sortFlag = 0;
    KxUString8 m_sortLocale;
    KxUString m_sourceFilename;
    uint32_t m_plotMode = 0;
    uint32_t m_placementToggle = 0;
    const KxLTransform3f* m_placementChange = nullptr;
    KxUPtrVector<KxOaSensor> m_sensors;
    KxOaPartitionPropsReadChunkImpl* m_pagingRecord = nullptr;  // not owned
    KxOaGuidStore* m_guidStore = nullptr;
    uint8_t m_guidStoreWanted = 1;
    double m_planExtent[4] = {1.0, 1.0, 0.0, 0.0};
    KxUGuid m_fileGuids[2] = {};
    uint8_t m_schemaListValid = 0;
    KxUPtrVector<KxUSchema> m_schemaList;  // the registry holds the schemas
    KxUWeakReferenceTarget m_weakTarget;
    uint32_t m_displayValue = 0;
    uint8_t m_displayValueSet = 0;
    uint8_t m_trailingByte = 1;
};

// Clears the link list of node and of every node below it that has links.
KX_API void KxOaNodeClearLinks(KxOaNode* node);
// Puts every link of the tree at root back at the head of its node's list, so that each list
// follows the tree in pre-order.
KX_API void KxOaReattachLinkTree(KxOaInstanceLink* root);

// The partition that owns link's tree: the node of the topmost link reached through parents whose
// node is no container partition; null when that node is no partition.
KX_API KxOaPartition* KxOaLinkGetTopPartition(KxOaInstanceLink* link);
