// Loading the extension table on GLX: the extension text is only logged, since GLX 1.3 itself
// carries the pbuffer and configuration calls that WGL offers as extensions.
#include <GL/gl.h>
#include <GL/glx.h>

#include "runtime/error.h"
#include "win32/wgl_extensions_glx.h"
#include "win32/x_error_trap.h"

// Supplies the default lookup, the switching of the current context and the loading of the table.
// Load fetches the extension query first and logs its text, then lets the GLX version decide
// whether the two sets are loaded. The texture copy comes last because it depends on the outcome
// of the pbuffer set.
KxOglProc KxOwDefaultGLXLookup(const char* name) {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

void KxOwWGLExtensions::MakeCurrent(bool on) {
    if (!display) return;
    KxOwXErrorTrap trap;
    Display* x = static_cast<Display*>(display);
    if (on)
        glXMakeCurrent(x, GLXDrawable(drawable), static_cast<GLXContext>(context));
    else
        glXMakeCurrent(x, None, nullptr);
}

void KxOwWGLExtensions::Load() {
    if (!display) return;
    Display* x = static_cast<Display*>(display);
    glXQueryExtensionsString = GetLookup()("glXQueryExtensionsString");
    // Without the query function the table stays empty, even if the lookup could find the other
    // names.
    if (!glXQueryExtensionsString) return;
    int major = 0, minor = 0;
    const char* text = nullptr;
    {
        KxOwXErrorTrap trap;
        text = kx_glx::QueryExtensionsString(*this)(x, DefaultScreen(x));
        // A failed version query counts as 0.0, which the check below turns away.
        if (!glXQueryVersion(x, &major, &minor)) major = minor = 0;
    }
    if (text) KxUDebugPrintf("WGL Extensions: %s\n", text);
    // Version 1.2 stops here with both sets null, while 1.3 and 2.0 go on.
    if (major < 1 || (major == 1 && minor < 3)) return;

    static const char* const pbufferNames[] = {"glXCreatePbuffer", "glXDestroyPbuffer", "glXQueryDrawable",
                                               "glXCreateNewContext", "glXMakeContextCurrent"};
    // LoadSet pairs names and slots by index, so both arrays and the count of 5 must change
    // together. The slots are addresses inside this table, so this array cannot be static as the
    // names are.
    KxOglProc* const pbufferSlots[] = {&glXCreatePbuffer, &glXDestroyPbuffer, &glXQueryDrawable,
                                       &glXCreateNewContext, &glXMakeContextCurrent};
    LoadSet(pbufferNames, pbufferSlots, 5, "WGL_ARB_pbuffer advertised but not all entry points found");
    static const char* const formatNames[] = {"glXChooseFBConfig", "glXGetFBConfigAttrib",
                                              "glXGetVisualFromFBConfig"};
    KxOglProc* const formatSlots[] = {&glXChooseFBConfig, &glXGetFBConfigAttrib, &glXGetVisualFromFBConfig};
    LoadSet(formatNames, formatSlots, 3, "WGL_ARB_pixel_format advertised but not all entry points found");
    // A core function of the linked GL, reaching the current context through Mesa's dispatch.
    if (HasPbuffers()) glCopyTexSubImage2D = reinterpret_cast<KxOglProc>(&::glCopyTexSubImage2D);
}
