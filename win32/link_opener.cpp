/*
 * Resolves a link and starts the desktop opener on it, with failures told to the user by a beep
 * and a message. A failure to resolve or start is shown before the call returns. For a started
 * opener a detached thread waits for the exit and hands a failure to the application's event
 * queue.
 */
#include "win32/link_opener.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <mutex>
#include <string>
#include <thread>

#include "runtime/error.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "win32/hyperlink_link.h"
#include "win32/load_string.h"

namespace {

constexpr uint32_t kFailedShellExString = 43273;

std::mutex g_openerLock;
std::u16string g_opener = u"xdg-open";

// Gives a copy, so the lock is not held while the program is started.
std::u16string Opener() {
    const std::lock_guard<std::mutex> lock(g_openerLock);
    return g_opener;
}

// Shows the link as the caller gave it, not the resolved target.
void ShowFailure(const std::u16string& link) {
    wxBell();
    KxUString message;
    const char16_t* text = KxUResource::LookUp("IDS_WIN32_FAILED_SHELL_EX", nullptr);
    if (text && *text)
        message.Assign(text);
    else
        KxOmWin32LoadString(kFailedShellExString, &message);
    message.Append(u"\r\n");
    message.Append(link.c_str());
    KxUError::CallMessageHook(message.GetData(), 2, 3, -1);
}

}  // namespace

void KxOmWin32SetLinkOpener(const char16_t* opener) {
    const std::lock_guard<std::mutex> lock(g_openerLock);
    // Null or empty goes back to the default opener.
    g_opener = opener && *opener ? opener : u"xdg-open";
}

bool KxOmWin32OpenLink(const char16_t* link, const char16_t* modelFile) {
    std::u16string original = link ? link : u"";
    KxUString target;
    int64_t process = 0;
    if (!KxOmWin32ResolveLinkTarget(original.c_str(), modelFile, &target) ||
        !KxUSysFile::OpenWith(Opener().c_str(), target.GetData(), &process)) {
        ShowFailure(original);
        return false;
    }
    // The opener may stay running as long as the document it shows is open.
    std::thread([process, original = std::move(original)]() mutable {
        // The message must be shown on the application's thread, so without an application object
        // a late failure stays unshown.
        if (KxUSysFile::WaitOpened(process) == 0 || !wxTheApp) return;
        wxTheApp->CallAfter([original = std::move(original)] { ShowFailure(original); });
    }).detach();
    return true;
}
