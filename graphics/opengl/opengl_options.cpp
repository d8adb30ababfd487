// The OpenGL feature options, defined in both global option trees while the component runs.
#include "graphics/opengl/opengl_options.h"

#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

namespace {

// Init and Term go on only when the component calls on this record return true, which keeps the
// options from being defined or removed at other times.
KxUComponent g_opengl_options_component;

// The last part of each path must match the name defined in Init. Nothing else ties the two, so a
// rename has to be made in both places.
constexpr const char* kForceClear = "interface.display.opengl.features.force_clear";
constexpr const char* kNearClipOffset = "interface.display.opengl.features.near_clip_offset";
constexpr const char* kFeatureBits = "interface.display.opengl.features.feature_bits";
constexpr const char* kDisableExtensions = "interface.display.opengl.features.disable_extensions";
constexpr const char* kDisableLockArrays = "interface.display.opengl.features.disable_lock_arrays";
constexpr const char* kEnableLockArrays = "interface.display.opengl.features.enable_lock_arrays";
constexpr const char* kDisableMultiTexture = "interface.display.opengl.features.disable_multi_texture";
constexpr const char* kDisableOcclusionQueries =
    "interface.display.opengl.features.disable_occlusion_queries";
constexpr const char* kDisableVertexBufferObjects =
    "interface.display.opengl.features.disable_vertex_buffer_objects";
constexpr const char* kUseByteColors = "interface.display.opengl.features.use_byte_colors";
constexpr const char* kUseShortNormals = "interface.display.opengl.features.use_short_normals";

}  // namespace

void KxOglOpenGLOptions::Init() {
    if (!KxUComponent::Init(&g_opengl_options_component, "KxOglOpenGLOptions")) return;
    KxUOption::Init();
    // The set is filled completely before it is made global, so no reader can find it half
    // defined.
    KxUExOptionSet* features = new KxUExOptionSet();
    features->DefineBool("force_clear", false, 0, 1, nullptr, nullptr);
    // Both integer options default to -1, which the getters hand on unchanged.
    features->DefineInt32("near_clip_offset", -1, 0, 1, nullptr, nullptr);
    features->DefineInt32("feature_bits", -1, 0, 1, nullptr, nullptr);
    features->DefineBool("disable_extensions", false, 0, 1, nullptr, nullptr);
    features->DefineBool("disable_lock_arrays", false, 0, 1, nullptr, nullptr);
    features->DefineBool("enable_lock_arrays", false, 0, 1, nullptr, nullptr);
    features->DefineBool("disable_multi_texture", false, 0, 1, nullptr, nullptr);
    features->DefineBool("disable_occlusion_queries", false, 0, 1, nullptr, nullptr);
    features->DefineBool("disable_vertex_buffer_objects", false, 0, 1, nullptr, nullptr);
    // Byte colours and short normals are the two switches that start on; the other booleans start
    // off.
    features->DefineBool("use_byte_colors", true, 0, 1, nullptr, nullptr);
    features->DefineBool("use_short_normals", true, 0, 1, nullptr, nullptr);
    // Taken only once the set is ready, and held until the function returns.
    KxUOptionGlobalLock lock;
    KxUOptionSet::DefineGlobalSet(kKxOglOpenGLFeatures, features, 2, 1, nullptr);
}

void KxOglOpenGLOptions::Term() {
    if (!KxUComponent::Term(&g_opengl_options_component)) return;
    // Undoes Init in reverse: the global set is removed while the option system is still up, and
    // only then is that ended.
    KxUOptionSet::RemoveGlobalOption(kKxOglOpenGLFeatures);
    KxUOption::Term();
}

int32_t KxOglOpenGLOptions::IsInitialised() {
    // This is the raw count, not a plain 0 or 1, so compare it with zero.
    return g_opengl_options_component.initCount;
}

// As in the other getters, the option is looked up by its path on each call and no copy is kept
// here, so a changed option shows at the next read.
bool KxOglOpenGLOptions::GetForceClear() {
    return KxUOptionSet::GetGlobalBool(kForceClear);
}

int32_t KxOglOpenGLOptions::GetNearClipOffset() {
    return KxUOptionSet::GetGlobalInt32(kNearClipOffset);
}

int32_t KxOglOpenGLOptions::GetFeatureBits() {
    return KxUOptionSet::GetGlobalInt32(kFeatureBits);
}

bool KxOglOpenGLOptions::GetDisableExtensions() {
    return KxUOptionSet::GetGlobalBool(kDisableExtensions);
}

bool KxOglOpenGLOptions::GetDisableLockArrays() {
    return KxUOptionSet::GetGlobalBool(kDisableLockArrays);
}

// This is separate from disable_lock_arrays. Nothing here makes one cancel the other, so a caller
// has to read both and settle the case where both are on.
bool KxOglOpenGLOptions::GetEnableLockArrays() {
    return KxUOptionSet::GetGlobalBool(kEnableLockArrays);
}

bool KxOglOpenGLOptions::GetDisableMultiTexture() {
    return KxUOptionSet::GetGlobalBool(kDisableMultiTexture);
}

bool KxOglOpenGLOptions::GetDisableOcclusionQueries() {
    return KxUOptionSet::GetGlobalBool(kDisableOcclusionQueries);
}

bool KxOglOpenGLOptions::GetDisableVertexBufferObjects() {
    return KxUOptionSet::GetGlobalBool(kDisableVertexBufferObjects);
}

bool KxOglOpenGLOptions::GetUseByteColors() {
    return KxUOptionSet::GetGlobalBool(kUseByteColors);
}

bool KxOglOpenGLOptions::GetUseShortNormals() {
    return KxUOptionSet::GetGlobalBool(kUseShortNormals);
}

// The setters write to the same path that the matching getter reads, so the two cannot drift
// apart.
void KxOglOpenGLOptions::SetForceClear(bool on) {
    KxUOptionSet::SetGlobalBool(kForceClear, on);
}

void KxOglOpenGLOptions::SetUseShortNormals(bool on) {
    KxUOptionSet::SetGlobalBool(kUseShortNormals, on);
}

void KxOglOpenGLOptions::SetUseByteColors(bool on) {
    KxUOptionSet::SetGlobalBool(kUseByteColors, on);
}

double KxOglOpenGLOptions::ReadNearClipOffsetOption() {
    return DecodeNearClipOffset(GetNearClipOffset());
}

// The repeated product, not a power of ten: 3 gives 0.0010000000000000002, not 0.001.
double KxOglOpenGLOptions::DecodeNearClipOffset(int32_t n) {
    // Zero and negative values come back as they are, so the default of -1 gives -1.0. A result
    // above zero therefore means that an offset was chosen.
    if (n <= 0) return n;
    // The cap keeps the result above zero and the loop short: a huge n would otherwise run for a
    // very long time and underflow to 0.
    if (n >= 20) return 1e-20;
    double offset = 1.0;
    // One factor of 0.1 per step: 1 gives 0.1 and 2 gives 0.010000000000000002. Replacing the loop
    // with pow or a table could change the last digits.
    for (int32_t i = 0; i < n; ++i) offset *= 0.1;
    return offset;
}
