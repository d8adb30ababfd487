// The scratch geometry page file of a scene load.
#include "kernel/scratch_geom_page_file.h"

#include "runtime/component.h"
#include "runtime/error.h"

namespace {

KxUComponent g_zav_utils_component;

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
