/*
 * Stands in for a raster so that tests can read what the depth buffer passed down. Each override
 * appends one record to a public list through a shared helper, and only the placement calls carry
 * numbers. No samples are touched, so written stays false after BeginShape.
 */
#pragma once
#include <string>
#include <vector>

#include "graphics/occlusion/software_depth_buffer.h"

// A raster for tests that keeps the shape inputs it was given, in order, and draws nothing.
class KxOglRecordingDepthRaster : public KxOglSoftwareDepthBufferImpl {
public:
    struct Call {
        std::string name;
        // Stays all zero unless the call was SetTransform.
        float linear[12];
        double translation[3];
    };

    explicit KxOglRecordingDepthRaster(KxOglSoftwareDepthBuffer* owner)
        : KxOglSoftwareDepthBufferImpl(owner) {}

    void LoadViewProjection() override { Add("LoadViewProjection", nullptr, nullptr); }
    void CopyDepth(float*) override { Add("CopyDepth", nullptr, nullptr); }
    void SetTranslation(const double translation[3]) override { Add("SetTranslation", nullptr, translation); }
    void SetTransform(const float linear[12], const double translation[3]) override {
        Add("SetTransform", linear, translation);
    }
    void TransformVertices(const float*, int32_t) override { Add("TransformVertices", nullptr, nullptr); }
    bool TestBox(const float*) override {
        // Answers visible, so a caller culls nothing on its account.
        Add("TestBox", nullptr, nullptr);
        return true;
    }
    void BeginShape(bool sided) override {
        twoSided = sided;
        // This override replaces the base version, so it has to reset the flags itself.
        written = rejected = false;
        Add("BeginShape", nullptr, nullptr);
    }
    void DrawTriangle(int32_t, int32_t, int32_t) override { Add("DrawTriangle", nullptr, nullptr); }
    void Flush() override { Add("Flush", nullptr, nullptr); }

    std::vector<Call> calls;

private:
    void Add(const char* name, const float* linear, const double* translation) {
        // The numbers are copied because the depth buffer passes arrays local to its own methods,
        // which are gone once the call returns. A null pointer means the call had no such input
        // and leaves zeros.
        Call call = {name, {}, {}};
        if (linear)
            for (int i = 0; i < 12; ++i) call.linear[i] = linear[i];
        if (translation)
            for (int i = 0; i < 3; ++i) call.translation[i] = translation[i];
        calls.push_back(call);
    }
};
