/*
 * Drives KxOglContext against a live OpenGL context and checks it from three sides: the public
 * shadow fields, what glGet and glIsEnabled answer, and the OpenGL calls a KxTestGLCallLog records
 * while it is in scope. Most tests build a context, call Reset to reach the known state, change
 * something, and compare. Some set state with raw OpenGL calls behind the shadow, so that a setter
 * that trusts a stale value shows up. The probe tests swap the global entry-point lookup or run
 * this program again under another environment. Clipping, queries and strip drawing are also
 * checked by rendering into the 32 x 32 buffer.
 */
#include "graphics/opengl/context.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/frame_testing.h"
#include "graphics/opengl/gl_entry_points.h"
#include "graphics/opengl/opengl_options.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "testing/child_process.h"
#include "testing/gl_call_log.h"
#include "testing/gl_context.h"

// POSIX leaves it to the program to declare environ. It is read to build the environment of the
// child process in ProbeFindsNoQueriesWithoutTheirExtension.
extern char** environ;

namespace context_test {

namespace {

TEST(KxOglContextComponent, RegistersMaterialThenAppearance) {
    graphics_test::EngineScope engine;
    EXPECT_GE(KxOglContext::IsInitialised(), 1);
    const int32_t material = KxOglMaterial::GetClassType();
    const int32_t appearance = KxOglAppearance::GetClassType();
    ASSERT_TRUE(KxOglNode::IsRegisteredType(material));
    ASSERT_TRUE(KxOglNode::IsRegisteredType(appearance));
    EXPECT_LT(material, appearance);
    EXPECT_STREQ(KxOglNode::GetTypeName(material), "KxOglMaterial");
    EXPECT_STREQ(KxOglNode::GetTypeName(appearance), "KxOglAppearance");
    EXPECT_EQ(KxOglNode::GetParentType(material), KxOglNode::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(appearance), KxOglNode::GetClassType());
    // The stream format creates them by name.
    const int32_t streamId = KxOglNode::GetStreamId(appearance);
    // Fatal, because the next line dereferences the class found for this identifier.
    ASSERT_GT(streamId, 0);
    EXPECT_STREQ(KxOaGetStreamFormat()->GetClass(streamId)->name, "KxOglAppearance");

    // Counted: a second Init and Term keep the types.
    KxOglContext::Init();
    KxOglContext::Term();
    EXPECT_TRUE(KxOglNode::IsRegisteredType(appearance));
}

// The inner block matters: the destructor of EngineScope has to drop the last count before the
// checks run. The type numbers can still be asked for afterwards, but IsRegisteredType must refuse
// them.
TEST(KxOglContextComponent, LastTermUnregistersBoth) {
    {
        graphics_test::EngineScope engine;
        EXPECT_NE(KxUComponent::Find("KxOglContext"), nullptr);
    }
    EXPECT_EQ(KxUComponent::Find("KxOglContext"), nullptr);
    EXPECT_EQ(KxOglContext::IsInitialised(), 0);
    EXPECT_FALSE(KxOglNode::IsRegisteredType(KxOglMaterial::GetClassType()));
    EXPECT_FALSE(KxOglNode::IsRegisteredType(KxOglAppearance::GetClassType()));
}

// Call this before the context is built: the constructor reads disable_extensions and
// disable_lock_arrays, and the first Reset probes once and for all, so a later change would have
// no effect on that context. A failing ASSERT here returns from this helper alone; the calling
// test goes on, marked as failed.
void SetFeature(const char* key, bool on) {
    const std::string path = std::string("interface.display.opengl.features.") + key;
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(path.c_str(), on)) << key;
}

// Four integers although one is returned, because some names give several: GL_POLYGON_MODE, asked
// for below, writes a front and a back mode and would run past a single integer.
GLint Integer(GLenum pname) {
    GLint value[4] = {};
    glGetIntegerv(pname, value);
    return value[0];
}

// Sixteen floats hold the largest values glGetFloatv usually gives, a 4 x 4 matrix; the vector is
// then cut to the n the caller compares, 4 for a colour and 1 for a size. An n above 16 would only
// append zeros.
std::vector<float> Floats(GLenum pname, int n) {
    std::vector<float> value(16);
    glGetFloatv(pname, value.data());
    value.resize(size_t(n));
    return value;
}

// Reads the front face alone; the log checks name GL_FRONT_AND_BACK where both faces matter.
// GL_SHININESS fills one float, the colours four, so n must match pname.
std::vector<float> FrontMaterial(GLenum pname, int n) {
    std::vector<float> value(4);
    glGetMaterialfv(GL_FRONT, pname, value.data());
    value.resize(size_t(n));
    return value;
}

// The names the probe asks for, forwarded to the platform's lookup that the test context installed.
std::vector<std::string> g_lookedUp;
// A lookup is a plain function pointer and can carry no state of its own, so the list and the
// forwarding target are globals. LoggingLookupScope fills this one before LoggingLookup can be
// called.
KxOglProcLookup g_platformLookup = nullptr;

// The name is noted before it is forwarded, so names the driver does not know are listed too, in
// the order of asking.
KxOglProc LoggingLookup(const char* name) {
    g_lookedUp.emplace_back(name);
    return g_platformLookup(name);
}

// Installs LoggingLookup for its lifetime. The installed lookup must be read before it is
// replaced, or LoggingLookup would forward to itself without end. For the same reason two of these
// scopes must not be nested: the inner one would save LoggingLookup as the platform's lookup.
class LoggingLookupScope {
public:
    LoggingLookupScope() {
        g_platformLookup = KxOglEntryPoints::GetLookup();
        g_lookedUp.clear();
        KxOglEntryPoints::SetLookup(&LoggingLookup);
    }
    ~LoggingLookupScope() { KxOglEntryPoints::SetLookup(g_platformLookup); }
};

// A material on the heap, as appearances hold them; the appearance or the test releases it.
KxOglMaterial* NewMaterial(float r, float g, float b, float transparency) {
    KxOglMaterial* m = new KxOglMaterial();
    m->diffuse[0] = r;
    m->diffuse[1] = g;
    m->diffuse[2] = b;
    // Alpha comes out as one minus the transparency: 0.25 here becomes 0.75 in
    // UnlitMaterialsSetTheCurrentColour, and 0 is opaque.
    m->transparency = transparency;
    return m;
}

// A current 32 x 32 OSMesa context and the engine up to the graphics database, which starts the
// context component; the feature options start at their defaults in every test.
class KxOglContextTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, where OpenGL calls without a
    // current context would be undefined.
    void SetUp() override { ASSERT_TRUE(m_gl.IsCurrent()); }

private:
    // Declared before the engine so that it is destroyed after it: members go in reverse order,
    // and the engine still has a current OpenGL context while it shuts down. The contexts of the
    // test bodies are locals and go before both.
    KxTestGLContext m_gl{32, 32};
    graphics_test::EngineScope m_engine;
};

