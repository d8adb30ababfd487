#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "tools/redline_creator.h"
#include "tools/render_handler.h"

class KxOpKernelTool;

// The engine's base of the interactive redline tool: from construction to destruction it is in
// its document's first input-handler vector and its render-handler list, with their defaults
// (it consumes and draws nothing itself). The host derives from it for the mouse handling, the
// drawing and the creator operations.
class KX_API KxOpRedlineTool : public KxOpInputHandler, public KxOpRenderHandler, public KxOpRedlineCreator {
public:
    // The component "KxOpRedlineTool": the input-handler, render-handler and global-property
    // components, ended in reverse.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The redline options of every document.
    static KxLVec3f GetColour();
    static void SetColour(double red, double green, double blue);
    static int32_t GetLineWidth();
    static bool SetLineWidth(int32_t width);

    explicit KxOpRedlineTool(KxOpKernelTool* kernel);
    ~KxOpRedlineTool() override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }
    // Kept for the host; the engine never reads it.
    int32_t GetUserValue() const { return m_userValue; }
    void SetUserValue(int32_t value) { m_userValue = value; }

private:
    KxOpKernelTool* m_kernel;
    int32_t m_userValue = -1;
};
