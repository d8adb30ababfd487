/*
 * Puts together the gizmos for moving, turning and scaling objects and section planes, and makes
 * one from a type number. The base classes' AddParts methods fill in the arrows, flat parts and
 * origin ball, with flags for the variants; the constructors call them and, for section planes,
 * add the section parts afterwards. The last number given to a drag handler here is a
 * KxOpGizmoDragContext mode: 1 the gizmo, 2 the target, 3 both.
 */
#include "tools/gizmo_kinds.h"

#include "tools/drag_handler.h"
#include "tools/gizmo_parts.h"

namespace {

constexpr KxLVec3f kRed = {1, 0, 0};
constexpr KxLVec3f kGreen = {0, 1, 0};
constexpr KxLVec3f kBlue = {0, 0, 1};
constexpr KxLVec3f kGrey = {0.7, 0.7, 0.7};
constexpr KxLVec3f kSectionBlue = {0, 0.6, 1};

const char* const kAxisNames[3] = {"XAxis", "YAxis", "ZAxis"};
const KxLVec3f kAxisColours[3] = {kRed, kGreen, kBlue};

KxOpGizmoPart* NewOriginBall(KxOpDragHandler* handler) {
    KxOpGizmoPart* ball = new KxOpActivePointGizmoPart(kGrey, "OrgPoint", {0, 0, 0});
    ball->SetDragHandler(handler);
    return ball;
}

// The section scale gizmo passes false and gets the box without the square.
void AddSectionParts(KxOpGizmo* gizmo, bool withPlane) {
    if (withPlane) gizmo->AddPart(new KxOpCenteredSquareGizmoPart(kSectionBlue, "Plane", 0, 1, 2.0));
    gizmo->AddPart(new KxOpClipBoxGizmoPart(kSectionBlue, "ClipBox"));
}

}  // namespace

void KxOpBaseTranslateGizmo::AddParts(bool withOriginBall, bool oriented) {
    for (int32_t axis = 0; axis < 3; ++axis)
        AddPart(new KxOpAxisGizmoPart(kAxisColours[axis], kAxisNames[axis], axis, 1.0, true));
    // A square has the colour of the axis across it: XY is blue, like Z.
    AddPart(new KxOpActiveSquareGizmoPart(kBlue, "XYSquare", 0, 1, 0.5));
    AddPart(new KxOpActiveSquareGizmoPart(kRed, "YZSquare", 1, 2, 0.5));
    AddPart(new KxOpActiveSquareGizmoPart(kGreen, "XZSquare", 0, 2, 0.5));
    // The first handler moves gizmo and target together; the second, the one used with Control in
    // a press, moves the gizmo alone.
    if (withOriginBall)
        AddPart(NewOriginBall(new KxOpMultiDragHandler(new KxOpSnapTranslateDragHandler(3),
                                                       new KxOpSnapTranslateDragHandler(1))));
    SetOriented(oriented ? 1 : 0);
}

void KxOpBaseRotateGizmo::AddParts(bool objectForm) {
    for (int32_t axis = 0; axis < 3; ++axis) {
        KxOpGizmoPart* arrow = new KxOpAxisGizmoPart(kAxisColours[axis], kAxisNames[axis], axis, 1.0, false);
        // In the object form the arrows slide the gizmo alone, shifting it off the object's centre
        // without moving the object.
        if (objectForm) arrow->SetDragHandler(new KxOpLineTranslateDragHandler(axis, 1));
        AddPart(arrow);
    }
    struct Quad {
        const char* name;
        KxLVec3f colour;
        int32_t a, b;
    };
    const Quad quads[3] = {{"XYQuad", kBlue, 0, 1}, {"YZQuad", kRed, 1, 2}, {"XZQuad", kGreen, 0, 2}};
    for (const Quad& q : quads) {
        KxOpGizmoPart* part = new KxOpActiveQuadrantGizmoPart(q.colour, q.name, q.a, q.b, 0.7);
        part->SetDragHandler(new KxOpMultiDragHandler(new KxOpPlaneRotateDragHandler(q.a, q.b, 3),
                                                      new KxOpPlaneRotateDragHandler(q.a, q.b, 1)));
        AddPart(part);
    }
    if (objectForm) AddPart(NewOriginBall(new KxOpSnapTranslateDragHandler(1)));
    // The rotation gizmo takes the rotation of its placement in both forms, so its quadrants turn
    // with it.
    SetOriented(1);
}

void KxOpBaseScaleGizmo::AddParts(bool oriented) {
    for (int32_t axis = 0; axis < 3; ++axis) {
        KxOpGizmoPart* arrow = new KxOpAxisGizmoPart(kAxisColours[axis], kAxisNames[axis], axis, 1.0, true);
        // Mode 2 scales the target and leaves the gizmo where it is; the second handler slides the
        // gizmo along the same axis with mode 1.
        arrow->SetDragHandler(new KxOpMultiDragHandler(new KxOpWindowAxisScaleDragHandler(axis, 2),
                                                       new KxOpLineTranslateDragHandler(axis, 1)));
        AddPart(arrow);
    }
    AddPart(new KxOpActiveTriGizmoPart(kBlue, "XYTri", 0, 1, 0.8));
    AddPart(new KxOpActiveTriGizmoPart(kGreen, "XZTri", 0, 2, 0.8));
    AddPart(new KxOpActiveTriGizmoPart(kRed, "YZSquare", 1, 2, 0.8));
    AddPart(NewOriginBall(new KxOpMultiDragHandler(new KxOpWindowUniformScaleDragHandler(2),
                                                   new KxOpSnapTranslateDragHandler(1))));
    SetOriented(oriented ? 1 : 0);
}

KxOpObjectTranslateGizmo::KxOpObjectTranslateGizmo() {
    AddParts(true, false);
}

KxOpSectionPlaneTranslateGizmo::KxOpSectionPlaneTranslateGizmo() {
    // No ball, and oriented, so that the arrows follow the plane's own rotation rather than the
    // world axes.
    AddParts(false, true);
    AddSectionParts(this, true);
}

KxOpObjectRotateGizmo::KxOpObjectRotateGizmo() {
    AddParts(true);
}

KxOpSectionPlaneRotateGizmo::KxOpSectionPlaneRotateGizmo() {
    AddParts(false);
    AddSectionParts(this, true);
}

KxOpObjectScaleGizmo::KxOpObjectScaleGizmo() {
    AddParts(false);
}

KxOpSectionPlaneScaleGizmo::KxOpSectionPlaneScaleGizmo() {
    AddParts(true);
    AddSectionParts(this, false);
}

KxOpAxisTranslateGizmo::KxOpAxisTranslateGizmo() {
    AddPart(new KxOpAxisGizmoPart(kRed, "XAxis", 0, 1.0, true));
    SetOriented(1);
}

// Gives a new gizmo that the caller owns, or null for a type outside 0 to 10. Several numbers
// share a class: 0, 3 and 9 all move objects.
KxOpGizmo* KxOpNewGizmoOfType(int32_t type) {
    switch (type) {
        case 0:
        case 3:
        case 9:
            return new KxOpObjectTranslateGizmo;
        case 1:
        case 4:
            return new KxOpObjectRotateGizmo;
        case 2:
        case 5:
            return new KxOpObjectScaleGizmo;
        case 6:
            return new KxOpSectionPlaneTranslateGizmo;
        case 7:
            return new KxOpSectionPlaneRotateGizmo;
        case 8:
            return new KxOpSectionPlaneScaleGizmo;
        case 10:
            return new KxOpAxisTranslateGizmo;
        default:
            return nullptr;
    }
}