// The order inside each list is part of the expectation, because the tests compare whole vectors
// with the names in the order the probe asked. The first name of a list also stands for its group
// in the asked lambda below.
const std::vector<std::string> kLockNames = {"glLockArraysEXT", "glUnlockArraysEXT"};
const std::vector<std::string> kMultiTextureNames = {"glClientActiveTextureARB"};
const std::vector<std::string> kQueryNames = {"glGenQueriesARB", "glDeleteQueriesARB",
                                              "glBeginQueryARB", "glEndQueryARB",
                                              "glGetQueryivARB", "glGetQueryObjectuivARB"};
// With the buffer objects, the multi-draw entry points of the draws from them (Mesa has them).
const std::vector<std::string> kBufferNames = {"glGenBuffersARB",      "glBindBufferARB",
                                               "glBufferDataARB",      "glDeleteBuffersARB",
                                               "glMultiDrawArraysEXT", "glMultiDrawElementsEXT"};

// Appends the groups in the order given, which must be the order in which the probe takes them:
// lock arrays, multi-texture, queries, buffers. Pointers are passed because an initializer_list
// cannot hold references, and no list is copied on the way in.
std::vector<std::string> Join(std::initializer_list<const std::vector<std::string>*> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string>* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
}

TEST_F(KxOglContextTest, ProbesOnceWithTheFeatureOptions) {
    struct Case {
        const char* name;
        std::vector<const char*> options;
        std::vector<std::string> lookedUp;
    };
    // Lock arrays are the one group that must be asked for, so the defaults leave kLockNames out.
    // disable_lock_arrays wins over enable_lock_arrays, and disable_extensions wins over
    // everything, giving an empty list. Each of the last three cases drops its own group and keeps
    // the others.
    const Case cases[] = {
        {"defaults", {}, Join({&kMultiTextureNames, &kQueryNames, &kBufferNames})},
        {"enable_lock_arrays",
         {"enable_lock_arrays"},
         Join({&kLockNames, &kMultiTextureNames, &kQueryNames, &kBufferNames})},
        {"enable and disable lock arrays",
         {"enable_lock_arrays", "disable_lock_arrays"},
         Join({&kMultiTextureNames, &kQueryNames, &kBufferNames})},
        {"disable_extensions", {"disable_extensions", "enable_lock_arrays"}, {}},
        {"disable_multi_texture", {"disable_multi_texture"}, Join({&kQueryNames, &kBufferNames})},
        {"disable_occlusion_queries",
         {"disable_occlusion_queries"},
         Join({&kMultiTextureNames, &kBufferNames})},
        {"disable_vertex_buffer_objects",
         {"disable_vertex_buffer_objects"},
         Join({&kMultiTextureNames, &kQueryNames})},
    };
    // With a single unit in the driver, a context that found multi-texturing would report the same
    // 1 as a context that did not, and the check in the loop would prove nothing.
    const GLint driverUnits = Integer(GL_MAX_TEXTURE_UNITS_ARB);
    ASSERT_GT(driverUnits, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* option : c.options) SetFeature(option, true);
        LoggingLookupScope lookups;
        {
            // The block ends the context before the options are set back and the lookup is
            // restored.
            KxOglContext context;
            // The constructor settles only disable_extensions, state 1. Otherwise the state stays
            // 0 and no name has been asked for until the first Reset.
            EXPECT_EQ(context.probeState, c.name == std::string("disable_extensions") ? 1 : 0);
            EXPECT_TRUE(g_lookedUp.empty());
            context.Reset(1);
            EXPECT_EQ(g_lookedUp, c.lookedUp);
            // Answers from the expected list rather than the logged one; the comparison above has
            // already checked that the two agree.
            const auto asked = [&](const std::vector<std::string>& names) {
                for (const std::string& name : c.lookedUp)
                    if (name == names[0]) return true;
                return false;
            };
            EXPECT_EQ(context.glLockArraysEXT != nullptr, asked(kLockNames));
            EXPECT_EQ(context.glUnlockArraysEXT != nullptr, asked(kLockNames));
            EXPECT_EQ(context.GetTextureUnits(), asked(kMultiTextureNames) ? driverUnits : 1);
            EXPECT_EQ(context.GetQueryCounterBits() > 0, asked(kQueryNames));
            EXPECT_EQ(context.HasVertexBufferObjects(), asked(kBufferNames));
            EXPECT_EQ(context.probeState, c.name == std::string("disable_extensions") ? 1 : 2);

            // A second frame of the same context must look nothing up, so the entry points and
            // probeState found by the first Reset last through Release.
            g_lookedUp.clear();
            context.Release();
            context.Reset(2);
            EXPECT_TRUE(g_lookedUp.empty());
        }
        // The engine of the fixture, and with it the options, spans all the cases, so each case
        // has to leave the defaults behind for the next.
        for (const char* option : c.options) SetFeature(option, false);
    }
}

