#pragma once
#include <cstdint>

#include "runtime/api.h"

// Classification of navigation tool ids by how the tool moves the camera.

// The navigator's walk (603) and fly (604): they need a perspective camera.
KX_API bool IsNavigatorWalkFlyTool(int32_t tool);
// Tools that keep the camera upright: smartcam orbit (503), constrained orbit (505), look around
// (507) and walk (508); the navigator's walk (603), turntable (605), pan world (609), swivel world
// (610) and orbit world (611).
KX_API bool IsUprightTool(int32_t tool);
