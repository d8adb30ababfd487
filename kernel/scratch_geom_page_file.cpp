// The scratch geometry page file of a scene load and its page-out.
#include "kernel/scratch_geom_page_file.h"

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "storage/file_url.h"
#include "storage/stream_file.h"

namespace {

KxUComponent g_zav_utils_component;

constexpr int32_t kScratchPass = 7;
constexpr int32_t kStatusDone = 0;
constexpr int32_t kStatusNotYet = 1;
constexpr int32_t kStatusFailed = 2;

// The blocks a write filled stay with its requests until the layer is pumped; then every dirty
// block goes to disk.
void FinishWrites(KxUFileURL* file) {
    file->manager->Pump();
    file->manager->FlushDirty(nullptr);
}

}  // namespace

void KxOpZavUtils::Init() {
    if (!KxUComponent::Init(&g_zav_utils_component, "KxOpZavUtils")) return;
    KxUError::Init();
}

void KxOpZavUtils::Term() {
    if (!KxUComponent::Term(&g_zav_utils_component)) return;
    KxUError::Term();
}

int32_t KxOpZavUtils::IsInitialised() {
    return g_zav_utils_component.initCount;
}

KxOpScratchGeomPageFile::KxOpScratchGeomPageFile()
    : m_stream(new KxUStreamFileURLHandle(nullptr)), m_archive(new KxOaArchive(m_stream, nullptr, nullptr)) {
    m_archive->SetStreamSetting(0);
    m_archive->SetSecondStreamSetting(0);
}

KxOpScratchGeomPageFile::~KxOpScratchGeomPageFile() {
    ReleasePageOut();
    // Without the file layer its handles went with it.
    if (KxUFileURLImpl* layer = KxUFileURLImpl::Get(); layer && m_file) layer->Release(m_file);
    m_file = nullptr;
    m_pageStarts.Resize(0);
    delete m_archive;
    delete m_stream;
}

bool KxOpScratchGeomPageFile::GetPageRange(int32_t page, uint64_t* start, uint64_t* end) const {
    const int32_t count = m_pageStarts.GetLength();
    if (!m_file || page < 1 || page > count) return false;
    *start = m_pageStarts[page - 1];
    *end = page < count ? m_pageStarts[page] : m_nextOffset;
    return true;
}

int32_t KxOpScratchGeomPageFile::GetEntryCount() {
    return m_pageStarts.GetLength() + 1;
}

// The file layer fetches the bytes ahead of the read; they stay in the file.
void KxOpScratchGeomPageFile::RequestPageIn(int32_t page) {
    uint64_t start = 0, end = 0;
    if (GetPageRange(page, &start, &end)) m_file->manager->RequestRange(m_file, start, end - start);
}

void KxOpScratchGeomPageFile::OnPageOut() {
    if (m_file) FinishWrites(m_file);
}

void KxOpScratchGeomPageFile::OnEntryState(int32_t page, int32_t state) {
    uint64_t start = 0, end = 0;
    if (state == 0 || !GetPageRange(page, &start, &end)) return;
    const int64_t length = int64_t(end - start);
    m_file->AddBytesRead(state > 0 ? length : -length);
}

void* KxOpScratchGeomPageFile::LoadItem(int32_t page, int32_t mode, int32_t* status) {
    if (status) *status = kStatusFailed;
    uint64_t start = 0, end = 0;
    if (!GetPageRange(page, &start, &end)) return nullptr;
    if (mode == 1 && m_file->manager->CheckRange(m_file, start, end - start) == KxUFileURLImpl::ePending) {
        if (status) *status = kStatusNotYet;
        return nullptr;
    }
    m_windowStart = start;
    m_windowEnd = end;
    m_stream->SetWindow(m_windowStart, m_windowEnd);
    if (!m_archive->BeginRead(uint32_t(end - start))) {
        m_archive->EndRead(1);
        return nullptr;
    }
    KxUReadStream& in = m_archive->GetReadStream();
    KxOglNode* node = KxOglNode::ReadTyped(&in, KxOglGeometry::GetClassType());
    const bool clean = in.error == 0;
    const bool ended = m_archive->EndRead(0);
    if (!node) return nullptr;
    if (!clean || !ended) {
        KxOglNode::ReleaseIfUnreferenced(node);
        return nullptr;
    }
    if (status) *status = kStatusDone;
    if (m_pageOut) m_pageOut->resumeIndex = 0;
    return node;
}