TEST_F(KxOglContextTest, WithoutAnInstalledLookupEveryExtensionIsAbsent) {
    const KxOglProcLookup platform = KxOglEntryPoints::GetLookup();
    // The lookup is global, so it is put back at the end. The block in between makes the context
    // go first.
    KxOglEntryPoints::SetLookup(nullptr);
    {
        KxOglContext context;
        context.Reset(1);
        EXPECT_EQ(context.GetTextureUnits(), 1);
        EXPECT_EQ(context.GetQueryCounterBits(), 0);
        EXPECT_FALSE(context.HasVertexBufferObjects());
        EXPECT_EQ(context.GenQuery(), 0u);
        EXPECT_EQ(context.GenBuffer(), 0u);
        EXPECT_EQ(context.glMultiDrawArraysEXT, nullptr);
        const uint16_t lengths[1] = {3};
        // False tells the caller that nothing was drawn, so that it can draw the strips itself.
        // Null indices mean vertex ranges.
        EXPECT_FALSE(context.DrawStrips(GL_TRIANGLE_STRIP, lengths, 1, nullptr));
        // Without the entry point the lock must not be recorded as in force, since UnlockArrays
        // goes by that record.
        context.LockArrays(0, 3);
        EXPECT_FALSE(context.AreArraysLocked());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    KxOglEntryPoints::SetLookup(platform);
}

// Mesa reads the override once per process, so the probe under it runs in a fresh one.
TEST(KxOglContextChild, DISABLED_ProbeUnderExtensionOverride) {
    // The override has to be in the environment when the process starts, so without it the
    // expectations below cannot hold and the test skips. The parent treats a skip as a failure.
    if (!std::getenv("MESA_EXTENSION_OVERRIDE"))
        GTEST_SKIP() << "started by KxOglContextTest.ProbeFindsNoQueriesWithoutTheirExtension";
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    graphics_test::EngineScope engine;
    {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        // GL_ARB_occlusion_query is the beginning of GL_ARB_occlusion_query2, so a plain substring
        // search would find the removed extension inside the one that is left. HasExtension must
        // compare whole names.
        EXPECT_TRUE(KxOglEntryPoints::HasExtension(extensions, "GL_ARB_occlusion_query2"));
        EXPECT_FALSE(KxOglEntryPoints::HasExtension(extensions, "GL_ARB_occlusion_query"));
        KxOglContext context;
        context.Reset(1);
        EXPECT_EQ(context.glGenQueriesARB, nullptr);
        EXPECT_EQ(context.glDeleteQueriesARB, nullptr);
        EXPECT_EQ(context.glBeginQueryARB, nullptr);
        EXPECT_EQ(context.glEndQueryARB, nullptr);
        EXPECT_EQ(context.glGetQueryivARB, nullptr);
        EXPECT_EQ(context.glGetQueryObjectuivARB, nullptr);
        EXPECT_EQ(context.GetQueryCounterBits(), 0);
        // The absence of one group must not end the probe: the buffer objects are still found.
        EXPECT_TRUE(context.HasVertexBufferObjects());
    }
}

TEST_F(KxOglContextTest, ProbeFindsNoQueriesWithoutTheirExtension) {
    std::vector<std::string> env;
    // Copies the environment without any override already in it, so that the child sees exactly
    // one. The rfind from position 0 is a test for the prefix.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MESA_EXTENSION_OVERRIDE=", 0) != 0) env.emplace_back(*e);
    // The leading minus tells Mesa to take the extension out of the list it reports.
    env.emplace_back("MESA_EXTENSION_OVERRIDE=-GL_ARB_occlusion_query");
    std::vector<char*> envp;
    // The pointers are taken only once env has its final size. Growing the vector moves its
    // strings, and a short string keeps its characters inside the object, so earlier pointers
    // could dangle. execve expects a null pointer at the end.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=KxOglContextChild.DISABLED_ProbeUnderExtensionOverride";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    const KxTestChildResult child = KxTestRunInChild([&] {
        // execve returns only when it fails. _exit then ends the child without running exit
        // handlers or static destructors, which belong to the parent's state, and 127 fails the
        // exit code check below.
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    });
    ASSERT_TRUE(child.exited) << child.output;
    // Exit code 0 is not enough, as googletest also returns it when the filter matches no test or
    // the test was skipped. The output must therefore report one passed test and no skipped one.
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("SKIPPED"), std::string::npos) << child.output;
}

// A context that counts the render-state notices it hears.
class NoticedContext : public KxOglContext {
public:
    // The state itself is the index, so the states must keep the values 0 to 2 or the array must
    // grow with them.
    void OnRenderStateChanged(RenderState which) override { ++notices[which]; }
    int32_t notices[3] = {0, 0, 0};
};

TEST_F(KxOglContextTest, RenderStateIsNoticedOnChangeAndAFrameStartsWithout2DDrawing) {
    NoticedContext context;
    for (KxOglGraphicsContext::RenderState which :
         {KxOglGraphicsContext::eDrawing2D, KxOglGraphicsContext::eVertexColourStroke,
          KxOglGraphicsContext::eImageFill}) {
        SCOPED_TRACE(int32_t(which));
        EXPECT_FALSE(context.GetRenderState(which));
        // Setting the value already held gives no notice; of the two identical calls that follow,
        // the first counts and the second does not, which leaves 1.
        context.SetRenderState(which, false);
        EXPECT_EQ(context.notices[which], 0);
        context.SetRenderState(which, true);
        context.SetRenderState(which, true);
        EXPECT_TRUE(context.GetRenderState(which));
        EXPECT_EQ(context.notices[which], 1);
    }
    context.ApplyRenderState();  // nothing to bring to OpenGL
    context.Reset(1);
    EXPECT_FALSE(context.GetRenderState(KxOglGraphicsContext::eDrawing2D));
    // One notice from the loop and one from Reset, which turned 2D drawing off and so made a
    // change. The image fill is still on, so Reset does not clear every render state.
    EXPECT_EQ(context.notices[KxOglGraphicsContext::eDrawing2D], 2);
    EXPECT_TRUE(context.GetRenderState(KxOglGraphicsContext::eImageFill));
    context.Release();
}

// Every value is first set to something other than what Reset should leave, by raw OpenGL calls
// the shadow does not see. Were Reset to go through the comparing setters, it would skip calls:
// cachedLighting is 0 in a new context while GL_LIGHTING has just been enabled. The two values of
// featureBits differ in bit 1, the local viewer, and share bit 2.
TEST_F(KxOglContextTest, ResetSetsTheKnownState) {
    for (int32_t featureBits : {3, 2}) {
        SCOPED_TRACE(featureBits);
        KxOglContext context;
        context.featureBits = featureBits;
        // Any address that is not null will do; the test only checks that Reset clears it.
        context.levelOfDetail = &context;
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDepthMask(GL_FALSE);
        glClearDepth(0.25);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_COLOR_MATERIAL);
        glEnable(GL_NORMALIZE);
        glEnable(GL_LIGHTING);
        glFrontFace(GL_CW);
        glPointSize(4.0f);
        const GLint maxPlanes = Integer(GL_MAX_CLIP_PLANES);
        // At least two more planes than the six the context holds, so that the check after Reset
        // also covers planes the context has no equation for.
        ASSERT_GE(maxPlanes, 8);
        for (GLint i = 0; i < maxPlanes; ++i) glEnable(GLenum(GL_CLIP_PLANE0 + i));
        for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY})
            glEnableClientState(array);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
        // The opposite of what Reset should set: with featureBits 3 the viewer starts at 0 and
        // must become 1, with featureBits 2 it starts at 1 and must become 0.
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, featureBits & 1 ? 0 : 1);
        glShadeModel(GL_FLAT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor4f(0, 0, 1, 0);

        context.Reset(7);
        EXPECT_EQ(context.contextId, 7);
        EXPECT_EQ(context.active, 1);
        EXPECT_EQ(context.levelOfDetail, nullptr);
        EXPECT_EQ(context.transparencyMode, 1);
        EXPECT_EQ(context.appearanceDirty, 1);
        EXPECT_EQ(context.appliedFeatures, 3);
        EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
        EXPECT_EQ(Floats(GL_DEPTH_CLEAR_VALUE, 1)[0], 1.0f);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE), GL_TRUE);
        EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CCW);
        EXPECT_EQ(Floats(GL_POINT_SIZE, 1)[0], 1.0f);
        for (GLint i = 0; i < maxPlanes; ++i) EXPECT_FALSE(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i))) << i;
        for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY})
            EXPECT_FALSE(glIsEnabled(array)) << array;
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_LOCAL_VIEWER), featureBits & 1);
        EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
        EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL);
        // The default material, applied with lighting off, is the current colour.
        EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{0.8f, 0.8f, 0.8f, 1.0f}));
        EXPECT_EQ(context.currentMaterial, context.defaultAppearance->material);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // Allocates the array so that Release has something to free; otherwise the two checks on
        // the scratch fields would pass without any work done.
        context.GetScratch(1);
        context.Release();
        EXPECT_EQ(context.contextId, -1);
        EXPECT_EQ(context.active, 0);
        EXPECT_EQ(context.scratch, nullptr);
        EXPECT_EQ(context.scratchCount, 0);
    }
}

