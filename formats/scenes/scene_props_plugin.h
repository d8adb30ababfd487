#pragma once
#include <cstdint>

#include "formats/scenes/file_plugin.h"
#include "runtime/string.h"

class KxOpElementClassSet;
class KxOpElementList;
class KxOpFileInfo;
class KxOpKernel;
class KxOpProgress;
struct KxUGuid;

// Load results are bit values; these bits mark a failure, so 0x10000 (unknown chunks) added to a
// success is still one.
inline bool KxOpIsLoadSuccess(uint32_t code) {
    return (code & 0xffc0) == 0;
}

// An object stream's sticky error as a load code: 6 (a newer version) 512, 8 and 10 (cancelled)
// 2048, any other 128 (damaged).
inline uint32_t KxOpLoadResultOfStreamError(int32_t error) {
    if (error == 6) return 512;
    return error == 8 || error == 10 ? 2048 : 128;
}

// Save results: 5 when a progress object is given and reports a cancel, else result.
KX_API int32_t KxOpCheckSaveCancelled(int32_t result, KxOpProgress* progress);

// For the length of one read: the progress object shows the path and its status is cleared; the
// text it showed before comes back at the end. Nothing without a progress object.
class KX_API KxOpProgressTextScope {
public:
    KxOpProgressTextScope(KxOpProgress* progress, const char16_t* text);
    ~KxOpProgressTextScope();
    KxOpProgressTextScope(const KxOpProgressTextScope&) = delete;
    KxOpProgressTextScope& operator=(const KxOpProgressTextScope&) = delete;

private:
    KxOpProgress* m_progress;
    KxUString m_saved;
};

// A file plug-in that can tell what a file holds before loading it: its sheets (one unless the
// plug-in has eCAP_LOAD_FILE_INFO and reads the file's own list) and the document elements it
// carries. Results are load codes; nothing is raised.
class KX_API KxOpScenePropsPlugin : public KxOpFilePlugin {
public:
    // Starts "KxOpFilePlugin" first.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    using KxOpFilePlugin::KxOpFilePlugin;
    ~KxOpScenePropsPlugin() override;

    // The file's sheets into fileInfo (each with a source path, an active one, GUIDs) and, when
    // elements is given, the document elements the file carries. Without eCAP_LOAD_FILE_INFO one
    // model sheet for path and 0, without reading the file.
    virtual uint32_t ReadSceneProps(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                    KxOpProgress* progress);
    // The element classes this plug-in's files store; the base stores none. Answers out.
    virtual KxOpElementClassSet* GetElementClasses(KxOpElementClassSet* out);
    // The format's own reader of its sheet list and elements; the base reads none and fails (1024).
    virtual uint32_t ReadFileInfo(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                  KxOpProgress* progress);
    // The plug-in opened the document, which loaded; the base does nothing.
    virtual void OnDocumentLoaded(KxOpKernel* document);

    // Everything before the first line feed is the file path, everything after it the sheet id.
    static void SplitRequestPath(const char16_t* path, KxUString* filePath, KxUString* sheetId);
    // The file's active sheet: its id and request path (its source path, then a line feed and its
    // id inside that file when it has one). A failed read answers its code; no active sheet 256.
    static uint32_t ResolveDefaultSheet(KxOpScenePropsPlugin* plugin, const char16_t* filePath,
                                        KxOpProgress* progress, KxUString* sheetId, KxUString* requestPath);
    // The sheet of the file this plug-in reads: an empty id becomes the active sheet's; index is the
    // sheet's position in the file's list, -1 when it is not listed. A failed read changes nothing.
    void ResolveSheet(const char16_t* path, KxUString* sheetId, int32_t* index);
    // The GUID of the sheet (the active one for an empty id) into guid; false, guid untouched, when
    // the read fails or the file has no such sheet.
    static bool ReadSheetGuid(KxOpScenePropsPlugin* plugin, KxUGuid* guid, const char16_t* filePath,
                              const char16_t* sheetId, KxOpProgress* progress);
    static KxOpElementClassSet* GetElementClasses(KxOpScenePropsPlugin* plugin, KxOpElementClassSet* out);
};
