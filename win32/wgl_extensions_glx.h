/*
 * Gives the untyped pointers of an extension table their GLX signatures back, which keeps the X
 * types out of the table's own header. The entry point accessors only cast what the table holds: a
 * slot that was not loaded comes out as a null function pointer, so callers ask the table's Has
 * queries before calling through one.
 */
#pragma once
// The extension table's entry points with their GLX types, for the GLX sources only.
#include <GL/glx.h>

#include "win32/wgl_extensions.h"

namespace kx_glx {

inline Display* DisplayOf(const KxOwWGLExtensions& table) {
    return static_cast<Display*>(table.display);
}
using QueryExtensionsStringProc = const char* (*)(Display*, int);
// No Has query covers this slot. It can be set while both sets are null, as on GLX 1.2, so Load
// tests the stored pointer itself.
inline QueryExtensionsStringProc QueryExtensionsString(const KxOwWGLExtensions& table) {
    return reinterpret_cast<QueryExtensionsStringProc>(table.glXQueryExtensionsString);
}
inline PFNGLXCREATEPBUFFERPROC CreatePbuffer(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXCREATEPBUFFERPROC>(table.glXCreatePbuffer);
}
inline PFNGLXDESTROYPBUFFERPROC DestroyPbuffer(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXDESTROYPBUFFERPROC>(table.glXDestroyPbuffer);
}
inline PFNGLXQUERYDRAWABLEPROC QueryDrawable(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXQUERYDRAWABLEPROC>(table.glXQueryDrawable);
}
inline PFNGLXCREATENEWCONTEXTPROC CreateNewContext(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXCREATENEWCONTEXTPROC>(table.glXCreateNewContext);
}
// LoadSet fills or clears this slot together with the other pbuffer calls, so HasPbuffers answers
// for it too.
inline PFNGLXMAKECONTEXTCURRENTPROC MakeContextCurrent(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXMAKECONTEXTCURRENTPROC>(table.glXMakeContextCurrent);
}
inline PFNGLXCHOOSEFBCONFIGPROC ChooseFBConfig(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXCHOOSEFBCONFIGPROC>(table.glXChooseFBConfig);
}
inline PFNGLXGETFBCONFIGATTRIBPROC GetFBConfigAttrib(const KxOwWGLExtensions& table) {
    return reinterpret_cast<PFNGLXGETFBCONFIGATTRIBPROC>(table.glXGetFBConfigAttrib);
}
using CopyTexSubImage2DProc = void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);
// A GL call, not a GLX one: it takes no display and acts on whichever context is current.
inline CopyTexSubImage2DProc CopyTexSubImage2D(const KxOwWGLExtensions& table) {
    return reinterpret_cast<CopyTexSubImage2DProc>(table.glCopyTexSubImage2D);
}

}  // namespace kx_glx
