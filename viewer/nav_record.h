#pragma once
#include <cstdint>

#include "runtime/api.h"

// The navigation's viewer record: the avatar's size, its third-person camera and the collision
// and gravity switches. Lengths are in model units, angles in radians. Owns its avatar name (null
// when there is none).
class KX_API KxNvNavRecord {
public:
    // radius 0.3, height 1.8, actual_height 1.8, eye_height 0.15, no avatar, first person, angle 0,
    // distance 3.0, param 1.0, correction on, collision, crouch and gravity off, gravity_value 9.8,
    // terminal_velocity 50.0.
    KxNvNavRecord() = default;
    KxNvNavRecord(const KxNvNavRecord& other);  // the avatar name duplicated
    KxNvNavRecord& operator=(const KxNvNavRecord& other);
    ~KxNvNavRecord();

    void SetAvatar(const char* name);  // copied; null for none

    double radius = 0.3;
    double height = 1.8;
    double actual_height = 1.8;
    double eye_height = 0.15;
    char* avatar = nullptr;
    int32_t camera_mode = 0;  // 0 first person, 1 third person
    double first_to_third_angle = 0;
    double first_to_third_distance = 3.0;
    double first_to_third_param = 1.0;
    int32_t first_to_third_correction = 1;
    int32_t collision_detection = 0;
    int32_t auto_crouch = 0;
    int32_t gravity = 0;
    double gravity_value = 9.8;
    double terminal_velocity = 50.0;
};
