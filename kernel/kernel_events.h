#pragma once
#include <cstdint>

#include "kernel/state_event.h"
#include "runtime/string.h"

class KxOaPartition;
class KxOpKernelViewer;
class KxOpModel;

// Fired when the outermost edit opens.
class KX_API KxOpBeginEditEvent : public KxOpStateEvent {
public:
    KxOpBeginEditEvent() : KxOpStateEvent("KxOpBeginEditEvent") {}
};

// Fired when the outermost edit closes, after its coalesced changes were delivered.
class KX_API KxOpEndEditEvent : public KxOpStateEvent {
public:
    KxOpEndEditEvent() : KxOpStateEvent("KxOpEndEditEvent") {}
};

// An event that carries the path of the file it is about; the path is owned.
class KX_API KxOpKernelFileEvent : public KxOpStateEvent {
public:
    explicit KxOpKernelFileEvent(const char* name) : KxOpStateEvent(name) {}

    const char16_t* GetPath() const { return m_path.GetData(); }
    void SetPath(const char16_t* path) { m_path.Assign(path); }

private:
    KxUString m_path;
};

// Around a save: phase 0, 1 or 2; a watcher may veto the save through the veto word.
class KX_API KxOpSaveCommonEvent : public KxOpKernelFileEvent {
public:
    KxOpSaveCommonEvent() : KxOpKernelFileEvent("KxOpSaveCommonEvent") {}

    int32_t phase = 0;
    int32_t veto = 0;
    int32_t result = 0;
    int32_t savedVersion = -1;  // the format version written, -1 while none
};

// When a document is published: the partition published and the publishing data beside the path.
class KX_API KxOpKernelPublishEvent : public KxOpKernelFileEvent {
public:
    KxOpKernelPublishEvent() : KxOpKernelFileEvent("KxOpKernelPublish") {}

    int32_t phase = 0;
    KxOaPartition* root = nullptr;  // not owned
    void* publishData = nullptr;    // not owned
    int32_t result = 0;
};

class KX_API KxOpCurrentFilenameChangedEvent : public KxOpStateEvent {
public:
    KxOpCurrentFilenameChangedEvent() : KxOpStateEvent("KxOpCurrentFilenameChangedEvent") {}
};

class KX_API KxOpUnLoadingFileEvent : public KxOpStateEvent {
public:
    KxOpUnLoadingFileEvent() : KxOpStateEvent("KxOpUnLoadingFileEvent") {}
};

// For each model loaded; the model is the one being announced while the event fires.
class KX_API KxOpSceneLoadedEvent : public KxOpStateEvent {
public:
    KxOpSceneLoadedEvent() : KxOpStateEvent("KxOpSceneLoadedEvent") {}

    KxOpModel* model = nullptr;  // not owned
};

class KX_API KxOpPreDeleteContentsEvent : public KxOpStateEvent {
public:
    KxOpPreDeleteContentsEvent() : KxOpStateEvent("KxOpPreDeleteContentsEvent") {}
};

// What changed among user properties, property overrides, hyperlinks or the property profile. The
// texts are not owned. A reset record names nothing, with the document-wide kind.
struct KxOpUserPropertyChange {
    enum : int32_t { eKindDocumentWide = 3 };

    void* object = nullptr;  // null when the change is not tied to one object
    const char16_t* categoryName = nullptr;
    const char16_t* categoryUserName = nullptr;
    const char16_t* propertyName = nullptr;
    const char16_t* propertyUserName = nullptr;
    int32_t kind = eKindDocumentWide;
};

// A watcher that changes the data again while the event fires sets the flag it points to.
class KX_API KxOpUserPropertyEvent : public KxOpStateEvent {
public:
    KxOpUserPropertyEvent() : KxOpStateEvent("KxOpUserPropertyEvent") {}

    KxOpUserPropertyChange change;
    int32_t* changedAgain = nullptr;  // not owned
};

class KX_API KxOpIdleEvent : public KxOpStateEvent {
public:
    KxOpIdleEvent() : KxOpStateEvent("KxOpIdleEvent") {}
};

// After the document's files were updated; the result is valid while the event fires.
class KX_API KxOpUpdateFilesEvent : public KxOpStateEvent {
public:
    KxOpUpdateFilesEvent() : KxOpStateEvent("KxOpUpdateFilesEvent") {}

    int32_t result = 0;
};

class KX_API KxOpModelUnitsChangedEvent : public KxOpStateEvent {
public:
    KxOpModelUnitsChangedEvent() : KxOpStateEvent("KxOpModelUnitsChangedEvent") {}

    int32_t oldUnits = 0;
    int32_t newUnits = 0;
};

// Around a reset of a file set with sheets (flag 0 before, 1 after) and when a sheet is activated.
class KX_API KxOpActiveSheetEvent : public KxOpStateEvent {
public:
    KxOpActiveSheetEvent() : KxOpStateEvent("KxOpActiveSheetEvent") {}

    int32_t flag = 0;
    KxUString sheetId;
    KxUString previousSheetId;
};

// The value is set only while the event fires.
class KX_API KxOpDynamicSelectEvent : public KxOpStateEvent {
public:
    KxOpDynamicSelectEvent() : KxOpStateEvent("KxOpDynamicSelectEvent") {}

    void* value = nullptr;  // not owned
};

class KX_API KxOpApplicationCloseEvent : public KxOpStateEvent {
public:
    KxOpApplicationCloseEvent() : KxOpStateEvent("KxOpApplicationCloseEvent") {}
};

// A viewer attached to or detached from the document (one instance for each).
class KX_API KxOpViewerEvent : public KxOpStateEvent {
public:
    KxOpViewerEvent() : KxOpStateEvent("KxOpViewerEvent") {}

    KxOpKernelViewer* viewer = nullptr;  // not owned
};

// Before the document database is written or dropped.
class KX_API KxOpFileDatabaseElementUnloading : public KxOpStateEvent {
public:
    KxOpFileDatabaseElementUnloading() : KxOpStateEvent("KxOpFileDatabaseElementUnloading") {}
};

// After the document database is back.
class KX_API KxOpFileDatabaseElementLoaded : public KxOpStateEvent {
public:
    KxOpFileDatabaseElementLoaded() : KxOpStateEvent("KxOpFileDatabaseElementLoaded") {}
};

// An object told of view changes through the document (the two values are the viewer's).
class KX_API KxOpViewListener {
public:
    virtual ~KxOpViewListener() = default;
    virtual void OnViewChanged(void* a, void* b) = 0;
};
