// The document's element of the redlines on the current view.
#include "tools/redline_element.h"

#include <cmath>

#include "kernel/state.h"
#include "math/vector.h"
#include "runtime/component.h"

namespace {

KxUComponent g_redline_element_component;
// Null except between Init and Term.
KxOpElementClass* g_class;

}  // namespace

void KxOpRedlineElement::Init() {
    if (!KxUComponent::Init(&g_redline_element_component, kClassName)) return;
    // The base class is set up before this class registers, and Term undoes the two in the
    // opposite order.
    KxOpElement::Init();
    g_class = KxOpElementClass::Register(kClassName, u"KxOpRedlineElement", 0, Create, 0, 3);
}

void KxOpRedlineElement::Term() {
    if (!KxUComponent::Term(&g_redline_element_component)) return;
    KxOpElementClass::Unregister(g_class);
    g_class = nullptr;
    KxOpElement::Term();
}

int32_t KxOpRedlineElement::IsInitialised() {
    return g_redline_element_component.initCount;
}

KxOpElementClass* KxOpRedlineElement::GetClass() {
    return g_class;
}

KxOpElement* KxOpRedlineElement::Create() {
    return new KxOpRedlineElement;
}

// Null without a document, before Init, after Term, or when the element found has another type.
KxOpRedlineElement* KxOpRedlineElement::Of(KxOpState* document) {
    if (!document || !g_class) return nullptr;
    return dynamic_cast<KxOpRedlineElement*>(document->GetElement(g_class->index));
}

// Compares projection, position and rotation only; height and clipping distances may differ. An
// orthographic camera may slide across its view plane and still match: looking down -z, a move in
// x is accepted, but 0.1 in z is not.
bool KxOpCameraMatches(const KxNvCamera& a, const KxNvCamera& b, bool ignorePosition,
                       bool ignoreOrthoPosition) {
    if (a.projection != b.projection) return false;
    if (!ignorePosition) {
        if (a.IsPerspective()) {
            if (a.position.x != b.position.x || a.position.y != b.position.y || a.position.z != b.position.z)
                return false;
        } else if (!ignoreOrthoPosition) {
            // With a unit normal, the dot product below is the distance moved along the view
            // direction.
            KxLVec3f normal = a.GetViewDir();
            KxLVec3fNormalise(&normal);
            const KxLVec3f offset = {b.position.x - a.position.x, b.position.y - a.position.y,
                                     b.position.z - a.position.z};
            // A NaN distance fails the test as well.
            if (!(std::fabs(KxLVec3fDot(&normal, &offset)) <= 1e-6)) return false;
        }
    }
    const KxLRotation& p = a.rotation;
    const KxLRotation& q = b.rotation;
    const double dot = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    // q and -q are the same rotation, so the sign of the dot product is dropped. The tolerance
    // allows a turn of about 0.00003 radians, given unit quaternions.
    return std::fabs(std::fabs(dot) - 1.0) <= 1e-10;
}
