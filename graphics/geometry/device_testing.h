#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/geometry/render_device.h"

namespace graphics_test {

// A render device that records what the system asks of it: each call, and at each Draw the
// arguments with the arrays it was pointed at.
class RecordingDevice : public KxOglOGSDevice {
public:
    struct DrawCall {
        int32_t type, vertexCount, indexCount, stripCount;
        int32_t primitiveCount;
        std::vector<uint16_t> stripLengths;  // stripCount of them
        std::vector<float> positions;        // three per vertex
        bool normals, colours, texCoords;    // whether those arrays were pointed at
    };

    void PrepareState() override { calls.push_back("PrepareState"); }
    void Draw(int32_t type, int32_t vertexCount, int32_t indexCount, int32_t stripCount) override {
        calls.push_back("Draw");
        DrawCall d{type, vertexCount, indexCount, stripCount, primitiveCount, {}, {}, false, false, false};
        if (stripLengths) d.stripLengths.assign(stripLengths, stripLengths + stripCount);
        if (positions) d.positions.assign(positions, positions + vertexCount * 3);
        d.normals = floatNormals || shortNormals;
        d.colours = rgbaColours || rgbColours || byteColours;
        d.texCoords = texCoords != nullptr;
        draws.push_back(d);
    }
    void Flush() override { calls.push_back("Flush"); }
    void PrepareDraw() override { calls.push_back("PrepareDraw"); }
    void BeginFrame(int32_t) override { calls.push_back("BeginFrame"); }

    int32_t Count(const std::string& call) const {
        int32_t n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }

    std::vector<std::string> calls;
    std::vector<DrawCall> draws;
};

}  // namespace graphics_test
