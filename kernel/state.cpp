// The state base: its trivial protocol, the process-wide current state and the nested progress.
// Progress levels nest: a level opened inside a step takes the whole step, one opened directly
// inside another level takes half of what remains.
#include "kernel/state.h"

#include "kernel/progress.h"
#include "runtime/component.h"
#include "runtime/lock.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/string.h"

namespace {

KxUComponent g_state_component;
KxOpState* g_state_current;

}  // namespace

void KxOpState::Init() {
    if (!KxUComponent::Init(&g_state_component, "KxOpState")) return;
    KxUWeakReferenceTarget::Init();
    KxUName::Init();
}

void KxOpState::Term() {
    if (!KxUComponent::Term(&g_state_component)) return;
    KxUName::Term();
    KxUWeakReferenceTarget::Term();
}

int32_t KxOpState::IsInitialised() {
    return g_state_component.initCount;
}

KxOpState::KxOpState() : m_names(new KxUNameTable) {}

KxOpState::~KxOpState() {
    if (g_state_current == this) g_state_current = nullptr;
    // A kept progress outlives its levels; the derived state is gone by now, so the base's
    // destruction applies.
    if (KxOpProgress* progress = m_progress) {
        m_progress = nullptr;
        KxOpState::DestroyProgress(progress);
    }
    delete m_owned;
    delete m_names;
}

KxOpState* KxOpState::GetCurrent() {
    return g_state_current;
}

void KxOpState::SetCurrent(KxOpState* state) {
    g_state_current = state;
}

void KxOpState::SetOwnedObject(KxUDeletable* object) {
    if (object == m_owned) return;
    delete m_owned;
    m_owned = object;
}

KxOpProgress* KxOpState::CreateProgress(const char16_t*, const char16_t*) {
    return new KxOpDummyProgress;
}

void KxOpState::DestroyProgress(KxOpProgress* progress) {
    delete progress;
}

KxOpProgress* KxOpState::BeginProgress(bool keep, const char16_t* text, const char16_t* title) {
    if (!m_progress) {
        KxUString defaultText;
        KxUString defaultTitle;
        if (!text) {
            KxUResource::LookUpString("kxopstate_progress", &defaultText);
            text = defaultText.GetData();
        }
        if (!title) {
            KxUResource::LookUpString("kxopstate_progress_title", &defaultTitle);
            title = defaultTitle.GetData();
        }
        m_progress = CreateProgress(text, title);
        m_keepProgress = keep;
        m_progressLevels.Resize(0);
        m_progressLevels.PushBack(eLevelProgress);
        return m_progress;
    }
    if (m_progressLevels.IsEmpty()) {
        // A kept progress begun again: its base level comes back, then the new level nests in it.
        m_progressLevels.PushBack(eLevelProgress);
        m_progress->BeginStep(0.5, text);
    } else if (m_progressLevels[m_progressLevels.GetLength() - 1] == eLevelStep) {
        m_progress->BeginStep(1.0, text);
    } else {
        m_progress->BeginStep(0.5, text);
    }
    m_progressLevels.PushBack(eLevelProgress);
    return m_progress;
}

void KxOpState::BeginProgressStep(double fraction, const char16_t* text) {
    if (!m_progress) return;
    m_progress->BeginStep(fraction, text);
    m_progressLevels.PushBack(eLevelStep);
}

void KxOpState::EndProgress() {
    if (m_progressLevels.IsEmpty()) return;
    m_progressLevels.Resize(m_progressLevels.GetLength() - 1);
    if (!m_progressLevels.IsEmpty()) {
        m_progress->EndStep(1);
        return;
    }
    if (m_keepProgress) return;
    KxOpProgress* progress = m_progress;
    m_progress = nullptr;
    DestroyProgress(progress);
}

void KxOpState::EndProgressStep() {
    if (m_progressLevels.IsEmpty()) return;
    m_progress->EndStep(1);
    m_progressLevels.Resize(m_progressLevels.GetLength() - 1);
}

void KxOpState::AbortProgress() {
    KxOpProgress* progress = m_progress;
    m_progress = nullptr;
    m_progressLevels.Resize(0);
    if (progress) DestroyProgress(progress);
}
