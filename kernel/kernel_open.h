#pragma once
#include <cstdint>

#include "kernel/kernel.h"
#include "runtime/string.h"

class KxOpFileInfo;
class KxOpKernelProgress;
class KxOpModel;
class KxOpProgress;
class KxOpSheetInfo;
struct KxUGuid;

// The bracket one load runs in, from its first step to its last exit: the busy hook's Begin and
// the busy depth, the document made the current state, a kernel progress pointed at the document,
// and the load event naming the file. Each is put back as it was when the bracket ends, so an
// early return restores them as much as the last one.
class KX_API KxOpKernel::LoadBracket {
public:
    LoadBracket(KxOpKernel* kernel, KxOpProgress* progress, const char16_t* fileName);
    ~LoadBracket();
    LoadBracket(const LoadBracket&) = delete;
    LoadBracket& operator=(const LoadBracket&) = delete;

    // The load event names this file from now until the bracket ends.
    void SetFileName(const char16_t* fileName);

private:
    KxOpKernel* m_kernel;
    KxOpState* m_previousState;
    KxOpKernelProgress* m_progress;  // null when the progress is no kernel progress
    KxOpKernel* m_previousKernel = nullptr;
    KxUString m_previousFileName;
};

// The sheet of info that a request means: by GUID when it is not null, else by id, else among the
// sheets of the request's kind (2D or 3D) the only one of that name (the request's sheet's name when
// none is given), else the only sheet of that kind; null when none fits.
KX_API KxOpSheetInfo* KxOpFindSheetInfo(const KxOpSheetInfo* requestSheet, const char16_t* sheetId,
                                        const char16_t* sheetName, const KxUGuid& guid,
                                        const KxOpFileInfo* info);

// A file's properties without a document: 1 read, 0 the plug-in failed (its code and message
// reported), 1024 no plug-in reads the path (message 2).
extern "C" KX_API int32_t KxOpReadFileInfo(const char16_t* path, KxOpFileInfo* info, KxOpProgress* progress);

// The usage report of an opened model: with a data reporter, the file's extension, size and the
// model's leaf count leave the process, never its path.
KX_API void KxOpReportModelUsage(const KxOpModel* model, const char16_t* path);