TEST_F(KxOglContextTest, SettersCallOpenGLOnlyOnAChange) {
    KxOglContext context;
    context.Reset(1);
    struct Case {
        const char* name;
        void (*set)(KxOglContext*);
        std::vector<std::string> firstCalls;
    };
    // Each value differs from the one Reset left, so the first call must reach OpenGL with exactly
    // the calls listed, and the second must not. For colour material the order counts:
    // glColorMaterial comes before glEnable, because enabling makes the material follow the
    // current colour at once, under whatever mode is then set.
    const Case cases[] = {
        {"cull face", [](KxOglContext* c) { c->SetCullFace(GL_FRONT); }, {"glEnable", "glCullFace"}},
        {"lighting", [](KxOglContext* c) { c->SetLighting(true); }, {"glEnable"}},
        {"point size", [](KxOglContext* c) { c->SetPointSize(3.0f); }, {"glPointSize"}},
        {"shade model", [](KxOglContext* c) { c->SetShadeModel(GL_FLAT); }, {"glShadeModel"}},
        {"polygon mode", [](KxOglContext* c) { c->SetPolygonMode(GL_LINE); }, {"glPolygonMode"}},
        {"normalize", [](KxOglContext* c) { c->SetNormalize(true); }, {"glEnable"}},
        {"front face", [](KxOglContext* c) { c->SetFrontFace(GL_CW); }, {"glFrontFace"}},
        {"two-sided", [](KxOglContext* c) { c->SetTwoSidedLighting(false); }, {"glLightModeli"}},
        {"colour material",
         [](KxOglContext* c) { c->SetColourMaterial(GL_DIFFUSE); },
         {"glColorMaterial", "glEnable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // This log ends with its block, before the log for the repeated call starts, so the
            // two counts do not mix.
            KxTestGLCallLog log;
            c.set(&context);
            EXPECT_EQ(log.GetNames(), c.firstCalls) << log.ToString();
        }
        KxTestGLCallLog log;
        c.set(&context);
        EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    }
    // The cases ran one after another on one context, so its state now holds all their values
    // together. This confirms that the logged calls also carried the right arguments.
    EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(Floats(GL_POINT_SIZE, 1)[0], 3.0f);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_EQ(Integer(GL_COLOR_MATERIAL_PARAMETER), GL_DIFFUSE);
    EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE), GL_FALSE);

    // A cull face change while culling is on only switches the face.
    KxTestGLCallLog log;
    context.SetCullFace(GL_BACK);
    context.SetCullFace(0);
    EXPECT_EQ(log.GetNames(), (std::vector<std::string>{"glCullFace", "glDisable"}));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// State changed behind the shadow: each forgotten value is issued by its next setter once, even
// when it equals the value the shadow held.
TEST_F(KxOglContextTest, ForgottenValuesAreIssuedAgainOnce) {
    KxOglContext context;
    context.Reset(1);
    // With one plane in use EnableClipPlanes touches GL_CLIP_PLANE0 alone, which is why the
    // expected list below ends with a single glEnable.
    context.clipPlaneCount = 1;
    context.SetCullFace(GL_BACK);
    context.SetLighting(true);
    context.EnableClipPlanes(true);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glPointSize(4.0f);
    glShadeModel(GL_FLAT);
    glDisable(GL_CLIP_PLANE0);
    context.MarkUnknown(KxOglContext::eShadowAll);
    EXPECT_EQ(context.cachedLighting, KxOglContext::kUnknown);
    // kUnknown is -1, which would pass for on in a plain test for nonzero. The answer has to come
    // from OpenGL, where lighting was just disabled.
    EXPECT_EQ(context.IsLightingOn(), false);  // asks OpenGL meanwhile
    {
        KxTestGLCallLog log;
        context.SetCullFace(GL_BACK);
        context.SetLighting(true);
        context.SetPointSize(1.0f);
        context.SetShadeModel(GL_SMOOTH);
        context.SetPolygonMode(GL_FILL);
        context.SetFrontFace(GL_CCW);
        context.SetNormalize(false);
        context.SetTwoSidedLighting(true);
        context.EnableClipPlanes(true);
        // In the order of the setters: culling gives glEnable and glCullFace, lighting the second
        // glEnable, normalising the glDisable, two-sided lighting glLightModeli and the clip plane
        // the last glEnable. Each value equals what the shadow held before MarkUnknown, so a
        // comparison with the old value would have dropped it.
        EXPECT_EQ(log.GetNames(),
                  (std::vector<std::string>{"glEnable", "glCullFace", "glEnable", "glPointSize",
                                            "glShadeModel", "glPolygonMode", "glFrontFace", "glDisable",
                                            "glLightModeli", "glEnable"}))
            << log.ToString();
    }
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
    EXPECT_EQ(Floats(GL_POINT_SIZE, 1)[0], 1.0f);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
    KxTestGLCallLog log;
    context.SetCullFace(GL_BACK);
    context.SetLighting(true);
    context.SetPointSize(1.0f);
    context.SetShadeModel(GL_SMOOTH);
    context.EnableClipPlanes(true);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    // Only the values named are forgotten.
    context.MarkUnknown(KxOglContext::eShadowPointSize);
    context.SetLighting(true);
    context.SetPointSize(1.0f);
    EXPECT_EQ(log.GetNames(), (std::vector<std::string>{"glPointSize"}));
}

TEST_F(KxOglContextTest, CullModeDecidesCullingAndTwoSidedLighting) {
    KxOglContext context;
    context.Reset(1);
    struct Case {
        int32_t mode;
        bool closed;
        bool culls;
    };
    // Mode 1 culls closed geometry only, mode 2 all geometry, and any other value, such as 5, does
    // not cull. Two-sided lighting is the opposite of culling throughout: back faces need light of
    // their own exactly when they can be seen.
    const Case cases[] = {{0, false, false}, {0, true, false}, {1, false, false}, {1, true, true},
                          {2, false, true},  {2, true, true},  {5, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " closed " << c.closed);
        context.cullMode = c.mode;
        context.ApplyCullMode(c.closed);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culls);
        // The face is checked only while culling is on, because turning culling off issues
        // glDisable alone and leaves the face as it was.
        if (c.culls) {
            EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_BACK);
        }
        EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE) == GL_TRUE, !c.culls);
    }
}

