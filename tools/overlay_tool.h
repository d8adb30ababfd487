#pragma once
#include <cstdint>

#include "graphics/text/text_font.h"
#include "math/vector.h"
#include "runtime/string.h"
#include "tools/render_handler.h"

class KxOpKernelTool;

// A block of host text written over every view of a document, line by line from the top or the
// bottom edge, each line rimmed in black so that it reads on any background. A colour macro in a
// line colours that line and the lines after it. The host sets the fields and switches it on;
// the tool is in its owner's render-handler list from construction to destruction.
class KX_API KxOpOverlayTool : public KxOpRenderHandler {
public:
    enum Alignment : int32_t { eTopDown = 0, eBottomUp = 1 };

    // The component "KxOpOverlayTool", which starts the input- and render-handler components.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpOverlayTool(KxOpKernelTool* owner);
    ~KxOpOverlayTool() override;

    // A change asks every viewer of the owner for a redraw of kind 2.
    void SetVisible(bool on);

    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer) override;  // 2
    // Nothing unless visible with a text: the lines from the edge of the alignment, empty ones
    // skipped.
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;

    // The colour the line's first macro of the table names ($RGB r,g,b $RGB, then $COLOR_RED,
    // $COLOR_GREEN, $COLOR_BLUE, $COLOR_WHITE, $COLOR_BLACK), every occurrence of that macro
    // removed from line; running when the line holds none, the line unchanged.
    static KxLVec3f ParseColourMacro(KxUString* line, const KxLVec3f& running);
    // One line at x 1 and the next line position in the alignment's direction, over a black rim.
    void DrawTextLine(KxOpKernelToolViewer* viewer, const char16_t* line, const KxLVec3f& colour);

    KxOglTextFont font;
    KxOpKernelTool* owner;
    bool visible = false;
    KxUString text;  // lines end at the character 10
    KxLVec3f defaultColour = {0.0, 0.0, 0.0};
    bool drawn = false;  // a line was drawn in the last frame
    int32_t lineY = 0;   // pixels from the bottom; 0 before the frame's first line
    int32_t alignment = eTopDown;
};
