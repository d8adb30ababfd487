// The object functions: each builds its JSON object, reads the text into it and applies it only
// after a clean read, or fills it from the caller's record and prints it.
#include "bridge/bridge_exports_internal.h"
#include "bridge/bridge_records.h"
#include "bridge/json_camera.h"
#include "bridge/json_camera_animation.h"
#include "bridge/json_clash_result.h"
#include "bridge/json_clip_plane.h"
#include "bridge/json_find_spec.h"
#include "bridge/json_redlines.h"
#include "bridge/json_transform.h"
#include "bridge/json_value_objects.h"
#include "bridge/quenlith_bridge.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "views/animation.h"

namespace {

// The list holds plain pointers, so the records are deleted first; the length then drops to 0 so
// that no dangling pointer stays behind.
void DeleteRecords(KxOpBridgeClashResults* records) {
    for (int32_t i = 0; i < records->GetLength(); ++i) delete records->GetAt(i);
    records->Resize(0);
}

}  // namespace

// The text goes into a local object first. The viewpoint changes only once all of it has been
// read, so a failed call leaves it as it was.
int32_t KxOpBridgeSetCamera(KxOpKernel* kernel, const char* json, KxNvViewPoint* viewpoint) {
    if (!json || !kernel || !viewpoint) return 0;
    KxOpJsonQuarloCommonCamera camera;
    if (!kx_bridge::ReadObject(json, &camera)) return 0;
    camera.Apply(kernel, viewpoint);
    return 1;
}

int32_t KxOpBridgeGetCamera(KxOpKernel* kernel, const KxNvViewPoint* viewpoint, KxUString8* out) {
    if (!kernel || !viewpoint || !out) return 0;
    KxOpJsonQuarloCommonCamera camera;
    camera.Gather(kernel, *viewpoint);
    return kx_bridge::PrintObject(&camera, camera.GetMaxVersion(), out) ? 1 : 0;
}

// The unnamed first argument is not used and may be null, as in the other functions that declare
// it so.
int32_t KxOpBridgeSetClipPlanes(void*, const char* json, KxOaClipPlaneSet* planes) {
    if (!json || !planes) return 0;
    KxOpJsonClipPlaneSet set;
    if (!kx_bridge::ReadObject(json, &set)) return 0;
    set.CopyTo(planes);
    return 1;
}

int32_t KxOpBridgeGetClipPlanes(void*, const KxOaClipPlaneSet* planes, KxUString8* out) {
    if (!planes || !out) return 0;
    KxOpJsonClipPlaneSet set;
    set.CopyFrom(*planes);
    return kx_bridge::PrintObject(&set, set.GetMaxVersion(), out) ? 1 : 0;
}

// The flag is cleared before the text and the kernel are checked, so a null one of these also
// reports failure. Only a null flag pointer returns without a report.
KxOpAnimSet* KxOpBridgeCreateAnimationSet(KxOpKernel* kernel, const char* json, uint8_t* success) {
    if (!success) return nullptr;
    *success = 0;
    if (!json || !kernel) return nullptr;
    auto* set = new KxOpAnimSet;
    // This is the reference the caller receives on success and must release; on failure it is
    // given back here.
    set->AddRef();
    KxOpJsonAnimationSet object;
    // The object reads straight into the set, which may therefore be half filled when an error
    // occurs. That is why the whole set is given up then.
    object.SetTarget(set);
    object.SetKernel(kernel);
    if (!kx_bridge::ReadObject(json, &object)) {
        set->Release();
        return nullptr;
    }
    *success = 1;
    return set;
}

int32_t KxOpBridgeGetAnimationSet(KxOpKernel* kernel, KxOpAnimSet* set, KxUString8* out) {
    if (!kernel || !set || !out) return 0;
    KxOpJsonAnimationSet object;
    // The set is written through the object and stays the caller's; this function changes no
    // reference count itself.
    object.SetTarget(set);
    object.SetKernel(kernel);
    return kx_bridge::PrintObject(&object, object.GetMaxVersion(), out) ? 1 : 0;
}

