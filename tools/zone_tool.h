#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "kernel/state_event.h"
#include "tools/render_handler.h"

class KxOpKernelTool;

// Fired when a zone's top or bottom height changes.
class KX_API KxOpZoneToolEvent : public KxOpStateEvent {
public:
    KxOpZoneToolEvent() : KxOpStateEvent("KxOpZoneToolEvent") {}
    uint8_t topChanged = 0;
    uint8_t bottomChanged = 0;
};

// The tool that draws and edits box zones in a plan view while the document's tool is 650 or
// 651: an input handler of the document's second vector and a render handler of its list, from
// construction to destruction. Zones are drawn by neither yet; outside its tools it never acts.
class KX_API KxOpZoneTool : public KxOpRenderHandler, public KxOpInputHandler {
public:
    enum : int32_t { eCornersTool = 650, eEdgeTool = 651 };

    explicit KxOpZoneTool(KxOpKernelTool* kernel);
    ~KxOpZoneTool() override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }
    KxOpZoneToolEvent* GetEvent() { return &m_event; }
    bool IsActive() const { return m_active != 0; }

private:
    KxOpKernelTool* m_kernel;
    uint8_t m_active = 0;
    KxOpZoneToolEvent m_event;
};
