// The render device's state that the system keeps and the geometry reads: the point-size setter
// that flushes only on a change, and the attribute flags a draw may use.
#include "graphics/geometry/render_device.h"

#include <algorithm>
#include <utility>

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/render_state.h"
#include "graphics/geometry/sinks.h"

void KxOglOGSDevice::SetPointSize(float size) {
    if (size == pointSizeInForce) return;
    Flush();
    pointSizeInForce = size;
}

namespace {

// The raster block's defaults, in its order.
constexpr float kPointSize = 1.0f;
constexpr uint8_t kRasterByte0 = 1;
constexpr uint8_t kRasterByte1 = 1;
constexpr float kRasterFloat = 0.0f;
constexpr int32_t kRasterValue0 = 3;
constexpr uint8_t kRasterByte2 = 0;
constexpr uint8_t kRasterByte3 = 1;
constexpr uint8_t kRasterByte4 = 0;
constexpr int32_t kRasterValue1 = 4;
constexpr uint8_t kRasterByte5 = 0;
constexpr int32_t kRasterValue2 = 15;

// Smallest capacity, counted in indices and not in triangles, that StripsToTriangles reserves when
// its list has to grow.
constexpr int32_t kMinTriangleList = 500;

}  // namespace

// OnBeginFrame runs first, so any flush below reaches a device that has already started the frame.
void KxOglOGSDevice::BeginFrame(int32_t frame) {
    OnBeginFrame(frame);
    // The device holds a counted reference to the base, so it is released before the pointer is
    // cleared. The override is not counted here and its pointer is simply dropped.
    if (baseAppearance) KxOglNode::Release(baseAppearance);
    baseAppearance = nullptr;
    overrideAppearance = nullptr;
    nodeState0 = 1;
    appearancesActive = 1;
    nodeState3 = 0;
    flushedState = 0;
    if (frameState) {
        Flush();
        frameState = 0;
    }
    allowedAttributes = 7;
    currentAttributes = 2;
    currentNode = nullptr;
    currentGeomRef = nullptr;
    ResetRasterState();
    // Zero traits alone make this the identity, whatever matrix values remain; the scale is set to
    // 1 to agree with them.
    modelTransform.traits = 0;
    uniformScale = 1.0f;
    transformDepth = 0;
    // Has to follow ResetRasterState, which leaves rasterByte0 at 1. In raster mode 1 the wanted
    // value is 0, so it is stored here after a flush; in other modes the byte already matches.
    const uint8_t first = rasterMode != 1 ? 1 : 0;
    if (rasterByte0 != first) {
        Flush();
        rasterByte0 = first;
    }
}

void KxOglOGSDevice::ResetRasterState() {
    // A raster field has to appear both in this test and in the stores below. Missing here, a
    // change to it alone would not be reset; missing below, later resets would keep flushing.
    const bool atDefaults =
        pointSizeInForce == kPointSize && rasterByte0 == kRasterByte0 && rasterByte1 == kRasterByte1 &&
        rasterFloat == kRasterFloat && rasterValue0 == kRasterValue0 && rasterByte2 == kRasterByte2 &&
        rasterByte3 == kRasterByte3 && rasterByte4 == kRasterByte4 && rasterValue1 == kRasterValue1 &&
        rasterByte5 == kRasterByte5 && rasterValue2 == kRasterValue2;
    if (!atDefaults) {
        Flush();
        pointSizeInForce = kPointSize;
        rasterByte0 = kRasterByte0;
        rasterByte1 = kRasterByte1;
        rasterFloat = kRasterFloat;
        rasterValue0 = kRasterValue0;
        rasterByte2 = kRasterByte2;
        rasterByte3 = kRasterByte3;
        rasterByte4 = kRasterByte4;
        rasterValue1 = kRasterValue1;
        rasterByte5 = kRasterByte5;
        rasterValue2 = kRasterValue2;
    }
    // These lie outside the comparison above, so they are written even when the raster block is at
    // its defaults, and cause no flush.
    faces = 1;
    stripsAllowed = 1;
    cullByte = 1;
    twoSided = 0;
}