int32_t KxOpBridgeSetAppearance(void*, const char* json, KxOpBridgeAppearance* out) {
    if (!json || !out) return 0;
    KxOpJsonAppearance appearance;
    if (!kx_bridge::ReadObject(json, &appearance)) return 0;
    appearance.CopyTo(out);
    return 1;
}

// Unlike the other setters this one clears the output before it parses, so even an unreadable text
// empties the list. The new records belong to the caller, also those read before an error: with a
// good, a bad and a good item the list ends with one record and the result is 0.
int32_t KxOpBridgeSetClashResults(KxOpKernel* kernel, const char* json, KxOpBridgeClashResults* out) {
    if (!json || !kernel || !out) return 0;
    DeleteRecords(out);
    KxOpBridgeStream stream;
    if (!stream->Parse(json)) return 0;
    const int32_t count = stream->EnterArray();
    for (int32_t i = 0; i < count && !stream->HasError(); ++i) {
        // A new object for each item, so no value of the previous item can remain where the next
        // one lacks it.
        KxOpJsonClashResult clash;
        clash.SetKernel(kernel);
        clash.Read(stream.Get());
        // Checked before the record is allocated, so a failing item neither leaks nor enters the
        // list.
        if (stream->HasError()) break;
        auto* record = new KxOpBridgeClashResult;
        clash.CopyTo(record);
        out->PushBack(record);
    }
    stream->LeaveArray();
    // Also catches an error that appears only after the last item, in which case the records stay
    // although the result is 0.
    return stream->EndRead() ? 1 : 0;
}

// The caller's search is replaced only after a clean read, so a bad text leaves the previous one
// usable.
int32_t KxOpBridgeSetFindSpec(void*, const char* json, KxOpFindSpec* out) {
    if (!json || !out) return 0;
    KxOpJsonFindSpec search;
    if (!kx_bridge::ReadObject(json, &search)) return 0;
    search.CopyTo(out);
    return 1;
}

int32_t KxOpBridgeGetFindSpec(void*, const KxOpFindSpec* spec, KxUString8* out) {
    if (!spec || !out) return 0;
    KxOpJsonFindSpec search;
    // The object works on its own copy of the content, so the caller's record can stay const.
    search.CopyFrom(*spec);
    return kx_bridge::PrintObject(&search, search.GetMaxVersion(), out) ? 1 : 0;
}

int32_t KxOpBridgeSetRedlines(void*, const char* json, KxOpRedlineList* out) {
    if (!json || !out) return 0;
    KxOpJsonRedlineCollection collection;
    if (!kx_bridge::ReadObject(json, &collection)) return 0;
    // Reached only when all redlines were read; one bad entry leaves the caller's list untouched.
    collection.CopyTo(out);
    return 1;
}

int32_t KxOpBridgeGetRedlines(void*, const KxOpRedlineList* list, KxUString8* out) {
    if (!list || !out) return 0;
    KxOpJsonRedlineCollection collection;
    collection.CopyFrom(*list);
    return kx_bridge::PrintObject(&collection, collection.GetMaxVersion(), out) ? 1 : 0;
}

int32_t KxOpBridgeSetTransform(void*, const char* json, KxOpBridgeTransform* out) {
    if (!json || !out) return 0;
    // Wraps the same plain record that callers use, so a single assignment moves the data in
    // either direction.
    KxOpJsonTransform3D transform;
    if (!kx_bridge::ReadObject(json, &transform)) return 0;
    *out = *transform.GetData();
    return 1;
}

int32_t KxOpBridgeGetTransform(void*, const KxOpBridgeTransform* record, KxUString8* out) {
    if (!record || !out) return 0;
    KxOpJsonTransform3D transform;
    *transform.GetData() = *record;
    return kx_bridge::PrintObject(&transform, transform.GetMaxVersion(), out) ? 1 : 0;
}
