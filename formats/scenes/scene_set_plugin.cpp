// Scene-set plug-ins: file sets read as a set of references and the set's own document elements.
#include "formats/scenes/scene_set_plugin.h"

#include "formats/scenes/scene_set.h"
#include "kernel/element_context.h"
#include "kernel/progress.h"
#include "runtime/component.h"
#include "scene/partition.h"

namespace {

KxUComponent g_scene_set_plugin_component;

// The result is worked out before this body runs, so the cancel is asked about after the plug-in's
// call has ended. A cancel replaces success and failure alike; with no progress object the result
// passes through.
uint32_t CancelledOr(uint32_t result, KxOpProgress* progress) {
    return progress && progress->IsCancelled() ? 2048 : result;
}

}  // namespace

void KxOpSceneSetPlugin::Init() {
    // The base component is started only if this one's call returns true, and Term ends it on the
    // matching condition.
    if (!KxUComponent::Init(&g_scene_set_plugin_component, "KxOpSceneSetPlugin")) return;
    KxOpScenePropsPlugin::Init();
}

void KxOpSceneSetPlugin::Term() {
    if (!KxUComponent::Term(&g_scene_set_plugin_component)) return;
    KxOpScenePropsPlugin::Term();
}

int32_t KxOpSceneSetPlugin::IsInitialised() {
    // Compares the registered component with this module's own object, so another one registered
    // under the same name does not count.
    return KxUComponent::Find("KxOpSceneSetPlugin") == &g_scene_set_plugin_component;
}

KxOpSceneSetPlugin::~KxOpSceneSetPlugin() = default;

int32_t KxOpSceneSetPlugin::ReservedSetQuery() {
    return 1;
}

// With 0 the static ReadSceneSetElements finishes the elements itself after the plug-in's read.
int32_t KxOpSceneSetPlugin::ReadsOwnElements() {
    return 0;
}

uint32_t KxOpSceneSetPlugin::ReadSceneSet(const char16_t*, KxOpSceneSet*, void** reader, KxOpProgress*) {
    // Null tells the later element read that there is nothing to end; the base version of that
    // read then returns 0.
    if (reader) *reader = nullptr;
    return 1024;
}

uint32_t KxOpSceneSetPlugin::ReadSceneSetElements(void* reader, KxOpElementList*, KxOaPartition*,
                                                  KxOpProgress*) {
    return reader ? 128 : 0;
}

void KxOpSceneSetPlugin::OnModelLoaded(void*, KxOpSceneSet*, KxOpModel*, KxOaPartition*) {}

uint32_t KxOpSceneSetPlugin::ReservedSetLoad() {
    return 1024;
}

int32_t KxOpSceneSetPlugin::OpenWriter(KxOpFileInfo*, KxOpElementList*, const char16_t*, KxOpKernel*,
                                       void** writer, KxOpProgress*) {
    // Cleared so that a caller never sees a leftover pointer as an open writer.
    if (writer) *writer = nullptr;
    return 4;
}

int32_t KxOpSceneSetPlugin::WriteSheet(void*, KxOpElementList*, const char16_t*, KxOaPartition*,
                                       KxOpProgress*) {
    return 4;
}

int32_t KxOpSceneSetPlugin::CloseWriter(void*, int32_t, const char16_t*, KxOpProgress*) {
    return 4;
}

int32_t KxOpSceneSetPlugin::ReservedSetSaveA() {
    return 4;
}

int32_t KxOpSceneSetPlugin::ReservedSetSaveB() {
    return 4;
}

int32_t KxOpSceneSetPlugin::ReservedSetSaveC() {
    return 4;
}

int32_t KxOpSceneSetPlugin::CanWriteSet() {
    // This alone does not make a set writable: CanWrite also asks for eCAP_SAVE.
    return 1;
}

