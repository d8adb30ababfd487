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
// Walking and flying: smartcam walk (508), the navigator's walk (603) and fly (604).
KX_API bool IsWalkFlyTool(int32_t tool);
// Walking: smartcam walk (508) and the navigator's walk (603).
KX_API bool IsWalkTool(int32_t tool);
// Tools whose motion scales with the focal distance: smartcam zoom, zoom window and the three
// smartcam orbits (501-505); examine (602), turntable (605), zoom (607), orbit world (611) and zoom
// box (612).
KX_API bool IsFocalTool(int32_t tool);
// The smartcam orbits (503-505); examine (602), turntable (605), pan local (608) and pan world (609).
KX_API bool IsPanOrbitTool(int32_t tool);
// Looking about from the eye: smartcam look around (507) and walk (508); swivel (601), walk (603),
// fly (604) and swivel world (610).
KX_API bool IsLookTool(int32_t tool);
// Orbiting a pivot: the smartcam orbits (503-505); examine (602), turntable (605) and orbit world (611).
KX_API bool IsOrbitTool(int32_t tool);
