// Camera animations as JSON over the sample document's kernel: sets, animations and key frames
// read into engine animations and written back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/json_camera_animation.h"
#include "bridge/json_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "storage/json_stream.h"
#include "testing/temp_dir.h"
#include "views/animation.h"
#include "views/key_frame.h"

namespace json_camera_animation_test {
namespace {

using json_testing::Printed;
using json_testing::Replaced;
using json_testing::Stream;
using zor_plugin_testing::Wide;

// A camera in metres at x, looking back at the origin, 10 m away.
std::string Camera(double x, const std::string& extra = "") {
    // The extra text is spliced in before the closing brace, so it must start with its own comma.
    // Members keep the order the reader takes them in.
    return "{\"Type\":\"QuarloCommonCamera\",\"Version\":1,\"UnitsToMetersScaleFactor\":1,"
           "\"WorldUpDirection\":[0,0,1],\"WorldFrontDirection\":[0,-1,0],\"WorldRightDirection\":[1,0,0],"
           "\"Position\":[" +
           std::to_string(x) +
           ",0,0],\"ViewDirection\":[-1,0,0],\"UpDirection\":[0,0,1],\"Projection\":\"Perspective\","
           "\"VerticalExtent\":2,\"HorizontalExtent\":3,\"TargetDistance\":10" +
           extra + "}";
}

// Interpolate is pasted in as raw text rather than taken as a bool, so a case can put a wrong kind
// of value there, such as 1.
std::string KeyFrame(double time, const std::string& camera, const std::string& interpolate = "true") {
    return "{\"Type\":\"CameraAnimationKeyFrame\",\"Version\":1,\"Camera\":" + camera +
           ",\"Time\":" + std::to_string(time) + ",\"Interpolate\":" + interpolate + "}";
}

// Takes frames already joined by commas; an empty string gives an empty array, which is a valid
// text.
std::string Animation(const std::string& frames) {
    return "{\"Type\":\"CameraAnimation\",\"Version\":1,\"KeyFrames\":[" + frames + "]}";
}

std::string Set(const std::string& animations) {
    return "{\"Type\":\"AnimationSet\",\"Version\":1,\"Animations\":[" + animations + "]}";
}

// Brings up resources, default texts and the kernel module before creating a kernel, and takes
// them down in reverse. The kernel is reset by hand in the destructor because it has to be gone
// before KxOpKernel::Term, while members are destroyed only after the destructor's body.
class JsonCameraAnimation : public ::testing::Test {
protected:
    JsonCameraAnimation() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~JsonCameraAnimation() override {
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    void SetUp() override {
        // Opening happens here and not in the constructor because a fatal assertion returns from
        // its function, which a constructor does not allow. Only the failure bits are tested, so
        // other bits in the result do not fail the test.
        const uint32_t opened = kernel->Open(Wide(KX_SAMPLE_DOCUMENT).c_str(), nullptr);
        ASSERT_EQ(opened & KxOpKernel::eResultFailureMask, 0u) << opened;
    }
    // Reads the text into a fresh set object over its own set, with the kernel.
    bool Read(KxOpJsonAnimationSet* set, const std::string& text) {
        set->SetKernel(kernel.get());
        Stream stream;
        // Text that does not parse and text that parses but is rejected by the reader both come
        // back as false.
        if (!stream->Parse(text.c_str())) return false;
        set->Read(stream);
        return !stream->HasError();
    }
    static std::string Written(KxOpJsonObject* object) {
        Stream stream;
        object->Write(stream, 1);
        return Printed(stream);
    }

    // The declaration order matters: the plugins are built from the directory's path, so the
    // directory must come first and is destroyed last.
    KxTestTempDir m_dir;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace

TEST_F(JsonCameraAnimation, SetsAppendTheirAnimationsWithKeyFramesInTimeOrder) {
    // An empty array reads without error and adds nothing, whereas a missing "Animations" member
    // is among the failing cases of the next test.
    KxOpJsonAnimationSet empty;
    ASSERT_TRUE(Read(&empty, Set("")));
    ASSERT_EQ(empty.GetTarget()->animations.GetLength(), 1) << "only the object's saved-view animation";
    EXPECT_EQ(Written(&empty), "{\"Type\":\"AnimationSet\",\"Version\":1,\"Animations\":[]}");

    KxOpJsonAnimationSet object;
    // The text gives times 0, 5, 2 at positions 10, 20, 30. Sorted by time this becomes 0, 2, 5 at
    // 10, 30, 20, so a frame that lost its camera in the sort would show up.
    ASSERT_TRUE(Read(&object, Set(Animation(KeyFrame(0, Camera(10)) + "," + KeyFrame(5, Camera(20), "false") +
                                            "," + KeyFrame(2, Camera(30))))));
    KxOpAnimSet* set = object.GetTarget();
    ASSERT_EQ(set->animations.GetLength(), 2);
    // Index 0 holds the saved-view animation made with the set, so the animation from the text
    // lands at 1.
    auto* animation = dynamic_cast<KxOpCameraAnimation*>(set->animations[1]);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->referenceCount, 1) << "the set's reference alone";
    ASSERT_EQ(animation->GetKeyFrameCount(), 3);
    const double times[] = {0, 2, 5};
    const double positions[] = {10, 30, 20};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* frame = dynamic_cast<KxOpCameraKeyFrame*>(animation->GetKeyFrame(i));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->time, times[i]);
        // The text is in metres and the expected numbers equal the text's, so this relies on the
        // sample scene counting in metres too.
        EXPECT_NEAR(frame->camera.position.x, positions[i], 1e-9);
        EXPECT_NEAR(frame->GetFocalDistance(), 10, 1e-9);
        // The frame without interpolation was second in the text; its time of 5 moves it to index
        // 2.
        EXPECT_EQ(frame->interpolate, i != 2);
    }
    EXPECT_TRUE(animation->hasEnd);
    EXPECT_EQ(animation->end, 2) << "the text's last key frame";
    EXPECT_EQ(animation->duration, 2);
    EXPECT_EQ(animation->repeatMode, KxOpAnimation::eOnce);
    EXPECT_EQ(animation->endAction, KxOpAnimation::ePauseAtEnd);
    EXPECT_EQ(animation->reversed, 0);
    EXPECT_EQ(animation->state, KxOpAnimation::eStopped);