// Runs in three steps: complete the request with a sheet, let the plug-in read, then make sure the
// set has a GUID. Unlike the virtual method of the same name, it needs a reader address that is
// not null.
uint32_t KxOpSceneSetPlugin::ReadSceneSet(KxOpSceneSetPlugin* plugin, const char16_t* path,
                                          KxOpSceneSet* sceneSet, void** reader, KxOpProgress* progress) {
    KxUString filePath, sheetId, requestPath;
    SplitRequestPath(path, &filePath, &sheetId);
    requestPath.Assign(path);
    // Only a request that names no sheet is completed. Other requests, and those to plug-ins
    // without the capability, reach the plug-in as they came.
    if (plugin->HasCapability(eCAP_LOAD_FILE_INFO) && sheetId.GetLength() == 0) {
        const uint32_t resolved =
            ResolveDefaultSheet(plugin, filePath.GetData(), progress, &sheetId, &requestPath);
        if (!KxOpIsLoadSuccess(resolved)) return resolved;
    }
    *reader = nullptr;
    uint32_t result =
        CancelledOr(plugin->ReadSceneSet(requestPath.GetData(), sceneSet, reader, progress), progress);
    // A GUID that the plug-in set itself is left alone. Otherwise the lookup uses the split file
    // path and the sheet id, which may be the one resolved above, so it reads the same sheet as
    // the request.
    if (KxOpIsLoadSuccess(result) && sceneSet->documentGuid.IsNull() &&
        !ReadSheetGuid(plugin, &sceneSet->documentGuid, filePath.GetData(), sheetId.GetData(), progress))
        result = 1024;
    return result;
}

uint32_t KxOpSceneSetPlugin::ReadSceneSetElements(KxOpSceneSetPlugin* plugin, void* reader,
                                                  KxOpElementList* elements, KxOaPartition* partition,
                                                  KxOpProgress* progress) {
    uint32_t result =
        CancelledOr(plugin->ReadSceneSetElements(reader, elements, partition, progress), progress);
    // The finishing pass needs a successful read, a plug-in that leaves its elements to it, and a
    // list to work on. With null elements the call only lets the plug-in end its reader.
    if (KxOpIsLoadSuccess(result) && !plugin->ReadsOwnElements() && elements) {
        KxOpElementReadContext context(nullptr, KxOpElementRWContext::ePurposeFileSet, nullptr, partition,
                                       &elements->elements);
        // The pass works with the list's document GUID, so that must be settled before this call.
        context.documentGuid = elements->documentGuid;
        if (!KxOpElementTable::EndReadAll(&elements->elements, context)) result = 1024;
    }
    return result;
}

int32_t KxOpSceneSetPlugin::OpenWriter(KxOpSceneSetPlugin* plugin, KxOpFileInfo* fileInfo,
                                       KxOpElementList* elements, const char16_t* path, KxOpKernel* document,
                                       void** writer, KxOpProgress* progress) {
    // The plug-in's call is an argument, so it has returned before the cancel is checked: a cancel
    // changes the result but does not skip the call. WriteSheet and CloseWriter work the same way.
    return KxOpCheckSaveCancelled(plugin->OpenWriter(fileInfo, elements, path, document, writer, progress),
                                  progress);
}

int32_t KxOpSceneSetPlugin::WriteSheet(KxOpSceneSetPlugin* plugin, void* writer, KxOpElementList* elements,
                                       const char16_t* sheetId, KxOaPartition* partition,
                                       KxOpProgress* progress) {
    return KxOpCheckSaveCancelled(plugin->WriteSheet(writer, elements, sheetId, partition, progress),
                                  progress);
}

int32_t KxOpSceneSetPlugin::CloseWriter(KxOpSceneSetPlugin* plugin, void* writer, int32_t result,
                                        const char16_t* path, KxOpProgress* progress) {
    // The incoming result is not tested: even after a failed save the plug-in must be called, as
    // this is what ends the writer.
    return KxOpCheckSaveCancelled(plugin->CloseWriter(writer, result, path, progress), progress);
}

uint32_t KxOpSceneSetPlugin::FinishSceneSet(void* readData, KxOpElementList* elements,
                                            KxOaPartition* partition, KxOpProgress* progress) {
    // Passing this as the first argument picks the static entry, which adds the cancel rule and
    // the finishing pass. Calling the virtual method directly would leave out both.
    return ReadSceneSetElements(this, readData, elements, partition, progress);
}