TEST_F(KxOglContextTest, TransparentMaterialsBlendWithoutDepthWrites) {
    KxOglContext context;
    context.Reset(1);
    // glass and stone share their RGB and differ only in transparency, so that the change between
    // them can show whether the alpha is taken into account. wood is opaque like stone but has
    // another colour.
    KxOglMaterial* glass = NewMaterial(0.2f, 0.4f, 0.6f, 0.5f);
    KxOglMaterial* stone = NewMaterial(0.2f, 0.4f, 0.6f, 0.0f);
    KxOglMaterial* wood = NewMaterial(0.5f, 0.3f, 0.1f, 0.0f);
    context.ApplyMaterial(glass);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.5f}));

    context.ChangeMaterial(stone);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    // The diffuse colour carries the alpha and is issued again although its RGB is unchanged.
    EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f}));

    {
        // Both materials are opaque, so neither blending nor the depth mask may be touched.
        // Lighting is off after Reset, so the new diffuse colour arrives as one glColor4f and not
        // as glMaterialfv.
        KxTestGLCallLog log;
        context.ChangeMaterial(wood);
        EXPECT_EQ(log.Count("glEnable", {GL_BLEND}) + log.Count("glDisable", {GL_BLEND}), 0)
            << log.ToString();
        EXPECT_EQ(log.Count("glDepthMask"), 0) << log.ToString();
        EXPECT_EQ(log.Count("glColor4f"), 1);
    }
    {
        // Nothing differs: nothing is issued.
        KxTestGLCallLog log;
        context.ChangeMaterial(wood);
        EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    }
    // Outside mode 1 a full application turns blending off whatever the material.
    context.SetTransparencyMode(0);
    context.ApplyMaterial(glass);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    for (KxOglMaterial* m : {glass, stone, wood}) KxOglNode::Release(m);
}

TEST_F(KxOglContextTest, LeavingModeOneEndsBlending) {
    KxOglContext context;
    context.Reset(1);
    KxOglMaterial* glass = NewMaterial(1, 1, 1, 0.5f);
    context.ApplyMaterial(glass);
    ASSERT_TRUE(glIsEnabled(GL_BLEND));
    // Any mode other than 1 ends the blending at once, without waiting for the next material.
    // materialDirty records that glass no longer stands in OpenGL as it was applied. Setting the
    // same mode again issues nothing.
    context.SetTransparencyMode(2);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(context.materialDirty, 1);
    KxTestGLCallLog log;
    context.SetTransparencyMode(2);
    EXPECT_TRUE(log.GetCalls().empty());
    KxOglNode::Release(glass);
}

TEST_F(KxOglContextTest, LitMaterialsIssueOnlyWhatChanged) {
    KxOglContext context;
    context.Reset(1);
    context.SetLighting(true);
    // a and b differ in red alone, 0.1 against 0.7, and get the same shininess, so the change from
    // a to b should come down to one diffuse call.
    KxOglMaterial* a = NewMaterial(0.1f, 0.2f, 0.3f, 0.0f);
    KxOglMaterial* b = NewMaterial(0.7f, 0.2f, 0.3f, 0.0f);
    a->SetShininess(0.5f);
    b->SetShininess(0.5f);
    context.ApplyMaterial(a);
    // The shininess of 0 to 1 is scaled to the 0 to 128 of OpenGL: 0.5 gives 64.
    EXPECT_EQ(FrontMaterial(GL_SHININESS, 1)[0], 64.0f);
    EXPECT_EQ(FrontMaterial(GL_AMBIENT, 4), (std::vector<float>{0.16f, 0.16f, 0.16f, 1.0f}));
    {
        KxTestGLCallLog log;
        context.ChangeMaterial(b);
        EXPECT_EQ(log.GetNames(), (std::vector<std::string>{"glMaterialfv"})) << log.ToString();
        EXPECT_EQ(log.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 0.7f, 0.2f, 0.3f, 1.0f}), 1);
    }
    EXPECT_EQ(FrontMaterial(GL_DIFFUSE, 4), (std::vector<float>{0.7f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(context.currentMaterial, b);

    // Colours that colour material takes from the vertices are left alone.
    context.SetColourMaterial(GL_AMBIENT_AND_DIFFUSE);
    {
        KxTestGLCallLog log;
        // Applies in full, so specular, emission and shininess are issued again whatever b had.
        // Ambient and diffuse must be left out: while colour material is on, OpenGL takes them
        // from the current colour. A short argument list in Count matches calls by their first
        // arguments.
        context.ApplyMaterial(a);
        EXPECT_EQ(log.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT}), 0);
        EXPECT_EQ(log.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE}), 0);
        EXPECT_EQ(log.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_SPECULAR}), 1);
        EXPECT_EQ(log.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_EMISSION}), 1);
        EXPECT_EQ(log.Count("glMaterialf", {GL_FRONT_AND_BACK, GL_SHININESS, 64}), 1);
    }
    for (KxOglMaterial* m : {a, b}) KxOglNode::Release(m);
}

TEST_F(KxOglContextTest, UnlitMaterialsSetTheCurrentColour) {
    KxOglContext context;
    context.Reset(1);
    KxOglMaterial* red = NewMaterial(1, 0, 0, 0.25f);
    context.ApplyMaterial(red);
    EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{1, 0, 0, 0.75f}));
    // Stands for geometry whose vertex colours leave another current colour behind. ReapplyColour
    // restores the one the context kept in currentColour, without a material being passed again.
    glColor4f(0, 1, 0, 1);
    context.ReapplyColour();
    EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{1, 0, 0, 0.75f}));
    KxOglNode::Release(red);
}

// Appearances on the stack: each holds its material; the context holds none of them.
struct Appearance : KxOglAppearance {
    // These helpers set a value together with its flag, because a value without its flag does not
    // count as given and the next appearance in line decides. They return the object so that calls
    // can be chained. A material passed to WithMaterial is not released by the test; the
    // appearances holding it see to that.
    Appearance& WithLighting(bool on) {
        lighting = on;
        flags |= kHasLighting;
        return *this;
    }
    Appearance& WithPolygonMode(uint32_t mode) {
        polygonMode = mode;
        flags |= kHasPolygonMode;
        return *this;
    }
    Appearance& WithMaterial(KxOglMaterial* m) {
        SetMaterial(m);
        return *this;
    }
};

