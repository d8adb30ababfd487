// The driver information's Load: the GL strings in the test window's context, then the machine's
// adapter and driver library, then the log lines that the driver reports are searched for.
#include "win32/opengl_info.h"

#include <GL/gl.h>

#include <cstring>

#include "graphics/opengl/context.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "win32/driver_test.h"
#include "win32/pixel_format.h"
#include "win32/wgl_extensions.h"

namespace {

KxUComponent g_info_component;
const char* g_system_root = nullptr;

// glGetString returns null when no context is current or the name is not accepted; an empty text
// is stored then.
void StoreString(GLenum name, KxUString8* out) {
    const GLubyte* text = glGetString(name);
    out->Assign(text ? reinterpret_cast<const char*>(text) : "");
}

const char* Text(const KxUString8& text) {
    return text.GetData() ? text.GetData() : "";
}

const char16_t* Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

}  // namespace

void KxOwOpenGLInfo::Init() {
    if (!KxUComponent::Init(&g_info_component, "KxOwOpenGLInfo")) return;
    KxOglContext::Init();
}

void KxOwOpenGLInfo::Term() {
    if (!KxUComponent::Term(&g_info_component)) return;
    KxOglContext::Term();
}

int32_t KxOwOpenGLInfo::IsInitialised() {
    return g_info_component.initCount;
}

void KxOwOpenGLInfo::SetSystemRoot(const char* root) {
    // Only the pointer is kept, so the string must stay alive until the last Load that uses it.
    g_system_root = root;
}

bool KxOwOpenGLInfo::Load(Surface* surface, int32_t format, const KxOwPixelFormatDescriptor& descriptor,
                          const KxOwWGLExtensions* table) {
    KxUDebugPrintf("KxOwOpenGLInfo::Load\n");
    pixelFormat = format;
    colourBits = depthBits = accelerated = stereo = nonPowerOfTwo = offScreenCapable = 0;
    textureUnits = 1;

    KxOwDriverTestBegin("OpenGL");
    if (surface && surface->MakeCurrent()) {
        colourBits = descriptor.colorBits;
        depthBits = descriptor.depthBits;
        // Bit 0x40 alone marks a format as unaccelerated. Neither bit gives 0 and both give
        // 0x1040; each differs from 0x40, so accelerated becomes 1.
        const uint32_t generic = descriptor.flags & (kKxOwPfdGenericAccelerated | kKxOwPfdGenericFormat);
        accelerated = generic != kKxOwPfdGenericFormat;
        stereo = (descriptor.flags & kKxOwPfdStereo) != 0;
        StoreString(GL_VENDOR, &vendor);
        StoreString(GL_RENDERER, &renderer);
        StoreString(GL_VERSION, &version);
        StoreString(GL_EXTENSIONS, &extensions);
        nonPowerOfTwo = std::strstr(Text(extensions), "GL_ARB_texture_non_power_of_two") != nullptr;
        // The probe runs while the surface is still current and is released before ReleaseCurrent,
        // because GL calls need a current context.
        KxOglContext probe;
        probe.Reset(0);
        textureUnits = probe.GetTextureUnits();
        probe.Release();
        surface->ReleaseCurrent();
    }
    // Stands outside the branch so that the begin above is matched even when the surface is null
    // or cannot be made current.
    KxOwDriverTestEnd("OpenGL");

    // A surface that was not made current leaves accelerated at 0, which makes this 1. An
    // accelerated format needs the texture extension and a non-null table that reports all three
    // features.
    offScreenCapable = !accelerated || (nonPowerOfTwo && table && table->HasPbuffers() &&
                                        table->HasPixelFormats() && table->HasRenderTexture());

    KxOwReadDisplayAdapter(g_system_root ? g_system_root : "/sys", &adapter);
    KxOwFindDriverFile(&driverFile);
    KxUString8 file;
    KxUString8::FromWideUtf8(Text(driverFile), &file, true);
    // The reader clears driverVersion first and returns false for a null or unresolvable path, so
    // a missing library leaves the version empty.
    KxOwReadDriverVersion(file.GetData(), &driverVersion);
    description.Assign(adapter.GetLength() > 0 ? Text(adapter) : u"");

    KxUDebugPrintf("KxOmViewer, Pixel Format %d, Color %d bits, Depth %d bits\n", pixelFormat, colourBits,
                   depthBits);
    KxUDebugPrintf("KxOmViewer, OpenGL Vendor(%s), Renderer(%s), version(%s)\n", Text(vendor), Text(renderer),
                   Text(version));
    if (adapter.GetLength() > 0) KxUDebugPrintfW(u"KxOmViewer, Graphics Driver: %ls\n", Text(adapter));
    // A library whose name carries no number is still logged, with "Unknown" as its version.
    if (driverFile.GetLength() > 0)
        KxUDebugPrintfW(u"KxOmViewer, OpenGL Driver Version: %ls (%ls)\n",
                        driverVersion.GetLength() > 0 ? Text(driverVersion) : u"Unknown", Text(driverFile));
    KxUDebugPrintf("KxOmViewer, OpenGL Extentions: %s\n", Text(extensions));
    return true;
}
