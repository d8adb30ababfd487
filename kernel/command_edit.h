#pragma once
#include "kernel/kernel.h"

// One edit bracket of a command, so that everything it changes undoes as one step.
class KxOpCommandEdit {
public:
    explicit KxOpCommandEdit(KxOpKernel* kernel, const char16_t* undoName = nullptr) : m_kernel(kernel) {
        kernel->BeginEdit(undoName);
    }
    ~KxOpCommandEdit() { m_kernel->EndEdit(); }
    KxOpCommandEdit(const KxOpCommandEdit&) = delete;
    KxOpCommandEdit& operator=(const KxOpCommandEdit&) = delete;

private:
    KxOpKernel* m_kernel;
};
