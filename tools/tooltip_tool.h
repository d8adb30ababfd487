#pragma once
#include <cstdint>

#include "kernel/input_handler.h"

class KxOpKernelTool;

// Answers a view's tooltip requests with the smart tags of the object under the pointer: the
// texts that the smart-tag definitions pick from the resolved object's properties, one per line,
// unless the document's host supplies a text of its own. In its document's first input-handler
// vector from construction to destruction.
class KX_API KxOpTooltipTool : public KxOpInputHandler {
public:
    // The component "KxOpTooltipTool", which starts the input-handler and global-property
    // components.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpTooltipTool(KxOpKernelTool* kernel);
    ~KxOpTooltipTool() override;

    // The picked shape (null for none, and nothing asked while smart tags are off, out then
    // untouched); out holds the text, empty when there is none.
    void* GetTooltip(KxOpKernelToolViewer* viewer, int32_t x, int32_t y, KxUString* out) override;
    // Switches the smart tags on or off for every document.
    static void SetEnabled(bool on);

    KxOpKernelTool* GetKernel() const { return m_kernel; }

private:
    KxOpKernelTool* m_kernel;
};
