#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/progress.h"

class KxOpKernel;

// The passwords a document kernel remembers for the files it opens: the ones that opened a file
// before (offered first to the next protected file), and per file the password it was opened with.
// Kept in memory only, and overwritten when forgotten.
class KX_API KxOpKernelPasswords {
public:
    KxOpKernelPasswords() = default;
    KxOpKernelPasswords(const KxOpKernelPasswords&) = delete;
    KxOpKernelPasswords& operator=(const KxOpKernelPasswords&) = delete;
    ~KxOpKernelPasswords();

    // Appends a copy unless an equal text is there already.
    void Remember(const char16_t* password);
    int32_t GetCount() const { return int32_t(m_remembered.size()); }
    const char16_t* GetAt(int32_t index) const { return m_remembered[size_t(index)].c_str(); }

    void SetFilePassword(const char16_t* file, const char16_t* password);
    bool HasFilePassword(const char16_t* file) const;
    // False when the file had none.
    bool RemoveFilePassword(const char16_t* file);

private:
    struct FileEntry {
        std::u16string file;
        std::u16string password;
    };
    std::vector<std::u16string> m_remembered;
    std::vector<FileEntry> m_files;
};

// The progress the program hands to loads: while a load runs it points at the loading kernel, so
// that a protected document is first offered the passwords that kernel remembers, and only then
// the user is asked (AskPassword, which the program's own progress supplies). The file name the
// passwords are tried for is the last text shown; a new step forgets it.
class KX_API KxOpKernelProgress : public KxOpSimpleProgress {
public:
    explicit KxOpKernelProgress(KxOpKernel* kernel) : m_kernel(kernel) {}
    ~KxOpKernelProgress() override;

    using KxOpSimpleProgress::BeginStep;
    void BeginStep(double fraction, const char16_t* text) override;
    void EndStep(int32_t success) override;
    void SetText(const char16_t* text) override;
    // A second request for the same file is a retry: the password offered before did not open it.
    int32_t RequestPassword(const KxOaExPublishAttribute* publishInfo, KxUString* out) override;
    // 0 try the password in out, 1 no password (or no kernel), else what the question answers.
    int32_t RequestPassword(bool retry, KxUString* out);
    void RememberPassword(const char16_t* text) override;

    // The user's answers; without a program's progress nobody is asked: no password (2), and a
    // confirmation is given (0).
    virtual int32_t AskPassword(bool retry);
    virtual int32_t AskPassword(bool retry, KxUString* out);

    KxOpKernel* GetKernel() const { return m_kernel; }
    void SetKernel(KxOpKernel* kernel) { m_kernel = kernel; }
    const char16_t* GetFileName() const { return m_fileName.GetData(); }

private:
    void ForgetPasswordFile() { m_passwordFile.clear(); }

    KxOpKernel* m_kernel;
    KxUString m_fileName;           // the text shown last
    std::u16string m_passwordFile;  // empty while passwords are tried for no file
    int32_t m_offered = 0;
};
