#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/guid.h"

class KxNvViewPoint;
class KxOaPartition;
class KxOpCacheInfo;
class KxOpDescribeXRefs;
class KxOpProgress;
class KxOpScenePlugin;
class KxOpScratchGeomPageFile;
class KxUProgress;

// The slot counts the new partition and releases the one it held; nothing for the same one.
KX_API void KxOpSetCountedPartition(KxOaPartition** slot, KxOaPartition* partition);

// The document elements a file carries, by element-class index (null where it has none), with
// the file name and document GUID its scene properties stored. The list owns its elements.
class KX_API KxOpElementList {
public:
    KxOpElementList() = default;
    KxOpElementList(const KxOpElementList&) = delete;
    KxOpElementList& operator=(const KxOpElementList&) = delete;
    ~KxOpElementList();

    // Everything the lists hold changes places: elements, saved file name and document GUID.
    void Swap(KxOpElementList& other);
    // The list's current-view element (made when missing) takes the viewpoint with no clip planes;
    // nothing while its class is not registered.
    static void SetCurrentViewpoint(KxOpElementList* list, const KxNvViewPoint& viewpoint);

    KxOpElementVector elements;
    KxUString savedFileName;
    KxUGuid documentGuid;
};

class KxOpBackground;

// The scene-properties module, and the empty base of every scene. Its component "KxOpSceneProps"
// starts the element classes a scene can carry and keeps the default background that scenes
// without one get.
class KX_API KxOpSceneProps {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // Null while the component is down.
    static const KxOpBackground* GetDefaultBackground();

protected:
    KxOpSceneProps() = default;
    ~KxOpSceneProps() = default;
};

// The mark of a native scene: only scenes of the engine's own formats derive from it.
class KX_API KxOpZizurScene {
protected:
    KxOpZizurScene() = default;
    ~KxOpZizurScene() = default;
};

// What a scene plug-in loads from one model file: the partition of the model and the document
// elements the file carried, the plug-in that made it, the document it loads for, the file it came
// from and the scratch page file its built geometry pages out to. The scene owns its elements and
// sub-scenes and holds one reference to its partition, one activation of its plug-in and one
// reference to its page file; all go with it.
class KX_API KxOpScene : public KxOpSceneProps, public KxOpElementList {
public:
    // The component "KxOpScene": errors, options, strings, the partition and "KxOpSceneProps".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpScene(const char* name);  // the scene class's name; last load result 1024
    KxOpScene(const KxOpScene&) = delete;
    KxOpScene& operator=(const KxOpScene&) = delete;
    virtual ~KxOpScene();

    // Lets go of geometry the scene shares with others; the kernel calls it after a load. The
    // base shares none.
    virtual void DropSharedGeometry() {}
    // After FinishLoad succeeded.
    virtual void OnLoaded() {}
    // Kept for derived scenes; nothing and 0 in the engine's.
    virtual void ReservedHook() {}
    virtual int32_t ReservedQuery() { return 0; }
    // The viewpoint the file stores: the base copies the current-view element's and answers
    // non-zero when the scene has one, else leaves viewpoint alone and answers 0.
    virtual int32_t GetInitialView(KxNvViewPoint* viewpoint);
    // Names the files and plug-ins the model depends on; the base names none.
    virtual void DescribeXRefs(KxOpDescribeXRefs*) {}
    // The file's own title into out; 0 when it has none, as in the base.
    virtual int32_t GetTitle(KxUString* out);
    static int32_t GetTitle(KxOpScene* scene, KxUString* out) { return scene->GetTitle(out); }

    // Starts the record afresh with the scene's plug-in as its producer, then lets the scene
    // describe its files and dependencies into it.
    void DescribeXRefs(KxOpCacheInfo* info);

    // Counts the new partition and releases the old one. A partition of the current stream
    // version that has no name is named after the plug-in, or "KxOpScene" without one.
    void SetPartition(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }
    KxOpElementVector* GetElements() { return &elements; }
    const KxUGuid& GetGuid() const { return m_guid; }
    void SetGuid(const KxUGuid& guid) { m_guid = guid; }
    const char* GetName() const { return m_name.GetData(); }