bool KxOpScratchGeomPageFile::CreateScratchFile() {
    KxUFileURLImpl* layer = KxUFileURLImpl::Get();
    if (!layer) return false;
    const char16_t* folder = KxUPageOut::GetPageFileDirectory();
    if (folder && !*folder) folder = nullptr;
    KxUString path;
    if (!KxUSysFile::CreateUniqueFile(folder, u"kxupage", u"zoroda", 0, &path)) return false;
    // A temporary handle: the file goes when its last use is released.
    m_file = layer->Acquire(path.GetData(), nullptr, KxUFileURL::eTemporary, 0);
    if (!m_file) {
        KxUSysFile::DeleteFile(path.GetData(), true);
        return false;
    }
    m_path.Swap(path);
    m_stream->SetHandle(m_file);
    return true;
}

int32_t KxOpScratchGeomPageFile::WriteNode(void* geometry) {
    if (!geometry) return 0;
    if (!m_file && !CreateScratchFile()) return 0;
    m_windowStart = m_nextOffset;
    m_windowEnd = UINT64_MAX;
    m_stream->SetWindow(m_windowStart, m_windowEnd);
    if (!m_archive->BeginWrite(0)) {
        m_archive->EndWrite();
        return 0;
    }
    KxUWriteStream& out = m_archive->GetWriteStream();
    KxOglNode::WriteTyped(&out, static_cast<KxOglNode*>(geometry));
    const bool clean = out.error == 0;
    if (!m_archive->EndWrite() || !clean) return 0;
    if (m_pending > 0) --m_pending;
    if (m_closing && m_pending == 0) CloseScratchFile();
    m_pageStarts.PushBack(m_windowStart);
    // What the archive wrote for this page ends it, whether or not the file layer has finished
    // writing it: a size read from the file now could lie inside the page.
    m_nextOffset = m_stream->GetPosition();
    return m_pageStarts.GetLength();
}

void KxOpScratchGeomPageFile::OnReferenceRead(KxOglGeomRef* reference) {
    KxUPageOut::PageOutIfOverLimit();
    if (m_closing || !reference) return;
    if (!m_pageOut) {
        m_pageOut = new KxOpScratchPageOut;
        KxUPageOut::Register(m_pageOut);
    }
    m_pageOut->Add(reference);
    reference->SetPageSource(this);
    reference->SetPageIndex(0);
    ++m_pending;
}

void KxOpScratchGeomPageFile::Touch(KxOglGeomRef* reference) {
    if (!reference || reference->GetPageIndex() == 0) return;
    reference->DropPageCopy();
    ++m_pending;
}

void KxOpScratchGeomPageFile::BeginClose() {
    m_closing = 1;
    if (m_pending == 0) CloseScratchFile();
}

// The pages stay readable: what closes is the writing, whose pending blocks the file layer writes
// out now, so that the file holds every page.
void KxOpScratchGeomPageFile::CloseScratchFile() {
    if (!m_file || m_fileClosed) return;
    FinishWrites(m_file);
    m_fileClosed = true;
}

void KxOpScratchGeomPageFile::ReleasePageOut() {
    KxOpScratchPageOut* pageOut = m_pageOut;
    if (!pageOut) return;
    m_pageOut = nullptr;
    KxUPageOut::Unregister(pageOut);
    // Its references may hold the last counts of this page file: nothing of it is used after.
    delete pageOut;
}

KxOpScratchPageOut::~KxOpScratchPageOut() {
    KxUPageOut::Unregister(this);
    KxUPtrVector<KxOglGeomRef> references;
    references.Swap(m_references);
    for (int32_t i = 0; i < references.GetLength(); ++i) KxOglNode::Release(references[i]);
}

void KxOpScratchPageOut::Add(KxOglGeomRef* reference) {
    reference->AddRef();
    m_references.PushBack(reference);
}

int32_t KxOpScratchPageOut::PageOut(int32_t, int32_t, int32_t, int32_t pass, KxUPageOutProgress* progress) {
    if (pass != kScratchPass) return 0;
    for (int32_t i = resumeIndex; i < m_references.GetLength(); ++i) {
        KxOglGeomRef* reference = m_references[i];
        int32_t freed = 0;
        if (KxOglGeometry* geometry = reference->PeekGeometry()) {
            freed = geometry->GetRefCount() == 1 ? 1 : 0;
            reference->ReleaseCacheList();
            reference->PageOutGeometry();
        }
        resumeIndex = i + 1;
        if (!progress) continue;
        if (progress->satisfied) return 0;
        progress->satisfied = progress->Check(freed);
        if (progress->satisfied) return 0;
    }
    return 1;
}
