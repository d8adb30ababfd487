#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "runtime/string.h"
#include "storage/chunk_file.h"

// Replaces a file only once its new contents are whole on disk. Begin creates a fresh working
// file beside the target (the target's name followed by one or more "~", created exclusively
// so that an existing name or a planted link is skipped, never followed or truncated); the
// caller writes it; End(true) makes it durable and renames it over the target in one step.
// Whatever happens in between, even a crash, the target holds either its old bytes or the new
// ones, never a mix, and an absent target stays absent unless the new file is complete. A
// working file left by a crash is never reused: the next Begin skips its name, and once that
// replace has succeeded it removes the working files of earlier replaces it passed over whose
// writers are gone (each is marked as a working file and locked while written; a file of any other
// origin at such a name stays). Asked to follow
// links (a user's document), a target that is a symbolic link is replaced where the link leads
// (the final path of the file), so the link stays and names the new file; a link that leads
// nowhere is refused. Otherwise (a cache, where a link may have been planted) the target's name
// gets the new file. A hard link is never followed: the target's name gets the new file, the
// other names keep the old one.
class KX_API KxOpSafeReplace {
public:
    // The file-system steps, in the order a replace takes them; a seam sees each one.
    enum Step : int32_t {
        eCreate,      // the exclusive create of one working-file candidate
        eWrite,       // one write through the chunk file over the working file
        eSync,        // flush of the C stream and fsync of the working file
        eClose,       // close of the working file
        eRename,      // the rename of the working file over the target
        eSyncFolder,  // fsync of the target's folder, once the rename is done
        eStepCount
    };
    // Called before every step; answering false makes that step fail as an I/O error would.
    using StepHook = bool (*)(Step step, void* context);

    KxOpSafeReplace();
    ~KxOpSafeReplace();  // an unfinished replace ends as End(false)
    KxOpSafeReplace(const KxOpSafeReplace&) = delete;
    KxOpSafeReplace& operator=(const KxOpSafeReplace&) = delete;

    // 1 when the working file is created and open for writing; 0 when the target exists and may
    // not be written, is a followed link that leads nowhere (nothing is created) or no working
    // file could be made.
    int32_t Begin(const char16_t* target);
    // Whether Begin replaces the file a symbolic link target leads to; off at construction.
    void SetFollowLinks(bool follow) { m_followLinks = follow; }
    // Whether the last Begin followed a symbolic link.
    bool IsThroughLink() const { return m_throughLink; }
    // The open working file, or null before Begin and after Close.
    FILE* GetStream() const { return m_stream; }
    // A chunk file over the working file that passes every write through the seam; null without
    // an open working file. Valid until Close.
    KxUChunkFile* GetChunkFile();
    // Makes the written bytes durable (flush, fsync) and closes the working file. False when any
    // of it failed: the working file then cannot be trusted and End must be told false.
    bool Close();
    // success: closes the working file as Close does when still open, then renames it over the
    // target and syncs the folder; 1 when the target now holds the new file, 0 when it could not
    // be replaced (the working file is removed, the target keeps its old bytes). Not success: the
    // working file is removed; answers 1. Without a Begin that succeeded, answers 0.
    int32_t End(bool success);

    // The file replaced: the target, or the final path of the file a link target leads to.
    const KxUString& GetTargetPath() const { return m_targetPath; }
    const KxUString& GetWorkingPath() const { return m_workingPath; }

    // For this thread's last Begin that a followed link leading nowhere refused: the first folder
    // or file missing on the link's way (links after it followed too), as an absolute path, so
    // that the failure can name what is missing. Taking it empties it; false when there is none.
    static bool TakeMissingPath(KxUString* out);

    // Process-wide seam for tests; null removes it.
    static void SetStepHook(StepHook hook, void* context);
    // Runs the seam for one step: false when the step must fail.
    static bool AllowStep(Step step);
    static void NoteMissingPath(const char16_t* path);  // null: nothing missing

private:
    // The working file's chunk file: every write is one seam step.
    class CountingFile final : public KxUChunkFileHandle {
    public:
        using KxUChunkFileHandle::KxUChunkFileHandle;
        bool Write(const void* data, uint32_t count) override;
    };

    void CloseUnsynced();
    bool Commit();  // rename over the target, then the folder's fsync
    void RemoveWorkingFile();
    void RemoveStaleWorkingFiles();

    KxUString m_targetPath;
    KxUString m_workingPath;
    FILE* m_stream = nullptr;
    std::unique_ptr<CountingFile> m_chunkFile;
    bool m_begun = false;
    bool m_closeFailed = false;
    bool m_followLinks = false;
    bool m_throughLink = false;
    int32_t m_passedOver = 0;  // names Begin found taken before the working file's
};
