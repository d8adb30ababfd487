#pragma once
#include <cstdint>

#include "bridge/json_object.h"

class KxNvNavBase;
class KxOaViewer;

// "ViewOptions", version 1: how a viewer's current viewpoint renders and moves: render style,
// rendered primitives, lighting and the avatar's camera mode, gravity, collision and crouching.
// Every key is optional; apply changes the navigator's viewpoint in one edit, reported once.
class KX_API KxOpJsonViewOptions : public KxOpJsonObject {
public:
    enum Key : int32_t {
        eRenderStyle,
        eRenderedPrimitives,
        eCameraMode,
        eGravityEnabled,
        eCollisionEnabled,
        eCrouchEnabled,
        eLighting,
        eKeyCount
    };

    struct Data {
        bool present[eKeyCount] = {};
        int32_t renderStyle = 0;
        int32_t primitives = 0;
        int32_t cameraMode = 0;
        bool gravity = false;
        bool collision = false;
        bool crouch = false;
        int32_t lighting = 0;
    };

    KxOpJsonViewOptions();
    ~KxOpJsonViewOptions() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    // The viewer's navigator; nothing without one.
    void Gather(const KxOaViewer* viewer);
    void Apply(KxOaViewer* viewer) const;
    // Parts the current viewpoint lacks give the navigator's defaults, and all primitives.
    void Gather(const KxNvNavBase& navigator);
    void Apply(KxNvNavBase* navigator) const;

    static const char* GetKey(int32_t index);
    Data& GetData() { return m_data; }
    const Data& GetData() const { return m_data; }

private:
    Data m_data;
};