// Works in two passes over the strip lengths, one to size the list and one to fill it. Each call
// reuses the same storage, so indices from an earlier call are gone after the next.
int32_t KxOglOGSDevice::StripsToTriangles(int32_t stripCount) {
    int64_t triangles = 0;
    for (int32_t s = 0; s < stripCount; ++s) {
        // A strip of n vertices makes n - 2 triangles. Without the test a length of 1 would
        // subtract a triangle from the sum. Lengths 2, 3, 4 give 0 + 1 + 2 triangles, so 9
        // indices.
        if (stripLengths[s] >= 3) triangles += stripLengths[s] - 2;
    }
    const int32_t count = int32_t(3 * triangles);
    if (size_t(count) >= m_triangleList.capacity())
        m_triangleList.reserve(size_t(std::max(kMinTriangleList, count)));
    m_triangleList.resize(size_t(count));
    int32_t* out = m_triangleList.data();
    uint32_t start = 0;
    for (int32_t s = 0; s < stripCount; ++s) {
        const uint32_t length = stripLengths[s];
        // Written as i + 2 < length because length - 2 would wrap around in unsigned arithmetic
        // for lengths 0 and 1.
        for (uint32_t i = 0; i + 2 < length; ++i) {
            uint32_t a = start + i, b = start + i + 1;
            const uint32_t c = start + i + 2;
            if (i & 1) std::swap(a, b);
            *out++ = indices ? indices[a] : int32_t(a);
            *out++ = indices ? indices[b] : int32_t(b);
            *out++ = indices ? indices[c] : int32_t(c);
        }
        // Runs for strips too short to draw as well, since their vertices still take up places:
        // lengths 2, 3, 4 start at 0, 2 and 5.
        start += length;
    }
    triangleIndices = m_triangleList.data();
    triangleIndexCount = count;
    return count;
}

// Edits the list in place, so triangleIndices stays valid and a second call restores the first
// order: 5, 6, 7 becomes 5, 7, 6 and back.
void KxOglOGSDevice::SwapTriangleWinding() {
    for (size_t i = 0; i + 2 < m_triangleList.size(); i += 3)
        std::swap(m_triangleList[i + 1], m_triangleList[i + 2]);
}

uint32_t KxOglOGSDevice::GetAppearanceSortKey(const KxOglAppearance* appearance) const {
    if (!sortKeys) return 0;
    if (!appearance) return 1;
    // The shifts leave the low byte empty, so the asset mark cannot collide with flag bits: 5 <<
    // 13 gives 0x500, or 0x501 with an asset.
    uint32_t key = (appearance->flags >> 13) << 8;
    if (appearance->flags & KxOglAppearance::kHasAsset) key |= 1;
    return key;
}

void KxOglOGSDevice::PushTransform() {
    // The depth, not the vector's size, marks the top, so popped entries are reused. The reference
    // below is taken after push_back, which may move the entries.
    if (transformDepth == int32_t(transformStack.size())) transformStack.push_back(SavedTransform{});
    SavedTransform& entry = transformStack[size_t(transformDepth)];
    KxLTransform3f::Copy(&entry.transform, &modelTransform);
    entry.scale = uniformScale;
    ++transformDepth;
}

void KxOglOGSDevice::PopTransform() {
    if (transformDepth <= 0) return;
    --transformDepth;
    const SavedTransform& entry = transformStack[size_t(transformDepth)];
    KxLTransform3f::Copy(&modelTransform, &entry.transform);
    uniformScale = entry.scale;
}

void KxOglOGSDevice::ApplyCullMode(bool closed) {
    const bool cull = cullMode == 2 || (cullMode == 1 && closed);
    faces = cull ? 3 : 1;
    twoSided = cull ? 0 : 1;
}

void KxOglOGSDevice::SetTransform(const KxLTransform3f* transform) {
    KxLTransform3f::Copy(&modelTransform, transform);
    uniformScale = KxOglUniformScaleOf(transform);
}

// Taking a pointer to member lets one compare, flush and store sequence serve different byte
// fields, including flushedState outside the raster block.
void KxOglOGSDevice::SetRasterByte(uint8_t KxOglOGSDevice::*field, uint8_t value) {
    if (this->*field == value) return;
    Flush();
    this->*field = value;
}

void KxOglOGSDevice::SetFlushedState(uint8_t value) {
    SetRasterByte(&KxOglOGSDevice::flushedState, value);
}

uint32_t KxOglOGSDevice::GetEffectiveAttributes(uint32_t requested) {
    uint32_t a = requested & allowedAttributes;
    if (appearancesActive) {
        // The override's lighting wins over the base's; with neither, normals stay.
        const KxOglAppearance* lit = nullptr;
        // An override without the lighting flag has no say, whatever its lighting value, and the
        // choice falls through to the base.
        if (overrideAppearance && (overrideAppearance->flags & KxOglAppearance::kHasLighting)) {
            lit = overrideAppearance;
        } else if (baseAppearance && (baseAppearance->flags & KxOglAppearance::kHasLighting)) {
            lit = baseAppearance;
        }
        if (lit && !lit->lighting) a &= ~eKxOglNormals;
        // Only the base is asked about vertex colours, so an override cannot bring them back.
        if (baseAppearance && (baseAppearance->flags & KxOglAppearance::kIgnoreVertexColours))
            a &= ~eKxOglColours;
    }
    currentAttributes = a;
    return a;
}