TEST_F(KxOglContextTest, AppearanceFeaturesResolveLightingAndColourMaterial) {
    KxOglContext context;
    context.Reset(1);
    EXPECT_EQ(context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE), 3);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(Integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);

    Appearance unlit;
    unlit.WithLighting(false);
    // Writing the request directly, without SetCurrentAppearance, leaves it to
    // ApplyAppearanceFeatures to notice that it differs from what was applied.
    context.requestedCurrent = &unlit;
    // Bit 1 falls away but bit 2 stays: the geometry still sends its colours, which unlit drawing
    // uses directly. GL_COLOR_MATERIAL is off nevertheless, as it only matters to lighting.
    EXPECT_EQ(context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE), 2);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));

    // An override with lighting on wins over the current appearance.
    Appearance lit;
    lit.WithLighting(true);
    context.requestedOverride = &lit;
    EXPECT_EQ(context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE), 3);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

    Appearance ignoring;
    // This flag takes colour material out of the result and leaves lighting, so 3 becomes 1.
    ignoring.SetFlagBit4(true);
    context.requestedCurrent = nullptr;
    context.requestedOverride = &ignoring;
    EXPECT_EQ(context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE), 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));

    // Features the context does not allow are never applied.
    context.requestedOverride = nullptr;
    context.allowedFeatures = 1;
    EXPECT_EQ(context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE), 1);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    context.allowedFeatures = 3;
    // With no features wanted, lighting goes off although the default appearance has it on,
    // because geometry without normals cannot be lit.
    EXPECT_EQ(context.ApplyAppearanceFeatures(0, 0), 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(KxOglContextTest, HiddenLinePassOnlyRecordsTheFeatures) {
    KxOglContext context;
    context.Reset(1);
    // With lighting not allowed the features are still resolved, 3 less colour material giving 1,
    // and stored in appliedFeatures, but nothing is issued, not even the polygon mode of the
    // appearance.
    context.lightingAllowed = 0;
    Appearance ignoring;
    ignoring.SetFlagBit4(true);
    ignoring.WithPolygonMode(GL_LINE);
    context.requestedCurrent = &ignoring;
    KxTestGLCallLog log;
    EXPECT_EQ(context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE), 1);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    EXPECT_EQ(context.appliedFeatures, 1);
}

TEST_F(KxOglContextTest, OverrideBeatsCurrentBeatsDefault) {
    KxOglContext context;
    context.Reset(1);
    KxOglMaterial* blue = NewMaterial(0, 0, 1, 0);
    KxOglMaterial* green = NewMaterial(0, 1, 0, 0);
    Appearance points;
    points.WithPolygonMode(GL_POINT).WithMaterial(blue);
    Appearance lines;
    lines.WithPolygonMode(GL_LINE);
    Appearance greenOnly;
    greenOnly.WithMaterial(green);

    context.requestedCurrent = &points;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_POINT);
    // Specular is read rather than diffuse because colour material is on for ambient and diffuse,
    // so the diffuse value in OpenGL would be the current colour and not that of blue.
    EXPECT_EQ(FrontMaterial(GL_SPECULAR, 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(context.currentMaterial, blue);

    // The choice is made property by property: lines has a polygon mode and no material, so it
    // takes over the first and leaves the material of points in force.
    context.requestedOverride = &lines;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_LINE);
    EXPECT_EQ(context.currentMaterial, blue);

    context.requestedOverride = nullptr;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_POINT);

    // The same features again: nothing to do.
    {
        KxTestGLCallLog log;
        context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
        EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    }

    // A current without a polygon mode brings the default's back, its material in force.
    context.requestedCurrent = &greenOnly;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(Integer(GL_POLYGON_MODE), GL_FILL);
    EXPECT_EQ(context.currentMaterial, green);

    // An override's material beats the current's; without one the current's returns.
    Appearance blueOverride;
    blueOverride.WithMaterial(blue);
    context.requestedOverride = &blueOverride;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(context.currentMaterial, blue);
    context.requestedOverride = nullptr;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(context.currentMaterial, green);
    context.requestedCurrent = nullptr;
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(context.currentMaterial, context.defaultAppearance->material);
}

// An appearance set directly (as a shape sets its own before drawing) is the one a later refresh
// resolves: a state marked dirty, or the next geometry's features, keep its material.
TEST_F(KxOglContextTest, ADirectlySetAppearanceSurvivesTheNextRefresh) {
    KxOglContext context;
    context.Reset(1);
    KxOglMaterial* red = NewMaterial(1, 0, 0, 0);
    KxOglMaterial* blue = NewMaterial(0, 0, 1, 0);
    Appearance current;
    current.WithMaterial(red);
    Appearance override;
    override.WithMaterial(blue);
    // Both ways into a refresh are tried: dirty 1 makes the context resolve everything again,
    // dirty 0 leaves it to compare what is requested with what is applied. If the direct setters
    // did not record the request too, either way would bring back the material of the default.
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty);
        context.SetCurrentAppearance(&current);
        context.appearanceDirty = dirty ? 1 : 0;
        context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
        EXPECT_EQ(context.currentMaterial, red);
        context.SetOverrideAppearance(&override);
        context.appearanceDirty = dirty ? 1 : 0;
        context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
        EXPECT_EQ(context.currentMaterial, blue);
        // Clears both requests so that the second round starts from the default as the first did.
        context.SetOverrideAppearance(nullptr);
        context.SetCurrentAppearance(nullptr);
        context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
        EXPECT_EQ(context.currentMaterial, context.defaultAppearance->material);
    }
}

