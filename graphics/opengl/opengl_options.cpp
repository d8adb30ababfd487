// The OpenGL feature options, defined in both global option trees while the component runs.
#include "graphics/opengl/opengl_options.h"

#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

namespace {

KxUComponent g_component;

constexpr const char* kUseShortNormals = "interface.display.opengl.features.use_short_normals";
constexpr const char* kUseByteColors = "interface.display.opengl.features.use_byte_colors";

}  // namespace

void KxOglOpenGLOptions::Init() {
    if (!KxUComponent::Init(&g_component, "KxOglOpenGLOptions")) return;
    KxUOption::Init();
    KxUExOptionSet* features = new KxUExOptionSet();
    features->DefineBool("use_short_normals", true, 0, 1, nullptr, nullptr);
    features->DefineBool("use_byte_colors", true, 0, 1, nullptr, nullptr);
    KxUOptionGlobalLock lock;
    KxUOptionSet::DefineGlobalSet(kKxOglOpenGLFeatures, features, 2, 1, nullptr);
}

void KxOglOpenGLOptions::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    KxUOptionSet::RemoveGlobalOption(kKxOglOpenGLFeatures);
    KxUOption::Term();
}

int32_t KxOglOpenGLOptions::IsInitialised() {
    return g_component.initCount;
}

bool KxOglOpenGLOptions::GetUseShortNormals() {
    return KxUOptionSet::GetGlobalBool(kUseShortNormals);
}

bool KxOglOpenGLOptions::GetUseByteColors() {
    return KxUOptionSet::GetGlobalBool(kUseByteColors);
}

void KxOglOpenGLOptions::SetUseShortNormals(bool on) {
    KxUOptionSet::SetGlobalBool(kUseShortNormals, on);
}

void KxOglOpenGLOptions::SetUseByteColors(bool on) {
    KxUOptionSet::SetGlobalBool(kUseByteColors, on);
}
