/*
 * Checks the global OpenGL feature set from two sides: through the KxOglOpenGLOptions accessors
 * and through KxUOptionSet lookups by full path. A value written by path is read back through an
 * accessor, so a wrong key name in either place shows up as a mismatch. The set is shared by the
 * whole process, so each test pairs its Init calls with as many Term calls; the first test relies
 * on this, as it expects the set to be undefined when it starts.
 */
#include "graphics/opengl/opengl_options.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/data.h"
#include "runtime/option_set.h"

namespace opengl_options_test {

namespace {

// Two Init calls are matched by two Term calls: the set survives the first Term and is gone after
// the second.
TEST(KxOglOpenGLOptions, DefinesTheFeatureSetWhileRunning) {
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    KxOglOpenGLOptions::Init();
    KxOglOpenGLOptions::Init();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    EXPECT_TRUE(KxOglOpenGLOptions::GetUseShortNormals());
    EXPECT_TRUE(KxOglOpenGLOptions::GetUseByteColors());
    int32_t index = -1;
    // The path names one option, but the pointer returned is the set that holds it; the option's
    // place in that set comes back through index.
    KxUOptionSet* features =
        KxUOptionSet::ResolveGlobal("interface.display.opengl.features.use_byte_colors", &index);
    ASSERT_NE(features, nullptr);
    EXPECT_EQ(features->GetOptionFlags(index), 1u);
    // The next test expects KxUData::eBool for this same option, so the literal pins the number
    // behind that enumerator.
    EXPECT_EQ(features->GetValueKind(index), 3);
    KxOglOpenGLOptions::SetUseByteColors(false);
    EXPECT_FALSE(KxOglOpenGLOptions::GetUseByteColors());
    EXPECT_TRUE(KxOglOpenGLOptions::GetUseShortNormals());
    KxOglOpenGLOptions::Term();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    KxOglOpenGLOptions::Term();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("interface.display.opengl.features"));
    EXPECT_EQ(KxOglOpenGLOptions::IsInitialised(), 0);
}

TEST(KxOglOpenGLOptions, DefinesElevenKeysWithTheirDefaults) {
    KxOglOpenGLOptions::Init();
    struct Key {
        const char* name;
        int32_t kind;
        int32_t value;  // bools as 0/1
    };
    // The order matters: the loop below uses one index for this table and for the set, so a new
    // option needs its row at the position where the set defines it.
    const Key keys[] = {
        {"force_clear", KxUData::eBool, 0},
        {"near_clip_offset", KxUData::eInt32, -1},
        {"feature_bits", KxUData::eInt32, -1},
        {"disable_extensions", KxUData::eBool, 0},
        {"disable_lock_arrays", KxUData::eBool, 0},
        {"enable_lock_arrays", KxUData::eBool, 0},
        {"disable_multi_texture", KxUData::eBool, 0},
        {"disable_occlusion_queries", KxUData::eBool, 0},
        {"disable_vertex_buffer_objects", KxUData::eBool, 0},
        {"use_byte_colors", KxUData::eBool, 1},
        {"use_short_normals", KxUData::eBool, 1},
    };
    int32_t index = -1;
    KxUOptionSet* features =
        KxUOptionSet::ResolveGlobal("interface.display.opengl.features.force_clear", &index);
    ASSERT_NE(features, nullptr);
    // An assertion rather than an expectation, because the loop then asks the set for indices 0 to
    // 10.
    ASSERT_EQ(features->GetCount(), 11);
    for (int32_t i = 0; i < 11; ++i) {
        const Key& k = keys[i];
        SCOPED_TRACE(k.name);
        EXPECT_STREQ(features->GetOptionName(i), k.name);
        EXPECT_EQ(features->GetOptionFlags(i), 1u);
        EXPECT_EQ(features->GetValueKind(i), k.kind);
        const std::string path = std::string("interface.display.opengl.features.") + k.name;
        if (k.kind == KxUData::eBool)
            EXPECT_EQ(KxUOptionSet::GetGlobalBool(path.c_str()), k.value != 0);
        else
            EXPECT_EQ(KxUOptionSet::GetGlobalInt32(path.c_str()), k.value);
    }
    KxOglOpenGLOptions::Term();
}

// Each accessor reads its own key: set one at a time and see exactly that accessor change.
TEST(KxOglOpenGLOptions, AccessorsReadTheirOwnKeys) {
    KxOglOpenGLOptions::Init();
    struct Accessor {
        const char* key;
        bool (*get)();
        bool def;
    };
    // The two integer options have getters of another type, so they are checked separately after
    // the loop.
    const Accessor accessors[] = {
        {"force_clear", &KxOglOpenGLOptions::GetForceClear, false},
        {"disable_extensions", &KxOglOpenGLOptions::GetDisableExtensions, false},
        {"disable_lock_arrays", &KxOglOpenGLOptions::GetDisableLockArrays, false},
        {"enable_lock_arrays", &KxOglOpenGLOptions::GetEnableLockArrays, false},
        {"disable_multi_texture", &KxOglOpenGLOptions::GetDisableMultiTexture, false},
        {"disable_occlusion_queries", &KxOglOpenGLOptions::GetDisableOcclusionQueries, false},
        {"disable_vertex_buffer_objects", &KxOglOpenGLOptions::GetDisableVertexBufferObjects, false},
        {"use_byte_colors", &KxOglOpenGLOptions::GetUseByteColors, true},
        {"use_short_normals", &KxOglOpenGLOptions::GetUseShortNormals, true},
    };
    for (const Accessor& changed : accessors) {
        SCOPED_TRACE(changed.key);
        const std::string path = std::string("interface.display.opengl.features.") + changed.key;
        ASSERT_TRUE(KxUOptionSet::SetGlobalBool(path.c_str(), !changed.def));
        // Both references point into the same array, so comparing addresses tells whether this is
        // the option just flipped.
        for (const Accessor& a : accessors) EXPECT_EQ(a.get(), &a == &changed ? !a.def : a.def) << a.key;
        EXPECT_EQ(KxOglOpenGLOptions::GetFeatureBits(), -1);
        EXPECT_EQ(KxOglOpenGLOptions::GetNearClipOffset(), -1);
        // Puts the default back before the next round, which expects a single option to differ.
        ASSERT_TRUE(KxUOptionSet::SetGlobalBool(path.c_str(), changed.def));
    }
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("interface.display.opengl.features.feature_bits", 2));
    EXPECT_EQ(KxOglOpenGLOptions::GetFeatureBits(), 2);
    EXPECT_EQ(KxOglOpenGLOptions::GetNearClipOffset(), -1);
    KxOglOpenGLOptions::Term();
}

