#pragma once
// A render hook that notes the shapes a frame hands over and draws none of them: what the viewer
// benchmarks' baselines draw by hand.
#include <vector>

#include "viewer/render_context.h"

class KxBenchShapeRecorder : public KxOaRenderHook {
public:
    void OnFrameBegin(KxOaGLContext*) override {}
    void OnFrameEnd(KxOaGLContext*, int32_t) override {}
    bool DrawShape(KxOaGLContext*, KxOaCoreShape* shape, KxOglDrawRequest*) override {
        shapes.push_back(shape);
        return true;
    }
    std::vector<KxOaCoreShape*> shapes;
};
