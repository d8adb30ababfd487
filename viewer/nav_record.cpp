/*
 * Gives the viewer record ownership of its avatar string: copying duplicates the name, with the
 * copy constructor working through the assignment, and the destructor frees it.
 */
#include "viewer/nav_record.h"

#include "runtime/string.h"

// The assignment frees the old avatar, so that pointer must be initialised before this body runs.
KxNvNavRecord::KxNvNavRecord(const KxNvNavRecord& other) {
    *this = other;
}

KxNvNavRecord& KxNvNavRecord::operator=(const KxNvNavRecord& other) {
    if (this == &other) return *this;
    // Released last, once the new name has been duplicated.
    char* const own = avatar;
    radius = other.radius;
    height = other.height;
    actual_height = other.actual_height;
    eye_height = other.eye_height;
    avatar = other.avatar ? KxUStrDup(other.avatar) : nullptr;
    camera_mode = other.camera_mode;
    first_to_third_angle = other.first_to_third_angle;
    first_to_third_distance = other.first_to_third_distance;
    first_to_third_param = other.first_to_third_param;
    first_to_third_correction = other.first_to_third_correction;
    collision_detection = other.collision_detection;
    auto_crouch = other.auto_crouch;
    gravity = other.gravity;
    gravity_value = other.gravity_value;
    terminal_velocity = other.terminal_velocity;
    KxUStrFree(own);
    return *this;
}

KxNvNavRecord::~KxNvNavRecord() {
    KxUStrFree(avatar);
}

void KxNvNavRecord::SetAvatar(const char* name) {
    KxUStrAssign(&avatar, name);
}