TEST(KxOglOpenGLOptions, DecodesTheNearClipOffset) {
    KxOglOpenGLOptions::Init();
    struct Case {
        int32_t stored;
        double decoded;
    };
    // The expected values carry the rounding of repeated multiplication: 3 gives 0.1 * 0.1 * 0.1,
    // which is 0.0010000000000000002. The 19 case is spelled out as a product for the same reason.
    const Case cases[] = {
        {3, 0.0010000000000000002},
        {1, 0.1},
        {19, 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 *
                 0.1 * 0.1 * 0.1},
        {20, 1e-20},
        {25, 1e-20},
        {INT32_MAX, 1e-20},
        {0, 0.0},
        {-1, -1.0},
        {-3, -3.0},
        {INT32_MIN, INT32_MIN},
    };
    EXPECT_EQ(KxOglOpenGLOptions::ReadNearClipOffsetOption(), -1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(
            KxUOptionSet::SetGlobalInt32("interface.display.opengl.features.near_clip_offset", c.stored));
        EXPECT_EQ(KxOglOpenGLOptions::ReadNearClipOffsetOption(), c.decoded);
        EXPECT_EQ(KxOglOpenGLOptions::DecodeNearClipOffset(c.stored), c.decoded);
    }
    // Guards against replacing the loop of multiplications by a power or a literal, which could
    // round differently.
    EXPECT_NE(KxOglOpenGLOptions::DecodeNearClipOffset(3), 0.001);
    KxOglOpenGLOptions::Term();
}

}  // namespace

}  // namespace opengl_options_test
