/*
 * Stamps files by size and time, and owns the models and elements of a loaded scene until they are
 * cleared. Set and HasChanged both measure through Measure, so a path that cannot be measured
 * gives zeros on both sides and counts as unchanged. A record drops its models through
 * DeleteModels, from Clear and from its destructor alike.
 */
#include "kernel/scene_record.h"

#include <set>

#include "formats/scenes/scene.h"
#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "scene/partition.h"

// A text with a URL scheme names no local file, unless it is an absolute local path ("C:\a").
bool KxOpFileStamp::IsLocalPath(const char16_t* path) {
    if (!path || !*path) return false;
    if (KxUSysFile::IsAbsolutePath(path)) return true;
    const KxUUrl url(path);
    const char16_t* scheme = url.IsValid() ? url.GetScheme() : nullptr;
    return !scheme || !*scheme;
}

void KxOpFileStamp::Measure(const char16_t* path, uint64_t* size, int64_t* time) {
    *size = 0;
    *time = 0;
    // Zeroed again on failure, so that nothing a failed query left in the outputs gets out.
    if (!IsLocalPath(path) || !KxUSysFile::GetSizeAndTime(path, time, size)) {
        *size = 0;
        *time = 0;
    }
}

void KxOpFileStamp::Set(const char16_t* path, bool measure) {
    m_path.Assign(path);
    m_size = 0;
    m_time = 0;
    if (measure) Measure(path, &m_size, &m_time);
}

void KxOpFileStamp::Clear() {
    KxUString none;
    m_path.Swap(none);
    m_size = 0;
    m_time = 0;
}

bool KxOpFileStamp::HasChanged() const {
    uint64_t size = 0;
    int64_t time = 0;
    Measure(m_path.GetData(), &size, &time);
    return size != m_size || time != m_time;
}

KxOpModel::~KxOpModel() {
    SetScene(nullptr);
    for (int32_t i = 0; i < stamps.GetLength(); ++i) delete stamps[i];
    SetPartition(nullptr);
}

void KxOpModel::SetPartition(KxOaPartition* partition) {
    KxOpSetCountedPartition(&m_partition, partition);
}

void KxOpModel::SetScene(KxOpScene* scene) {
    // Setting the scene already held must do nothing, or the model would keep a pointer to a
    // deleted scene.
    if (scene == m_scene) return;
    delete m_scene;
    m_scene = scene;
}

KxOpSceneRecord::~KxOpSceneRecord() {
    DeleteModels();
    KxOpElementTable::Free(&elements);
}

void KxOpSceneRecord::DeleteModels() {
    // Taken out first: a model's partition going may reach code that reads the list.
    KxUPtrVector<KxOpModel> gone;
    gone.Swap(models);
    for (int32_t i = 0; i < gone.GetLength(); ++i) delete gone[i];
}

void KxOpSceneRecord::MakeSceneGuidsUnique() {
    auto less = [](const KxUGuid& a, const KxUGuid& b) { return a.Less(b); };
    std::set<KxUGuid, decltype(less)> seen(less);
    for (int32_t i = 0; i < models.GetLength(); ++i) {
        // A reference, so Create writes into the model itself. GUIDs A, null, A end as A and two
        // new ones: the first holder keeps its GUID.
        KxUGuid& guid = models[i]->sceneGuid;
        while (guid.IsNull() || !seen.insert(guid).second) guid.Create();
    }
}

void KxOpSceneRecord::Clear() {
    KxOpElementTable::DeleteAll(&elements);
    DeleteModels();
}
