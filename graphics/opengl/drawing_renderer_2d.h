#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxPlDrawing;

// The process-wide renderer of 2D drawings (plot sheets) into the current frame. With none
// installed nothing can draw a sheet, and Begin answers false.
class KX_API KxOgl2DDrawingRenderer {
public:
    virtual ~KxOgl2DDrawingRenderer() = default;

    // Null removes the renderer; the caller keeps it alive while installed.
    static void Install(KxOgl2DDrawingRenderer* renderer);
    static KxOgl2DDrawingRenderer* Get();
    // Starts drawing the drawing with the sheet's unit record (the partition's four unit values);
    // false when no renderer is installed or it cannot draw. End follows only a Begin that
    // answered true.
    static bool Begin(const double unitRecord[4], KxPlDrawing* drawing);
    static void End();

protected:
    virtual bool OnBegin(const double unitRecord[4], KxPlDrawing* drawing) = 0;
    virtual void OnEnd() = 0;
};
