/*
 * Carries the bookkeeping of a replace that needs no system call. Begin sets m_begun, writes pass
 * through the chunk file, and End closes the stream, then commits or removes the working file. The
 * step hook is shared by all threads, the missing-path note is not.
 */
#include "kernel/safe_replace.h"

#include <string>

namespace {

KxOpSafeReplace::StepHook g_hook = nullptr;
void* g_hookContext = nullptr;
// Per thread: caches replace their files on workers while a document is saved on its own thread.
thread_local std::u16string g_missingPath;

}  // namespace

void KxOpSafeReplace::NoteMissingPath(const char16_t* path) {
    g_missingPath.assign(path ? path : u"");
}

bool KxOpSafeReplace::TakeMissingPath(KxUString* out) {
    // Empty means nothing noted, which is how a null path clears an earlier note.
    if (g_missingPath.empty()) return false;
    out->Assign(g_missingPath.c_str());
    g_missingPath.clear();
    return true;
}

void KxOpSafeReplace::SetStepHook(StepHook hook, void* context) {
    g_hook = hook;
    g_hookContext = context;
}

bool KxOpSafeReplace::AllowStep(Step step) {
    return !g_hook || g_hook(step, g_hookContext);
}

bool KxOpSafeReplace::CountingFile::Write(const void* data, uint32_t count) {
    return AllowStep(eWrite) && KxUChunkFileHandle::Write(data, count);
}

KxOpSafeReplace::KxOpSafeReplace() = default;

KxOpSafeReplace::~KxOpSafeReplace() {
    if (m_begun) End(false);
}

KxUChunkFile* KxOpSafeReplace::GetChunkFile() {
    if (!m_stream) return nullptr;
    if (!m_chunkFile) m_chunkFile = std::make_unique<CountingFile>(m_stream);
    return m_chunkFile.get();
}

int32_t KxOpSafeReplace::End(bool success) {
    if (!m_begun) return 0;
    // After an earlier Close the stream is null, so only m_closeFailed still tells how that went.
    bool whole = !m_closeFailed;
    if (m_stream) {
        if (success) {
            whole = Close();
        } else {
            CloseUnsynced();
        }
    }
    m_begun = false;
    // A failed close skips the rename; a failed Commit falls through to the removal and answers 0.
    if (success && whole && Commit()) return 1;
    RemoveWorkingFile();
    return success ? 0 : 1;
}
