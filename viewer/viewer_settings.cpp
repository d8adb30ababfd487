// The viewer's settings: the graphics it draws through, the scene and its change sensor, the
// highlight and slot appearances, and the counts of the last frame.
#include "graphics/appearance/appearance.h"
#include "graphics/opengl/graphics.h"
#include "scene/partition.h"
#include "scene/sensor.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"

// Holds what the viewer draws with and reports on, and keeps the reference counts of the shared
// objects right. The scene, the change sensor and the appearances are counted: each setter takes a
// reference to the new object and gives up the one on the old. The graphics pointer is stored
// without a reference, so its owner must keep it alive until DetachGraphics. The sensor, which
// exists only while redraw on change is enabled, follows the scene through SetScene and asks for
// redraws. The frame counts are read straight from the render context.
void KxOaViewer::AttachGraphics(int32_t format, KxOglGraphics* target) {
    pixelFormat = format;
    graphics = target;
    if (graphics && graphics->HasOglContext()) renderContext->openGLContext = graphics->GetOglContext();
}

void KxOaViewer::DetachGraphics() {
    // The query lists are reset first, while the render context still holds its OpenGL context.
    renderContext->ResetQueryLists();
    renderContext->openGLContext = nullptr;
    renderContext->altContext = nullptr;
    graphics = nullptr;
}

void KxOaViewer::SetScene(KxOaPartition* partition) {
    // Needed for more than speed: the old scene is released before the new one is referenced, so
    // setting the same scene again could destroy it.
    if (partition == scene) return;
    // The sensor lets go of the old scene before the release, which may be the last one.
    if (changeSensor) changeSensor->Attach(nullptr);
    if (scene) KxOaBase::Release(scene);
    scene = partition;
    if (scene) scene->AddRef();
    if (changeSensor) changeSensor->Attach(scene);
    if (redrawOnChange) RequestRedraw(2);
}

// Repeated calls with the same value neither create a second sensor nor release one twice. With no
// scene yet, the sensor is attached to null and SetScene attaches it later.
void KxOaViewer::SetRedrawOnChange(bool on) {
    redrawOnChange = on ? 1 : 0;
    if (on && !changeSensor) {
        changeSensor = new KxOaSensor();
        changeSensor->AddRef();
        changeSensor->callback = &KxOaViewer::OnSceneChanged;
        changeSensor->context = this;
        changeSensor->Attach(scene);
    } else if (!on && changeSensor) {
        // Detached before the release, so the scene no longer reports to a sensor that the viewer
        // has given up.
        changeSensor->Attach(nullptr);
        KxOaBase::Release(changeSensor);
        changeSensor = nullptr;
    }
}

void KxOaViewer::OnSceneChanged(KxOaSensor*, uint32_t, void* data) {
    KxOaViewer* viewer = static_cast<KxOaViewer*>(data);
    // Changes that arrive while painting are ignored; otherwise a frame that alters the scene
    // would keep asking for another.
    if (!viewer->painting) viewer->RequestRedraw(2);
}

namespace {

// Takes the new reference before dropping the old one, so putting the same appearance back is
// harmless even when the slot holds its only reference. A null appearance clears the slot.
void Replace(KxOglAppearance** slot, KxOglAppearance* appearance) {
    if (appearance) appearance->AddRef();
    if (*slot) KxOglNode::Release(*slot);
    *slot = appearance;
}

}  // namespace

void KxOaViewer::SetHighlightAppearance(KxOglAppearance* appearance) {
    Replace(&highlightAppearance, appearance);
}

void KxOaViewer::SetHighlightOutlineAppearance(KxOglAppearance* appearance) {
    Replace(&highlightOutlineAppearance, appearance);
}

// Slots count from 1, and numbers out of range are ignored. Clearing a slot beyond the current
// length does nothing rather than growing the array.
void KxOaViewer::SetAppearanceSlot(int32_t slot, KxOglAppearance* appearance) {
    if (slot < 1 || slot > kMaxAppearanceSlot) return;
    if (appearanceSlots.GetLength() < slot) {
        if (!appearance) return;
        // Relies on the added entries being null, because Replace releases whatever non-null
        // pointer it finds.
        appearanceSlots.Resize(slot);
    }
    Replace(&appearanceSlots[slot - 1], appearance);
    // Trailing empty slots are trimmed, while gaps in the middle stay: with slots 1 and 4 set,
    // clearing 4 shrinks the length from 4 to 1.
    int32_t length = appearanceSlots.GetLength();
    while (length > 0 && !appearanceSlots.GetAt(length - 1)) --length;
    appearanceSlots.Resize(length);
}

// The pointer comes without a new reference, and a slot past the trimmed length reads as null.
KxOglAppearance* KxOaViewer::GetAppearanceSlot(int32_t slot) const {
    if (slot < 1 || slot > appearanceSlots.GetLength()) return nullptr;
    return appearanceSlots.GetAt(slot - 1);
}

void KxOaViewer::ClearAppearanceSlots() {
    for (int32_t i = 0; i < appearanceSlots.GetLength(); ++i)
        if (KxOglAppearance* slot = appearanceSlots.GetAt(i)) KxOglNode::Release(slot);
    appearanceSlots.Resize(0);
}

bool KxOaViewer::HasOcclusionQueries() {
    return graphics && graphics->SupportsOcclusionQueries();
}

uint32_t KxOaViewer::GetShapesDrawn() const {
    return renderContext->shapesDrawn;
}

uint32_t KxOaViewer::GetTrianglesDrawn() const {
    return renderContext->trianglesDrawn;
}

uint32_t KxOaViewer::GetTrianglesRendered() const {
    return renderContext->trianglesTotal;
}

KxOglContext* KxOaViewer::GetOpenGLContext() const {
    return renderContext->openGLContext;
}

KxOaAlternativeContext* KxOaViewer::GetAlternativeContext() const {
    return renderContext->altContext;
}

KxLVec3f KxOaViewer::GetOriginShift() const {
    return renderContext->originShift;
}

double KxOaViewer::GetTriangleRate() const {
    const double perPrimitive = renderTraversal.TimePerPrimitive();
    // The reciprocal of the time per primitive, so 0.000002 gives 500000; with no time measured
    // yet the rate is 0 instead of a division by zero.
    return perPrimitive > 0.0 ? 1.0 / perPrimitive : 0.0;
}

KxOaGLContext* KxOaViewer::RequestCompleteFrame() {
    // A counter rather than a flag, so repeated requests add up.
    ++renderContext->completeFrames;
    return renderContext;
}
