// The scratch geometry page file of a scene load.
#include "kernel/scratch_geom_page_file.h"

KxOpScratchGeomPageFile::~KxOpScratchGeomPageFile() = default;

int32_t KxOpScratchGeomPageFile::GetEntryCount() {
    return 1;
}

// Without pages there is nothing to bring in, drop or account for.
void KxOpScratchGeomPageFile::RequestPageIn(int32_t) {}

void KxOpScratchGeomPageFile::OnPageOut() {}

void KxOpScratchGeomPageFile::OnEntryState(int32_t, int32_t) {}

void* KxOpScratchGeomPageFile::LoadItem(int32_t, int32_t, int32_t* status) {
    if (status) *status = 2;
    return nullptr;
}

void KxOpScratchGeomPageFile::OnReferenceRead(KxOglGeomRef*) {
    if (!m_closing) ++m_pending;
}

void KxOpScratchGeomPageFile::Touch(KxOglGeomRef*) {}