    // The saved-view animation first: the camera animation after it is written, and only it.
    ASSERT_TRUE(Read(&object, Set(Animation(KeyFrame(0, Camera(40))))));
    ASSERT_EQ(set->animations.GetLength(), 3);
    const std::string text = Written(&object);
    // First and last match being equal means one occurrence at most. The closing quote in the
    // pattern keeps "CameraAnimationKeyFrame" from matching.
    EXPECT_EQ(text.find("\"CameraAnimation\""), text.rfind("\"CameraAnimation\"")) << text;
    EXPECT_EQ(text.find("\"Time\":5"), text.rfind("\"Time\":5")) << "the first camera animation";
    // Two searches that both find nothing would also compare equal, so this shows that the text is
    // there at all.
    EXPECT_NE(text.find("\"Time\":5"), std::string::npos) << text;
}

TEST_F(JsonCameraAnimation, ABadKeyFrameFailsTheWholeSet) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case spoils one thing in an otherwise valid text, at depths from the camera up to the
    // set. The near distance of 5 against a far distance of 1 is caught by the camera's range
    // check, and 1e300 is a number no 32-bit version can hold.
    const Case cases[] = {
        {"near beyond far", Set(Animation(KeyFrame(0, Camera(1, ",\"NearDistance\":5,\"FarDistance\":1"))))},
        {"interpolate as a number", Set(Animation(KeyFrame(0, Camera(1), "1")))},
        {"a key frame that is an array", Set(Animation("[]"))},
        {"no time", Set(Animation(Replaced(KeyFrame(0, Camera(1)), "\"Time\"", "\"Tim\"")))},
        {"a version of 1e300", Set(Animation(Replaced(KeyFrame(0, Camera(1)), "\"Version\":1,\"Camera\"",
                                                      "\"Version\":1e300,\"Camera\"")))},
        {"no key frames", Set("{\"Type\":\"CameraAnimation\",\"Version\":1}")},
        {"an animation of another type",
         Set(Replaced(Animation(""), "CameraAnimation", "SavedViewAnimation"))},
        {"no animations", "{\"Type\":\"AnimationSet\",\"Version\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case keeps animations appended by one text out of the next.
        KxOpJsonAnimationSet object;
        EXPECT_FALSE(Read(&object, c.text));
    }
}

TEST_F(JsonCameraAnimation, AKeyFrameWrittenAndReadBackKeepsItsCamera) {
    KxOpCameraKeyFrame frame;
    frame.camera.position = {3.25, -7.5, 12.125};
    // The view direction has unit length (0.36 + 0.64 = 1) but is not perpendicular to the given
    // up vector, so the camera is tilted rather than aligned with an axis.
    frame.camera.SetOrientation({0, 0.6, -0.8}, {0, 0, 1});
    // Far above the threshold for a set focal distance, so the writer passes it on as the target
    // distance instead of having one measured.
    frame.SetFocalDistance(17.5);
    frame.time = 4.5;
    frame.interpolate = false;
    KxOpJsonCameraAnimationKeyFrame writer(&frame, kernel.get());
    const std::string text = Written(&writer);

    KxOpCameraKeyFrame back;
    KxOpJsonCameraAnimationKeyFrame reader(&back, kernel.get());
    Stream stream;
    ASSERT_TRUE(stream->Parse(text.c_str()));
    reader.Read(stream);
    ASSERT_FALSE(stream->HasError()) << text;
    EXPECT_NEAR(back.camera.position.x, 3.25, 1e-9);
    EXPECT_NEAR(back.camera.position.y, -7.5, 1e-9);
    EXPECT_NEAR(back.camera.position.z, 12.125, 1e-9);
    EXPECT_NEAR(back.GetFocalDistance(), 17.5, 1e-9);
    // Exact comparison works because 4.5 has an exact binary form and no unit factor is applied to
    // times; lengths are compared with a tolerance.
    EXPECT_EQ(back.time, 4.5);
    EXPECT_FALSE(back.interpolate);

    // Without a kernel the camera is checked but not taken, and written as zeros.
    KxOpCameraKeyFrame kept;
    KxOpJsonCameraAnimationKeyFrame plain(&kept, nullptr);
    Stream again;
    ASSERT_TRUE(again->Parse(text.c_str()));
    plain.Read(again);
    EXPECT_FALSE(again->HasError());
    // Compared with a newly made key frame, since an untouched camera has the constructor's
    // values, which need not be zero.
    EXPECT_EQ(kept.camera.position.x, KxOpCameraKeyFrame().camera.position.x);
    EXPECT_EQ(kept.time, 4.5);
    EXPECT_NE(Written(&plain).find("\"Position\":[0,0,0]"), std::string::npos) << Written(&plain);
}

// A set pointed elsewhere reads into that set without taking a reference; null goes back to its own.
TEST_F(JsonCameraAnimation, ASetObjectWorksOnTheSetItIsPointedAt) {
    auto* outside = new KxOpAnimSet;
    // The test holds this one reference itself, so each later count of 1 shows that the set object
    // took none.
    outside->AddRef();
    {
        KxOpJsonAnimationSet object;
        object.SetTarget(outside);
        ASSERT_TRUE(
            Read(&object, Set(Animation(KeyFrame(0, Camera(1))) + "," + Animation(KeyFrame(0, Camera(2))))));
        // Two and not three: this set was made bare, without the saved-view animation that the
        // object puts into its own.
        EXPECT_EQ(outside->animations.GetLength(), 2);
        EXPECT_EQ(outside->referenceCount, 1);
        const std::string text = Written(&object);
        EXPECT_EQ(text.find("\"CameraAnimation\""), text.rfind("\"CameraAnimation\"")) << "one of two";
        object.SetTarget(nullptr);
        // The own set still has just its saved-view animation, so nothing read while pointed
        // elsewhere reached it.
        EXPECT_EQ(object.GetTarget()->animations.GetLength(), 1);
    }
    // Checked after the object is gone, which shows that its destructor released its own set and
    // not this one.
    EXPECT_EQ(outside->referenceCount, 1);
    outside->Release();
}

}  // namespace json_camera_animation_test
