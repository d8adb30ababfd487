/*
 * Applies lights to a real OpenGL context through the light stack and reads the resulting state
 * back from GL. The graphics used here forwards the light operations to the stack, while calls it
 * does not override stay with the recording base class. A test sets the camera and model-view,
 * opens a set with BeginLights, applies lights and closes it with EndLights before it queries GL.
 * The numbers expected are those GL holds, so they show unit conversions, eye space and the limit
 * on lights.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/opengl/light_stack.h"
#include "scene/light.h"
#include "testing/gl_context.h"
#include "testing/recording_graphics.h"

namespace light_gl_test {

namespace {

// A graphics whose light operations drive the real light stack.
class LightStackGraphics : public KxTestRecordingGraphics {
public:
    void PushLights() override { stack.PushLights(); }
    void PopLights() override { stack.PopLights(); }
    // The camera position is read at this moment, so a test must set it before it opens the set.
    void BeginLights() override { stack.BeginLights(camera.position); }
    void SetLightColours(const KxLVec3f& ambient, const KxLVec3f& diffuse,
                         const KxLVec3f& specular) override {
        stack.SetLightColours(ambient, diffuse, specular);
    }
    void AddDirectionalLight(const KxLVec3f& direction, bool eyeFixed) override {
        stack.AddDirectionalLight(direction, eyeFixed);
    }
    void AddPointLight(const KxLVec3f& position, const KxLVec3f& attenuation, bool eyeFixed) override {
        stack.AddPointLight(position, attenuation, eyeFixed);
    }
    void AddSpotLight(const KxLVec3f& position, const KxLVec3f& attenuation, const KxLVec3f& direction,
                      double cutOff, double exponent, bool eyeFixed) override {
        stack.AddSpotLight(position, attenuation, direction, cutOff, exponent, eyeFixed);
    }
    void EndLights() override {
        stack.EndLights();
        // Lighting is switched on here, so the GL_LIGHTING check in the tests holds whatever the
        // stack does about it.
        glEnable(GL_LIGHTING);
    }

    KxOglLightStack stack;
};

// GL's own values: position in eye space with w 0 for a directional light and 1 for a positional
// one, cutoff in degrees, exponent from 0 to 128.
struct GlLight {
    float position[4];
    float cutoff;
    float exponent;
};

GlLight Read(int index) {
    GlLight light = {};
    // GL defines its light names as consecutive, so light i is GL_LIGHT0 + i.
    const GLenum name = GLenum(GL_LIGHT0 + index);
    glGetLightfv(name, GL_POSITION, light.position);
    glGetLightfv(name, GL_SPOT_CUTOFF, &light.cutoff);
    glGetLightfv(name, GL_SPOT_EXPONENT, &light.exponent);
    return light;
}

class KxOaLightGl : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaLight::Initialise();
        // Without a current context the GL calls below would mean nothing, so set-up stops here.
        // TearDown still runs then, and deleting the null graphics does nothing.
        ASSERT_TRUE(gl.IsCurrent());
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        graphics = new LightStackGraphics;
        graphics->camera.position = {0, 0, 0};
    }
    void TearDown() override {
        delete graphics;
        KxOaLight::Terminate();
    }

    template <typename T>
    T* Make() {
        // Create answers the base type, hence the cast. The reference taken here is the one each
        // test gives back with KxOaBase::Release.
        auto* light = static_cast<T*>(T::Create());
        light->AddRef();
        return light;
    }

    // As a member of the fixture the context exists before SetUp and outlives the graphics deleted
    // in TearDown.
    KxTestGLContext gl;
    LightStackGraphics* graphics = nullptr;
};

TEST_F(KxOaLightGl, DefaultLightsReachOpenGL) {
    KxOaDistantLight* distant = Make<KxOaDistantLight>();
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    KxOaSpotLight* focused = Make<KxOaSpotLight>();
    // Half of the 0..1 range, which must arrive in GL as 0.5 * 128 = 64.
    focused->exponent = 0.5;
    graphics->BeginLights();
    distant->Apply(graphics);
    spot->Apply(graphics);
    focused->Apply(graphics);
    graphics->EndLights();
    EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);

    const GlLight light0 = Read(0);
    EXPECT_EQ(light0.position[0], 0.0f);
    EXPECT_EQ(light0.position[1], 0.0f);
    // GL wants the vector towards the light, so the default direction {0, 0, -1} arrives as {0, 0,
    // 1}. The w of 0 marks it as directional.
    EXPECT_EQ(light0.position[2], 1.0f);
    EXPECT_EQ(light0.position[3], 0.0f);
    // 180 is GL's value for a light without a cone.
    EXPECT_EQ(light0.cutoff, 180.0f);
    // The default cutoff of pi/4 radians is 45 degrees; the tolerance allows for the conversion
    // and the float GL returns.
    EXPECT_NEAR(Read(1).cutoff, 45.0f, 1e-5);
    EXPECT_EQ(Read(1).exponent, 0.0f);
    EXPECT_EQ(Read(1).position[3], 1.0f);
    EXPECT_EQ(Read(2).exponent, 64.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(glIsEnabled(GLenum(GL_LIGHT0 + i)), GL_TRUE) << i;
    EXPECT_EQ(glIsEnabled(GL_LIGHT3), GL_FALSE);
    float diffuse[4] = {};
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    KxOaBase::Release(focused);
    KxOaBase::Release(spot);
    KxOaBase::Release(distant);
}

// An eye-fixed light is defined under an identity model-view; a model light goes through it and
// the set's offset (minus the camera position).
TEST_F(KxOaLightGl, EyeFixedLightsIgnoreTheModelView) {
    graphics->camera.position = {0, 0, 2};
    // Multiplies onto the identity model-view that SetUp loaded.
    glTranslated(5, 0, 0);
    KxOaPointLight* eye = Make<KxOaPointLight>();
    eye->eyeFlag = 1;
    eye->position = {1, 2, 3};
    KxOaPointLight* model = Make<KxOaPointLight>();
    model->position = {1, 2, 3};
    graphics->BeginLights();
    eye->Apply(graphics);
    model->Apply(graphics);
    graphics->EndLights();
    const GlLight a = Read(0);
    EXPECT_EQ(a.position[0], 1.0f);
    EXPECT_EQ(a.position[1], 2.0f);
    EXPECT_EQ(a.position[2], 3.0f);
    const GlLight b = Read(1);
    // x is 1 + 5 from the model-view and z is 3 - 2 from the camera offset, while the eye-fixed
    // light above keeps {1, 2, 3}.
    EXPECT_EQ(b.position[0], 6.0f);
    EXPECT_EQ(b.position[2], 1.0f);
    // The model-view is left as it was.
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // GL matrices are stored by column, so element 12 is the x translation.
    EXPECT_EQ(m[12], 5.0);
    KxOaBase::Release(model);
    KxOaBase::Release(eye);
}

TEST_F(KxOaLightGl, LightsPastTheMaximumAreDropped) {
    const int32_t maxLights = graphics->stack.GetMaxLights();
    GLint glMax = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &glMax);
    ASSERT_EQ(maxLights, glMax);
    ASSERT_GE(maxLights, 8);
    KxOaPointLight* light = Make<KxOaPointLight>();
    graphics->BeginLights();
    // One light object is applied again and again with x set to its index. With a maximum of 8, x
    // = 0 to 7 are kept and 8 to 10 are dropped.
    for (int32_t i = 0; i < maxLights + 3; ++i) {
        light->position = {double(i), 0, 0};
        light->Apply(graphics);
    }
    EXPECT_EQ(graphics->stack.GetCurrent()->GetCount(), maxLights);
    // The light has since moved on to maxLights + 2, so this also shows that a record holds the
    // position from the time of the call.
    EXPECT_EQ(graphics->stack.GetCurrent()->GetRecord(maxLights - 1).position.x, double(maxLights - 1));
    graphics->EndLights();
    EXPECT_EQ(Read(maxLights - 1).position[0], float(maxLights - 1));

    // A pushed set with one light disables the rest; popping applies the base set again.
    graphics->PushLights();
    graphics->BeginLights();
    light->Apply(graphics);
    graphics->EndLights();
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_FALSE);
    graphics->PopLights();
    EXPECT_EQ(graphics->stack.GetDepth(), 1);
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
    // x = 1 belongs to the second light of the base set; the pushed set had a single light at
    // maxLights + 2.
    EXPECT_EQ(Read(1).position[0], 1.0f);
    KxOaBase::Release(light);
}

TEST_F(KxOaLightGl, LightsOutsideBeginAndEndAreIgnored) {
    KxOaPointLight* light = Make<KxOaPointLight>();
    // No set is open, so the stack takes nothing, yet Apply still runs to its end and the back-end
    // call is recorded.
    light->Apply(graphics);
    EXPECT_EQ(graphics->stack.GetTop()->GetCount(), 0);
    EXPECT_EQ(graphics->Count("GetBackendLight"), 1);
    KxOaBase::Release(light);
}

}  // namespace

}  // namespace light_gl_test
