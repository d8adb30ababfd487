// Passwords a kernel remembers, and the progress that offers them to a protected document before
// the user is asked.
#include "kernel/kernel_progress.h"

#include <algorithm>
#include <memory>

#include "kernel/kernel.h"

namespace {

// A forgotten password does not stay readable in freed memory.
void Wipe(std::u16string* text) {
    // Clearing alone would reset the length and leave the characters in the buffer, so they are
    // overwritten first.
    std::fill(text->begin(), text->end(), u'\0');
    text->clear();
}

const char16_t* OrEmpty(const char16_t* text) {
    return text ? text : u"";
}

}  // namespace

KxOpKernelPasswords::~KxOpKernelPasswords() {
    for (std::u16string& password : m_remembered) Wipe(&password);
    for (FileEntry& entry : m_files) Wipe(&entry.password);
}

void KxOpKernelPasswords::Remember(const char16_t* password) {
    const std::u16string text(OrEmpty(password));
    // A null password counts as the empty text and is remembered like any other.
    if (std::find(m_remembered.begin(), m_remembered.end(), text) == m_remembered.end())
        m_remembered.push_back(text);
}

void KxOpKernelPasswords::SetFilePassword(const char16_t* file, const char16_t* password) {
    // Dropping the old entry first keeps one entry per file, which lets RemoveFilePassword stop at
    // its first match.
    RemoveFilePassword(file);
    m_files.push_back({OrEmpty(file), OrEmpty(password)});
}

bool KxOpKernelPasswords::HasFilePassword(const char16_t* file) const {
    const std::u16string_view name(OrEmpty(file));
    return std::any_of(m_files.begin(), m_files.end(), [&](const FileEntry& e) { return e.file == name; });
}

bool KxOpKernelPasswords::RemoveFilePassword(const char16_t* file) {
    const std::u16string_view name(OrEmpty(file));
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->file != name) continue;
        // The text is wiped while the entry still exists; erasing may move later entries over it.
        Wipe(&it->password);
        m_files.erase(it);
        return true;
    }
    return false;
}

KxOpKernelProgress::~KxOpKernelProgress() = default;

void KxOpKernelProgress::BeginStep(double fraction, const char16_t* text) {
    KxOpSimpleProgress::BeginStep(fraction, text);
    // With no password file set, the next request starts again at the first remembered password.
    ForgetPasswordFile();
}

void KxOpKernelProgress::EndStep(int32_t success) {
    KxOpSimpleProgress::EndStep(success);
    ForgetPasswordFile();
}

void KxOpKernelProgress::SetText(const char16_t* text) {
    m_fileName.Assign(text);
    KxOpSimpleProgress::SetText(text);
}

int32_t KxOpKernelProgress::RequestPassword(const KxOaExPublishAttribute*, KxUString* out) {
    const char16_t* file = OrEmpty(m_fileName.GetData());
    // The same file as in the request before means that the password given then did not open it.
    return RequestPassword(!m_passwordFile.empty() && m_passwordFile == file, out);
}

int32_t KxOpKernelProgress::RequestPassword(bool retry, KxUString* out) {
    if (!m_kernel) return 1;
    const char16_t* file = m_fileName.GetData();
    if (!file || !*file) return 1;
    if (m_passwordFile.empty()) {
        m_passwordFile = file;
        m_offered = 0;
    }
    KxOpKernelPasswords* passwords = m_kernel->GetPasswords();
    if (out) {
        // Each request hands out the next remembered password. With two remembered, the first and
        // second requests answer 0 with entries 0 and 1, and the third goes to AskPassword.
        if (m_offered < passwords->GetCount()) {
            out->Assign(passwords->GetAt(m_offered++));
            return 0;
        }
        if (retry) passwords->RemoveFilePassword(file);
        return AskPassword(retry, out);
    }
    // Without out this is a mere confirmation: the user is asked when a retry finds a password
    // stored for the file, and that password is dropped first.
    if (!retry || !passwords->HasFilePassword(file)) return 0;
    passwords->RemoveFilePassword(file);
    return AskPassword(retry);
}

void KxOpKernelProgress::RememberPassword(const char16_t* text) {
    if (!m_kernel) return;
    // The list is about to change, so the next request offers it from the start.
    ForgetPasswordFile();
    m_kernel->GetPasswords()->Remember(text);
}

int32_t KxOpKernelProgress::AskPassword(bool) {
    return 0;
}

int32_t KxOpKernelProgress::AskPassword(bool, KxUString*) {
    return 2;
}

KxOpKernelPasswords* KxOpKernel::GetPasswords() {
    // Created on first use and owned by the kernel; callers get a borrowed pointer.
    if (!m_passwords) m_passwords = std::make_unique<KxOpKernelPasswords>();
    return m_passwords.get();
}
