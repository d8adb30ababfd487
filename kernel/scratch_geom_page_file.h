#pragma once
#include <cstdint>

#include "graphics/geometry/geom_page_file.h"
#include "runtime/api.h"
#include "runtime/page_out.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxOaArchive;
class KxOglGeomRef;
class KxOpScratchPageOut;
class KxUFileURL;
class KxUStreamFileURLHandle;

// The module of the scratch page file and of the document writer's tables: component
// "KxOpZavUtils", which brings up error reporting.
class KX_API KxOpZavUtils {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// The page file a scene load gives the geometry it builds (converted models, generated shapes),
// which has no file of its own to come back from. Such geometry is written, one typed graphics
// object per page through one archive (and so one zlib state) for the whole file, to a
// temporary file made on the first write and read back from it on demand. Pages are numbered
// from 1 in write order; page n spans [start n, start n+1), the last one [start n, next offset).
//
// A write that fails leaves the page list as it was and the geometry in memory. A read of a page
// that does not exist, or whose bytes were cut or altered, answers null with status 2; one whose
// bytes the file layer does not have yet, when asked not to wait, status 1.
class KX_API KxOpScratchGeomPageFile : public KxOglGeomPageFile {
public:
    KxOpScratchGeomPageFile();
    ~KxOpScratchGeomPageFile() override;

    int32_t GetEntryCount() override;                         // pages + 1
    void RequestPageIn(int32_t page) override;                // asks the file layer for the page's bytes
    void OnPageOut() override;                                // lets the file layer finish its writes
    void OnEntryState(int32_t page, int32_t state) override;  // the page's bytes counted in or out
    void* LoadItem(int32_t page, int32_t mode, int32_t* status) override;  // mode 1: do not wait
    int32_t WriteNode(void* geometry) override;                            // the new page, 0 on failure
    void OnReferenceRead(KxOglGeomRef* reference) override;                // attaches it unless closing
    void Touch(KxOglGeomRef* reference) override;  // its page is forgotten: pending again

    // The load that used the page file has ended: no reference is attached any more, and once
    // nothing attached is pending the file layer finishes the file.
    void BeginClose();
    // Unregisters and deletes the page-out of the attached references, when there is one.
    void ReleasePageOut();

    bool IsClosing() const { return m_closing != 0; }
    bool IsFileClosed() const { return m_fileClosed; }
    // Attached references whose geometry is in memory and not written.
    int32_t GetPendingCount() const { return m_pending; }
    int32_t GetPageCount() const { return m_pageStarts.GetLength(); }
    // [start, end) of an existing page; false otherwise.
    bool GetPageRange(int32_t page, uint64_t* start, uint64_t* end) const;
    uint64_t GetNextOffset() const { return m_nextOffset; }
    const char16_t* GetPath() const { return m_path.GetData(); }  // null until the first write
    KxUFileURL* GetScratchFile() const { return m_file; }
    KxOpScratchPageOut* GetPageOut() const { return m_pageOut; }

private:
    bool CreateScratchFile();
    void CloseScratchFile();

    KxUStreamFileURLHandle* m_stream;  // owned
    KxUFileURL* m_file = nullptr;      // one use of the file layer's handle
    uint64_t m_windowStart = 0;
    uint64_t m_windowEnd = 0;
    KxOaArchive* m_archive;  // owned
    KxUVector64 m_pageStarts;
    uint64_t m_nextOffset = 0;
    KxOpScratchPageOut* m_pageOut = nullptr;  // owned
    int32_t m_closing = 0;
    int32_t m_pending = 0;
    bool m_fileClosed = false;
    KxUString m_path;
};

// Writes the geometry of the references attached to a scratch page file, in pass 7, each holding
// one count of its reference. A run stopped by its progress goes on from the next reference in the
// next run; any page read starts the list over.
class KX_API KxOpScratchPageOut : public KxUPageOut {
public:
    KxOpScratchPageOut() = default;
    ~KxOpScratchPageOut() override;  // releases the references and unregisters

    int32_t PageOut(int32_t reason, int32_t detail, int32_t spare, int32_t pass,
                    KxUPageOutProgress* progress) override;

    void Add(KxOglGeomRef* reference);  // counted
    int32_t GetCount() const { return m_references.GetLength(); }

    int32_t resumeIndex = 0;

private:
    KxUPtrVector<KxOglGeomRef> m_references;
};
