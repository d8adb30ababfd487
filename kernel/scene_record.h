#pragma once
#include <cstdint>

#include "formats/scenes/scene_ref.h"
#include "kernel/element.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/guid.h"

class KxOaPartition;
class KxOpScene;

// A file as it was when the document used it: path, size and modification time. Only local files
// are measured; a URL, or a file that cannot be queried, keeps size and time 0.
class KX_API KxOpFileStamp {
public:
    // Stores the path; with measure, the local file's size and time, else both 0.
    void Set(const char16_t* path, bool measure);
    void Clear();
    // The stamped file's size or time differs from the stamp now.
    bool HasChanged() const;
    // An absolute path, or a text without a URL scheme: a file of this machine.
    static bool IsLocalPath(const char16_t* path);

    const char16_t* GetPath() const { return m_path.GetData(); }
    uint64_t GetSize() const { return m_size; }
    int64_t GetTime() const { return m_time; }

private:
    static void Measure(const char16_t* path, uint64_t* size, int64_t* time);

    KxUString m_path;  // null when none
    uint64_t m_size = 0;
    int64_t m_time = 0;
};

// One loaded model of a document: the reference it was loaded from, the files it was built from,
// the placement it had at load, its loaded scene (owned) and its partition (counted).
class KX_API KxOpModel : public KxOpSceneRef {
public:
    KxOpModel() = default;
    // Deletes the scene and the stamps, releases the partition.
    ~KxOpModel() override;

    // Counts the new partition and releases the old one.
    void SetPartition(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }
    // The owned scene; the old one is deleted.
    void SetScene(KxOpScene* scene);
    KxOpScene* GetScene() const { return m_scene; }

    KxUPtrVector<KxOpFileStamp> stamps;  // owned: every file the model was built from
    int32_t loaded = 0;                  // a scene was produced
    int32_t foreign = 0;                 // the scene came from a cache or an outside loader
    KxLAffine3f loadTransform = {};      // the transform at load
    int32_t modelUnits = 0;

private:
    KxOpScene* m_scene = nullptr;
    KxOaPartition* m_partition = nullptr;
};

// The record of a loaded scene: one element per element class, the file name, GUID, models,
// units and axis vectors (up first). Clearing deletes the elements (their slots stay) and the
// models; the rest stays.
class KX_API KxOpSceneRecord {
public:
    KxOpSceneRecord() = default;
    KxOpSceneRecord(const KxOpSceneRecord&) = delete;
    KxOpSceneRecord& operator=(const KxOpSceneRecord&) = delete;
    ~KxOpSceneRecord();

    void Clear();
    void DeleteModels();
    // Models are told apart by their scene GUIDs: each null one, and each that repeats an earlier
    // model's, gets a new one.
    void MakeSceneGuidsUnique();

    KxOpElementVector elements;
    KxUString fileName;
    KxUGuid guid;
    KxUPtrVector<KxOpModel> models;  // owned
    int32_t units = 0;
    int32_t flag = 1;
    KxLVec3f axes[3] = {};
};
