#pragma once
#include "tools/gizmo.h"

// The gizmo kinds: each builds its parts in its constructor and adds nothing else.

class KX_API KxOpBaseTranslateGizmo : public KxOpGizmo {
protected:
    // Arrows, squares and, when asked, the origin ball.
    void AddParts(bool withOriginBall, bool oriented);
};

class KX_API KxOpBaseRotateGizmo : public KxOpGizmo {
protected:
    // Arrows (with handlers only in the object form), quarter discs and, in the object form,
    // the origin ball; always oriented.
    void AddParts(bool objectForm);
};

class KX_API KxOpBaseScaleGizmo : public KxOpGizmo {
protected:
    void AddParts(bool oriented);
};

class KX_API KxOpObjectTranslateGizmo : public KxOpBaseTranslateGizmo {
public:
    KxOpObjectTranslateGizmo();
};

class KX_API KxOpSectionPlaneTranslateGizmo : public KxOpBaseTranslateGizmo {
public:
    KxOpSectionPlaneTranslateGizmo();
};

class KX_API KxOpObjectRotateGizmo : public KxOpBaseRotateGizmo {
public:
    KxOpObjectRotateGizmo();
};

class KX_API KxOpSectionPlaneRotateGizmo : public KxOpBaseRotateGizmo {
public:
    KxOpSectionPlaneRotateGizmo();
};

class KX_API KxOpObjectScaleGizmo : public KxOpBaseScaleGizmo {
public:
    KxOpObjectScaleGizmo();
};

class KX_API KxOpSectionPlaneScaleGizmo : public KxOpBaseScaleGizmo {
public:
    KxOpSectionPlaneScaleGizmo();
};

class KX_API KxOpAxisTranslateGizmo : public KxOpGizmo {
public:
    KxOpAxisTranslateGizmo();
};

// The gizmo of a type 0-10; null for any other type.
KX_API KxOpGizmo* KxOpNewGizmoOfType(int32_t type);