    // The partition's up, reference and front directions; zero without a partition.
    KxLVec3f GetAxisVector1() const;
    KxLVec3f GetAxisVector2() const;
    KxLVec3f GetAxisVector3() const;
    // The normalised cross product of front and up: zero without a partition or when they are parallel.
    KxLVec3f GetRightVector() const { return GetRightVectorOf(m_partition); }
    static KxLVec3f GetRightVectorOf(const KxOaPartition* partition);

    // Brings in every property the partition keeps paged out, then reports the whole range done.
    // False when a page-in failed or the progress asked to stop; true without a partition.
    bool LoadDeferredData(KxUProgress* progress);

    // Acquires the new plug-in, then releases the old one; nothing for the same one.
    void SetPlugin(KxOpScenePlugin* plugin);
    KxOpScenePlugin* GetPlugin() const { return m_plugin; }
    // For the length of one call made through another plug-in (a proxy's library): the pointer
    // changes, the activation the scene holds stays with the plug-in that has it.
    void ExchangePlugin(KxOpScenePlugin* plugin) { m_plugin = plugin; }
    void SetDocument(void* document) { m_document = document; }
    void* GetDocument() const { return m_document; }
    void SetSourcePath(const char16_t* path) { m_sourcePath.Assign(path); }
    const char16_t* GetSourcePath() const { return m_sourcePath.GetData(); }
    uint32_t GetLastLoadResult() const { return m_lastLoadResult; }
    void SetLastLoadResult(uint32_t result) { m_lastLoadResult = result; }

    // The old page file is closed, stops being the current geometry page file if it is, and is
    // released; the new one is counted.
    void SetPageFile(KxOpScratchGeomPageFile* pageFile);
    KxOpScratchGeomPageFile* GetPageFile() const { return m_pageFile; }
    // Drops this scene's page file as SetPageFile does and takes other's, whose field is cleared.
    KxOpScratchGeomPageFile* TakePageFile(KxOpScene* other);

    // The scene lets go of its plug-in and partition and is deleted with this one.
    void AdoptSubScene(KxOpScene* scene);
    void ClearSubScenes();
    const KxUPtrVector<KxOpScene>& GetSubScenes() const { return m_subScenes; }
    void SwapSubScenes(KxOpScene* other) { m_subScenes.Swap(other->m_subScenes); }

    // Finishes the loaded partition: merged materials, the collapse a fresh conversion asks for,
    // its hierarchy built with this scene's page file current, duplicate geometry merged and its
    // post-load pass. False when the hierarchy could not be built (also on a cancel); otherwise
    // OnLoaded has run and the page file takes no more geometry.
    bool FinishLoad(KxOpProgress* progress);

    // The viewpoint to open with: the stored one when it has a camera (then non-zero, as
    // GetInitialView answered), else the default view of the partition and 0.
    int32_t ComputeInitialView(KxNvViewPoint* viewpoint);
    // The partition's default view: a default camera (orthographic for a plot), turned to the
    // viewpoint's up vector when it has one, zoomed to the model with the focal distance at the
    // box centre. Nothing without a partition.
    void GetDefaultView(KxNvViewPoint* viewpoint);

    // Only native scenes are.
    static bool IsZizurScene(const KxOpScene* scene);
    // The element-class index of a scene-property flag; -1 for another value or a class not
    // registered.
    static int32_t ClassIndexForFlag(uint32_t flag);
    // Items in the root of the saved-views and selection-sets elements; 0 without the element.
    static int32_t SavedViewCount(const KxOpElementList* list);
    static int32_t SelectionSetCount(const KxOpElementList* list);
    // Creates each element a document needs that the list lacks and gives it a loaded scene's
    // values, then completes the current viewpoint from navigation defaults in `units` (a linear
    // unit code).
    static void SetDefaultElements(KxOpElementList* list, int32_t units);

private:
    KxUString8 m_name;
    KxOpScenePlugin* m_plugin = nullptr;
    bool m_holdsPlugin = false;  // its activation took
    void* m_document = nullptr;
    KxOaPartition* m_partition = nullptr;
    KxUString m_sourcePath;
    uint32_t m_lastLoadResult = 1024;
    KxOpScratchGeomPageFile* m_pageFile = nullptr;
    KxUPtrVector<KxOpScene> m_subScenes;
    KxUGuid m_guid;
};
