#include "win32/publish_dlg.h"

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "win32/basic_string_convert.h"
#include "win32/input_box.h"

namespace {

KxUComponent g_publish_dlg_component;

}  // namespace

void KxOmWin32PublishDlg::Init() {
    if (!KxUComponent::Init(&g_publish_dlg_component, "KxOmWin32PublishDlg")) return;
    KxOmWin32BasicString::Init();
    KxURegistry::Init();
    KxUError::SetInputHook(KxOmWin32InputBox, nullptr);
}

// The hook goes with the component: after it the dialog's resources and wx may be gone.
void KxOmWin32PublishDlg::Term() {
    if (!KxUComponent::Term(&g_publish_dlg_component)) return;
    KxUError::SetInputHook(nullptr, nullptr);
    KxURegistry::Term();
    KxOmWin32BasicString::Term();
}

int32_t KxOmWin32PublishDlg::IsInitialised() {
    return g_publish_dlg_component.initCount;
}