// A viewer hands the context its own default appearance mid-frame; the old one goes with it, so
// the next material change must not compare against the old one's material.
TEST_F(KxOglContextTest, ReplacingTheDefaultAppearanceLeavesNothingPointingIntoTheOldOne) {
    KxOglContext context;
    context.Reset(1);
    ASSERT_EQ(context.currentMaterial, context.defaultAppearance->material);
    KxOglAppearance* look = KxOglContext::NewDefaultAppearance();
    context.SetDefaultAppearance(look);
    // The test gives back the reference it got from NewDefaultAppearance. The one taken by
    // SetDefaultAppearance keeps look alive, so it can be used below.
    KxOglNode::Release(look);
    EXPECT_EQ(context.defaultAppearance, look);
    EXPECT_EQ(context.currentMaterial, nullptr);
    context.ApplyAppearanceFeatures(3, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(context.currentMaterial, look->material);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Between two appearances of one frame only what differs reaches OpenGL.
TEST_F(KxOglContextTest, SwitchingTheCurrentAppearanceIsIncremental) {
    KxOglContext context;
    context.Reset(1);
    Appearance first;
    first.WithMaterial(NewMaterial(0.1f, 0.2f, 0.3f, 0));
    Appearance second;
    second.WithMaterial(NewMaterial(0.9f, 0.2f, 0.3f, 0));
    context.requestedCurrent = &first;
    // Normals without vertex colours: lighting on and colour material off, so the diffuse colour
    // goes through glMaterialfv. Reset left appliedFeatures at 3, so this first call with 1
    // applies everything in full, and the next one, with equal features, can be incremental.
    EXPECT_EQ(context.ApplyAppearanceFeatures(1, 0), 1);
    ASSERT_TRUE(glIsEnabled(GL_LIGHTING));
    context.requestedCurrent = &second;
    {
        KxTestGLCallLog log;
        EXPECT_EQ(context.ApplyAppearanceFeatures(1, 0), 1);
        EXPECT_EQ(log.GetNames(), (std::vector<std::string>{"glMaterialfv"})) << log.ToString();
        EXPECT_EQ(log.Count("glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, 0.9f}), 1);
    }
    EXPECT_EQ(context.appliedCurrent, &second);
    EXPECT_EQ(FrontMaterial(GL_DIFFUSE, 4), (std::vector<float>{0.9f, 0.2f, 0.3f, 1.0f}));

    // Other features than last time: everything is applied in full again.
    KxTestGLCallLog log;
    // The appearance is the same as before, yet a change of features from 1 to 0 moves the colour
    // from glMaterialfv to glColor4f, so a comparison with the last material would not be enough.
    context.ApplyAppearanceFeatures(0, 0);
    EXPECT_EQ(log.Count("glShadeModel"), 1) << log.ToString();
    EXPECT_EQ(log.Count("glPolygonMode"), 1);
    EXPECT_EQ(log.Count("glColor4f"), 1);
}

TEST_F(KxOglContextTest, EndAppearancesEndsTheBlendOfATransparentMaterial) {
    KxOglContext context;
    context.Reset(1);
    KxOglMaterial* glass = NewMaterial(1, 1, 1, 0.5f);
    Appearance glassy;
    glassy.WithMaterial(glass);
    context.requestedCurrent = &glassy;
    // The transparent material turns blending on and depth writes off. EndAppearances has to undo
    // both, or whatever is drawn next would blend and leave no depth.
    context.ApplyAppearanceFeatures(1, 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    context.EndAppearances();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(context.appearanceDirty, 1);
    // Dirty already: the next end issues nothing.
    KxTestGLCallLog log;
    context.EndAppearances();
    EXPECT_TRUE(log.GetCalls().empty());
}

// Every pixel of the colour buffer, RGBA.
std::vector<unsigned char> ReadPixels(int width, int height) {
    // Four bytes a pixel keep every row a multiple of four bytes long, so the default pack
    // alignment of OpenGL adds no padding. Rows run from the bottom up. The cast comes first so
    // that the product is computed in size_t.
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_F(KxOglContextTest, HoldsAtMostSixClipPlanes) {
    KxOglContext context;
    context.Reset(1);
    const GLint maxPlanes = Integer(GL_MAX_CLIP_PLANES);
    // The numbers below rest on this: the driver offers eight planes and the context holds six, so
    // planes 6 and 7 show whether the limit of the context is kept.
    ASSERT_EQ(maxPlanes, 8);
    const double keepRight[4] = {1, 0, 0, 0};  // x >= 0 survives
    const double keepAll[4] = {0, 0, 0, 1};
    context.SetClipPlane(0, keepRight);
    for (int32_t i = 1; i < 8; ++i) context.SetClipPlane(i, keepAll);
    const double beyond[4] = {-1, 0, 0, -1};  // would clip everything
    context.SetClipPlane(6, beyond);
    context.SetClipPlane(-1, beyond);
    // The loop above also passed 6 and 7, and beyond went to 6 and -1. None of these may have
    // written into the planes the context holds.
    for (int32_t i = 1; i < 6; ++i) EXPECT_EQ(context.clipPlanes[i][3], 1.0) << i;

    context.clipPlaneCount = 8;
    // The count of 8 is cut to 6: planes 0 to 5 are loaded and enabled, 6 and 7 disabled.
    EXPECT_EQ(context.ApplyClipPlanes(), 6);
    for (GLint i = 0; i < maxPlanes; ++i)
        EXPECT_EQ(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)) == GL_TRUE, i < 6) << i;
    double loaded[4] = {};
    glGetClipPlane(GL_CLIP_PLANE0, loaded);
    // OpenGL transforms a plane by the inverse of the modelview matrix at the time of loading.
    // That matrix is still the identity here, so the equation comes back unchanged.
    EXPECT_EQ(std::vector<double>(loaded, loaded + 4), std::vector<double>(keepRight, keepRight + 4));
    EXPECT_EQ(context.clipPlanesEnabled, 1);

    // Drawn on llvmpipe: a white quad over the whole viewport keeps only its right half.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Goes through the context so that the shadow stays in step; unlit, the quad takes the white
    // of glColor4f as it is.
    context.SetLighting(false);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    const std::vector<unsigned char> pixels = ReadPixels(32, 32);
    // Row 16, column 4, first byte, which is red: (16 * 32 + 4) * 4 = 2064. The centre of column 4
    // lies at x = 4.5 / 16 - 1, about -0.72, on the clipped side; that of column 28 at about 0.78.
    EXPECT_EQ(pixels[(16 * 32 + 4) * 4], 0);     // left of x = 0
    EXPECT_EQ(pixels[(16 * 32 + 28) * 4], 255);  // right of it

    {
        KxTestGLCallLog log;
        // One glDisable for each of the six planes. The second call finds the value unchanged and
        // the count stays at 6; ReapplyClipPlaneEnables does not compare and brings it to 12.
        context.EnableClipPlanes(false);
        EXPECT_EQ(log.Count("glDisable"), 6);
        context.EnableClipPlanes(false);
        EXPECT_EQ(log.Count("glDisable"), 6);
        context.ReapplyClipPlaneEnables(false);
        EXPECT_EQ(log.Count("glDisable"), 12);
    }
    context.EnableClipPlanes(true);
    for (GLint i = 0; i < maxPlanes; ++i)
        EXPECT_EQ(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)) == GL_TRUE, i < 6) << i;

    // A negative count is taken as 0: nothing is loaded and all eight planes of the driver are
    // disabled.
    context.clipPlaneCount = -2;
    EXPECT_EQ(context.ApplyClipPlanes(), 0);
    for (GLint i = 0; i < maxPlanes; ++i) EXPECT_FALSE(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i))) << i;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(KxOglContextTest, ScratchIsReusedBelowItsCount) {
    KxOglContext context;
    KxOglScratchElement* first = context.GetScratch(10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(context.scratchCount, 500);
    // Touches the last element so that an array shorter than scratchCount says can be caught by a
    // memory checker.
    first[499].values[3] = 1.0f;
    EXPECT_EQ(context.GetScratch(499), first);
    // Reuse needs n strictly below the count: 499 gets the old array, 500 a new one, although that
    // again has 500 elements. A pointer from an earlier call must not be used once a later call
    // has allocated.
    KxOglScratchElement* second = context.GetScratch(500);
    EXPECT_EQ(context.scratchCount, 500);
    second[499].values[3] = 2.0f;
    KxOglScratchElement* third = context.GetScratch(1200);
    EXPECT_EQ(context.scratchCount, 1200);
    third[1199].values[0] = 3.0f;
    EXPECT_EQ(context.GetScratch(0), third);
}

TEST(KxOglContext, SelectsTheColourMaterialMode) {
    struct Case {
        int32_t kind;
        int32_t mode;
        int32_t selected;
    };
    // Kind 1 passes the mode on, even 0. The 7 in the other rows only shows that the mode is
    // ignored there: kind 2 still gives 1, and kinds 0 and 3 give 0.
    const Case cases[] = {
        {1, GL_AMBIENT_AND_DIFFUSE, GL_AMBIENT_AND_DIFFUSE}, {1, 0, 0}, {2, 7, 1}, {0, 7, 0}, {3, 7, 0}};
    for (const Case& c : cases) EXPECT_EQ(KxOglContext::SelectColourMaterialMode(c.kind, c.mode), c.selected);
}

TEST_F(KxOglContextTest, LocksArraysOnlyWhenThereIsSomethingToLock) {
    SetFeature("enable_lock_arrays", true);
    KxOglContext context;
    context.Reset(1);
    ASSERT_NE(context.glLockArraysEXT, nullptr);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    context.LockArrays(0, 0);
    EXPECT_FALSE(context.AreArraysLocked());
    // No lock is in force, so this must not reach glUnlockArraysEXT, which raises
    // GL_INVALID_OPERATION without a matching lock. The check of glGetError would show it, as it
    // would for the second of the two unlocks below.
    context.UnlockArrays();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    context.LockArrays(0, 3);
    EXPECT_TRUE(context.AreArraysLocked());
    const GLuint indices[3] = {0, 1, 2};
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
    context.UnlockArrays();
    context.UnlockArrays();
    EXPECT_FALSE(context.AreArraysLocked());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDisableClientState(GL_VERTEX_ARRAY);
}

TEST_F(KxOglContextTest, QueriesBuffersAndTextureUnitsReachTheDriver) {
    KxOglContext context;
    context.Reset(1);
    ASSERT_GT(context.GetQueryCounterBits(), 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const uint32_t query = context.GenQuery();
    ASSERT_NE(query, 0u);
    context.BeginQuery(query);
    glBegin(GL_QUADS);  // the left half of the 32 x 32 viewport
    glVertex3f(-1, -1, 0);
    glVertex3f(0, -1, 0);
    glVertex3f(0, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    context.EndQuery();
    // Waits for the drawing to complete, so that the result is there when availability is asked
    // for without waiting.
    glFinish();
    EXPECT_TRUE(context.IsQueryResultAvailable(query));
    // x from -1 to 0 covers 16 of the 32 columns over all 32 rows, with one sample a pixel: 512.
    EXPECT_EQ(context.GetQueryResult(query), 16u * 32u);
    context.DeleteQuery(query);

    // Positions from a buffer object: the same left half, counted by a second query.
    const uint32_t buffer = context.GenBuffer();
    ASSERT_NE(buffer, 0u);
    const float quad[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    context.BindBuffer(GL_ARRAY_BUFFER_ARB, buffer);
    context.BufferData(GL_ARRAY_BUFFER_ARB, sizeof quad, quad, GL_STATIC_DRAW_ARB);
    EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING_ARB), GLint(buffer));
    // The second quad has the depth of the first, so under a GL_LESS test the depths left behind
    // would reject every sample.
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    // With an array buffer bound the pointer is a byte offset into it, so null means its start and
    // not an absent array.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    const uint32_t second = context.GenQuery();
    context.BeginQuery(second);
    glDrawArrays(GL_QUADS, 0, 4);
    context.EndQuery();
    glDisableClientState(GL_VERTEX_ARRAY);
    // Unbound before it is deleted, so that later client arrays are again read as memory addresses
    // and not as offsets.
    context.BindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    context.DeleteBuffer(buffer);
    EXPECT_EQ(context.GetQueryResult(second), 16u * 32u);
    context.DeleteQuery(second);

    // The wrapper takes the number of the unit, not the OpenGL name: 1 selects GL_TEXTURE1. Unit 0
    // is selected again because texture coordinate calls act on the selected unit.
    context.ClientActiveTexture(1);
    EXPECT_EQ(Integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE1);
    context.ClientActiveTexture(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// One multi-draw call draws what one call a strip draws, over vertex ranges or indices.
TEST_F(KxOglContextTest, DrawStripsDrawsWhatOneCallAStripDraws) {
    KxOglContext context;
    context.Reset(1);
    graphics_test::StartLitFrame(32);
    // A quad over the left half and a triangle on the right.
    const float points[7 * 3] = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, 1, 0, 0.2f, -1, 0, 1, -1, 0, 1, 0.5f, 0};
    const uint16_t lengths[2] = {4, 3};
    // The first four indices cover the quad, the last three the triangle, each in another order
    // than the vertices are stored.
    const uint16_t indices[7] = {3, 1, 2, 0, 6, 5, 4};
    // Clears after reading, so each image starts from an empty buffer and holds just the drawing
    // since the last one.
    const auto image = [] {
        std::vector<uint8_t> pixels(32 * 32 * 4);
        glFinish();
        glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return pixels;
    };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, points);
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "vertex ranges");
        if (indexed) {
            glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, indices);
            // The second strip starts right after the four indices of the first. DrawStrips has to
            // work this out from the lengths; for vertex ranges 4 and 3 give firsts 0 and 4.
            glDrawElements(GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_SHORT, indices + 4);
        } else {
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glDrawArrays(GL_TRIANGLE_STRIP, 4, 3);
        }
        const std::vector<uint8_t> expected = image();
        int lit = 0;
        for (size_t i = 0; i < expected.size(); i += 4)
            lit += expected[i] > 100;  // the default colour on the dark background
        // The quad alone covers 16 * 32 = 512 pixels, so more than that means the triangle was
        // drawn as well. Without this check two empty images would count as equal.
        EXPECT_GT(lit, 32 * 16);
        // Started after the reference draws, so the check for no glDrawArrays and glDrawElements
        // speaks of DrawStrips alone. The logged arguments list the strip count 2, then the firsts
        // 0 and 4 for vertex ranges, and the lengths 4 and 3.
        KxTestGLCallLog log;
        EXPECT_TRUE(context.DrawStrips(GL_TRIANGLE_STRIP, lengths, 2, indexed ? indices : nullptr));
        EXPECT_EQ(image(), expected);
        if (indexed) {
            EXPECT_EQ(log.Count("glMultiDrawElementsEXT", {GL_TRIANGLE_STRIP, 2, GL_UNSIGNED_SHORT, 4, 3}), 1)
                << log.ToString();
        } else {
            EXPECT_EQ(log.Count("glMultiDrawArraysEXT", {GL_TRIANGLE_STRIP, 2, 0, 4, 4, 3}), 1)
                << log.ToString();
        }
        EXPECT_EQ(log.Count("glDrawArrays") + log.Count("glDrawElements"), 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Runs without EngineScope so that the counts start from nothing. Two Inits of the context still
// leave the options component at 1: only the first brings it up, and only the matching last Term
// takes it down and removes the option group.
TEST(KxOglContext, ComponentBringsUpTheFeatureOptions) {
    KxOglContext::Init();
    KxOglContext::Init();
    EXPECT_EQ(KxOglOpenGLOptions::IsInitialised(), 1);
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    KxOglContext::Term();
    EXPECT_EQ(KxOglOpenGLOptions::IsInitialised(), 1);
    KxOglContext::Term();
    EXPECT_EQ(KxOglOpenGLOptions::IsInitialised(), 0);
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
}

}  // namespace

}  // namespace context_test
