#pragma once
#include <cstdint>

#include "runtime/api.h"

// A render device of a view's render target: a drawing back end outside the system that receives
// whole vertex arrays. These are the arrays of its next draw, which the attribute sets point it
// at; the device reads them, never owns them.
class KX_API KxOglOGSDevice {
public:
    KxOglOGSDevice() = default;
    KxOglOGSDevice(const KxOglOGSDevice&) = delete;
    KxOglOGSDevice& operator=(const KxOglOGSDevice&) = delete;

    const float* positions = nullptr;       // three floats per vertex
    const float* floatNormals = nullptr;    // three floats
    const int16_t* shortNormals = nullptr;  // three 16-bit values, unit length 32767
    const float* rgbaColours = nullptr;     // four floats
    const float* rgbColours = nullptr;      // three floats
    const uint8_t* byteColours = nullptr;   // four bytes
    const float* texCoords = nullptr;       // two floats
    const uint16_t* indices = nullptr;      // 16-bit vertex indices
    const uint16_t* stripLengths = nullptr;
    const int32_t* triangleIndices = nullptr;
    int32_t triangleIndexCount = 0;
    int32_t primitiveCount = 0;
};
