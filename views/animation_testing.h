#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "math/transform.h"
#include "scene/instance_link.h"
#include "tools/redline.h"
#include "views/animation.h"
#include "views/key_frame.h"
#include "views/model_interface.h"
#include "views/view.h"

// A host model over plain values for the animation tests: the current view, a temporary
// transform, colour and transparency per occurrence, and a log of the calls that matter.
namespace animation_testing {

class TestModel : public KxOpModelInterface {
public:
    void BeginUpdate(double) override { ++updates; }
    KxOpAnonView GetCurrentView() override { return view; }
    void SetCurrentView(const KxOpAnonView& value) override {
        view.Assign(value);
        ++viewsSet;
    }
    void ApplyElementRecords(const KxUPtrVector<KxOpOverrideHandle>& records) override {
        recordsApplied.push_back(records.GetLength());
    }
    void ShowRedlines(const KxOpRedlineList& redlines) override {
        redlinesShown.push_back(redlines.GetCount());
    }
    void GetTransform(const Links& selection, KxLTransform3f* transform) override {
        auto found = selection.IsEmpty() ? transforms.end() : transforms.find(selection[0]);
        *transform = found == transforms.end() ? KxLTransform3f() : found->second;
    }
    void ApplyTransform(const Links& paths, bool, const KxLTransform3f& transform) override {
        for (int32_t i = 0; i < paths.GetLength(); ++i)
            KxLTransform3f::Multiply(&transforms[paths[i]], &transform);
    }
    void ResetTransforms() override { transforms.clear(); }
    bool GetColour(const Links& selection, KxLVec3f* colour) override {
        auto found = selection.IsEmpty() ? colours.end() : colours.find(selection[0]);
        if (found == colours.end()) return false;
        *colour = found->second;
        return true;
    }
    void SetColour(const Links& paths, const KxLVec3f& colour) override {
        for (int32_t i = 0; i < paths.GetLength(); ++i) colours[paths[i]] = colour;
    }
    void ResetColours() override { colours.clear(); }
    bool GetTransparency(const Links& selection, double* value) override {
        auto found = selection.IsEmpty() ? transparencies.end() : transparencies.find(selection[0]);
        if (found == transparencies.end()) return false;
        *value = found->second;
        return true;
    }
    void SetTransparency(const Links& paths, double value) override {
        for (int32_t i = 0; i < paths.GetLength(); ++i) transparencies[paths[i]] = value;
    }
    void ResetTransparencies() override { transparencies.clear(); }
    void ResetAppearances() override {
        colours.clear();
        transparencies.clear();
    }
    void SetHidden(const Links& paths, bool hidden) override {
        for (int32_t i = 0; i < paths.GetLength(); ++i) this->hidden[paths[i]] = hidden;
    }
    void EndUpdate() override { ++updatesEnded; }
    void StartPlayback() override { log.push_back("start"); }
    void StopPlayback() override { log.push_back("stop"); }

    KxOpAnonView view;
    std::map<KxOaInstanceLink*, KxLTransform3f> transforms;
    std::map<KxOaInstanceLink*, KxLVec3f> colours;
    std::map<KxOaInstanceLink*, double> transparencies;
    std::map<KxOaInstanceLink*, bool> hidden;
    std::vector<int32_t> recordsApplied;
    std::vector<int32_t> redlinesShown;
    std::vector<std::string> log;  // also what the recording key frames apply
    int32_t updates = 0;
    int32_t updatesEnded = 0;
    int32_t viewsSet = 0;
};

// A saved view looking from position, turned by angle about the vertical axis.
inline KxOpView* NewView(KxLVec3f position, double angle) {
    auto* view = new KxOpView;
    KxNvViewPoint& vp = view->GetValue().GetViewPoint();
    vp.mask = KxNvViewPoint::eCamera;
    vp.camera.position = position;
    const KxLVec3f up = {0, 1, 0};
    KxLRotationSetAxisAngle(&vp.camera.rotation, &up, angle);
    return view;
}

// A key frame of no kind that logs what it applies: "name fraction" (fraction with two decimals).
class RecordingKeyFrame : public KxOpKeyFrame {
public:
    RecordingKeyFrame(const char* label, double at) : name(label) { time = at; }
    KxOpKeyFrame* Clone() const override { return new RecordingKeyFrame(*this); }
    void Interpolate(KxOpAnimation*, KxOpKeyFrame* next, double fraction, bool,
                     KxOpModelInterface* model) override {
        char text[64];
        snprintf(text, sizeof text, "%s>%s %.2f", name.c_str(),
                 static_cast<RecordingKeyFrame*>(next)->name.c_str(), fraction);
        static_cast<TestModel*>(model)->log.push_back(text);
    }
    std::string name;
};

// An animation the test holds one reference on (released by Drop), so the engine never deletes it
// while the test looks at it; recording frames at the given times named by their time.
template <typename Kind = KxOpAnimation>
Kind* NewHeld(std::initializer_list<double> times = {}) {
    auto* animation = new Kind;
    animation->AddRef();
    for (double t : times) {
        char name[32];
        snprintf(name, sizeof name, "%g", t);
        animation->AddKeyFrame(new RecordingKeyFrame(name, t));
    }
    animation->ComputeDuration();
    return animation;
}

}  // namespace animation_testing
