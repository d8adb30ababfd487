// GL functions defined in the test program itself: each one notes its call in every live call log
// and forwards to the next definition in the link order, which is libOSMesa's.
#include "testing/gl_call_log.h"

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <dlfcn.h>

#include <cstring>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// The list is a function-local static, so it exists by the time the first log registers, even if
// that log is itself a global object. It holds plain pointers and owns none of the logs.
std::vector<KxTestGLCallLog*>& LiveLogs() {
    static std::vector<KxTestGLCallLog*> logs;
    return logs;
}

// Builds one call from the leading scalars followed by valueCount doubles from values, then gives
// it to each live log, so nested logs each see it. With the default null and 0 nothing is added
// after the scalars.
void Record(const char* name, std::initializer_list<double> args, const double* values = nullptr,
            int valueCount = 0) {
    // Leaves before any allocation, so a wrapper called while no log is live does little more than
    // forward.
    if (LiveLogs().empty()) return;
    KxTestGLCall call{name, std::vector<double>(args)};
    call.args.insert(call.args.end(), values, values + valueCount);
    for (KxTestGLCallLog* log : LiveLogs()) log->Append(call);
}

// Widens values of another type to double for Record. The copy buffer has 16 slots and count is
// not checked here, so callers must pass at most 16; those with a variable length clamp it first.
// The values are read even when no log is live, so the pointer must be valid for count elements.
template <typename T>
void RecordValues(const char* name, std::initializer_list<double> args, const T* values, int count) {
    double copy[16];
    for (int i = 0; i < count; ++i) copy[i] = double(values[i]);
    Record(name, args, copy, count);
}

// RTLD_NEXT searches the objects loaded after the one making this call. A default lookup could
// find the wrapper itself, which would then call itself without end. A missing function aborts
// with its name on stderr rather than returning null.
void* NextOrEnd(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    if (!next) {
        std::fprintf(stderr, "gl_call_log: no GL library after the test program defines %s\n", name);
        std::abort();
    }
    return next;
}

// F must be the exact pointer type of the named function, because the cast from void* checks
// nothing.
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(NextOrEnd(name));
}

// Stores a pointer as a number so that it fits among the double arguments. Integers up to 2^53
// convert exactly, and a test has to convert its own pointer the same way to compare.
double Address(const void* p) {
    return double(reinterpret_cast<uintptr_t>(p));
}

// Tells how many floats glMaterialfv may read for pname: 1 for shininess, 3 for colour indexes, 4
// for the colours. Too large a count would read past the caller's array. With GL_COLOR_INDEXES the
// logged call has five arguments: face, pname and three values.
int MaterialValueCount(GLenum pname) {
    if (pname == GL_SHININESS) return 1;
    return pname == GL_COLOR_INDEXES ? 3 : 4;
}

// Does the same for glLightfv. The colours and the position have four components and the spot
// direction three; the default covers scalars such as the spot cutoff and the attenuation factors.
int LightValueCount(GLenum pname) {
    switch (pname) {
        case GL_AMBIENT:
        case GL_DIFFUSE:
        case GL_SPECULAR:
        case GL_POSITION:
            return 4;
        case GL_SPOT_DIRECTION:
            return 3;
        default:
            return 1;
    }
}

}  // namespace

// Declares a static local called next in the wrapper that uses it, typed from the function's own
// declaration and looked up by its spelled name. The lookup runs once, on the wrapper's first
// call, so a missing GL function aborts then and not at program start.
#define KX_NEXT(fn) static const auto next = Next<decltype(&fn)>(#fn)

// Registers the log by address, so it receives calls from here until its destructor runs and must
// stay at this address meanwhile.
KxTestGLCallLog::KxTestGLCallLog() {
    LiveLogs().push_back(this);
}

KxTestGLCallLog::~KxTestGLCallLog() {
    std::vector<KxTestGLCallLog*>& logs = LiveLogs();
    // Searches for this log instead of popping the last one, so overlapping logs may end in any
    // order.
    logs.erase(std::find(logs.begin(), logs.end(), this));
}

// Gives the names in call order with repeats kept, which lets a test compare a whole sequence.
std::vector<std::string> KxTestGLCallLog::GetNames() const {
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const KxTestGLCall& call : m_calls) names.push_back(call.name);
    return names;
}

int KxTestGLCallLog::Count(const char* name) const {
    return int(std::count_if(m_calls.begin(), m_calls.end(),
                             [name](const KxTestGLCall& call) { return call.name == name; }));
}

// Counts the calls whose first arguments equal leading; further arguments are ignored. For
// example, {1, 2} matches a call logged with 1, 2, 7 but not one logged with 1 alone. Comparison
// is exact, and a float argument was widened from float: 0.1f does not equal the double 0.1, so
// pass 0.1f.
int KxTestGLCallLog::Count(const char* name, std::initializer_list<double> leading) const {
    return int(std::count_if(m_calls.begin(), m_calls.end(), [&](const KxTestGLCall& call) {
        // The size test must come first, since std::equal would otherwise read past the end of a
        // shorter argument list.
        return call.name == name && call.args.size() >= leading.size() &&
               std::equal(leading.begin(), leading.end(), call.args.begin());
    }));
}

// Writes one line per call, such as "glVertex2f(1, 2)" or "glEnd()". The stream's default six
// significant digits apply, so 1048576 prints as 1.04858e+06 and two different addresses can look
// alike; compare the stored arguments when exact values matter.
std::string KxTestGLCallLog::ToString() const {
    std::ostringstream text;
    for (const KxTestGLCall& call : m_calls) {
        text << call.name << '(';
        for (size_t i = 0; i < call.args.size(); ++i) text << (i ? ", " : "") << call.args[i];
        text << ")\n";
    }
    return text.str();
}

extern "C" {

void glEnable(GLenum cap) {
    KX_NEXT(glEnable);
    // Integer arguments need the explicit cast, because converting a non-constant integer to
    // double inside braces is a narrowing error. The call is noted before it is forwarded, so it
    // is logged even if GL then rejects it.
    Record("glEnable", {double(cap)});
    next(cap);
}

void glDisable(GLenum cap) {
    KX_NEXT(glDisable);
    Record("glDisable", {double(cap)});
    next(cap);
}

void glCullFace(GLenum mode) {
    KX_NEXT(glCullFace);
    Record("glCullFace", {double(mode)});
    next(mode);
}

void glFrontFace(GLenum mode) {
    KX_NEXT(glFrontFace);
    Record("glFrontFace", {double(mode)});
    next(mode);
}

void glDepthMask(GLboolean flag) {
    KX_NEXT(glDepthMask);
    Record("glDepthMask", {double(flag)});
    next(flag);
}

void glDepthFunc(GLenum func) {
    KX_NEXT(glDepthFunc);
    Record("glDepthFunc", {double(func)});
    next(func);
}

void glClearDepth(GLclampd depth) {
    KX_NEXT(glClearDepth);
    // The depth is logged as the caller passed it, before GL clamps it to the range 0 to 1.
    Record("glClearDepth", {depth});
    next(depth);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    KX_NEXT(glBlendFunc);
    Record("glBlendFunc", {double(sfactor), double(dfactor)});
    next(sfactor, dfactor);
}

void glMaterialf(GLenum face, GLenum pname, GLfloat param) {
    KX_NEXT(glMaterialf);
    // param needs no cast, as float to double is a widening conversion that braces allow.
    Record("glMaterialf", {double(face), double(pname), param});
    next(face, pname, param);
}

void glMateriali(GLenum face, GLenum pname, GLint param) {
    KX_NEXT(glMateriali);
    Record("glMateriali", {double(face), double(pname), double(param)});
    next(face, pname, param);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    KX_NEXT(glMaterialfv);
    // The number of values depends on pname, so a reader of the log must look at the second
    // argument to know how many follow.
    RecordValues("glMaterialfv", {double(face), double(pname)}, params, MaterialValueCount(pname));
    next(face, pname, params);
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    KX_NEXT(glColor3f);
    Record("glColor3f", {red, green, blue});
    next(red, green, blue);
}

void glColor3fv(const GLfloat* v) {
    KX_NEXT(glColor3fv);
    // The vector forms are logged under their own names: a call here is not counted as glColor3f,
    // although its three arguments look the same.
    RecordValues("glColor3fv", {}, v, 3);
    next(v);
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    KX_NEXT(glColor4f);
    Record("glColor4f", {red, green, blue, alpha});
    next(red, green, blue, alpha);
}

void glColor4fv(const GLfloat* v) {
    KX_NEXT(glColor4fv);
    RecordValues("glColor4fv", {}, v, 4);
    next(v);
}

void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) {
    KX_NEXT(glColor4ub);
    // Byte components keep their 0 to 255 scale in the log, so full red is 255 here but 1 in the
    // float forms.
    Record("glColor4ub", {double(red), double(green), double(blue), double(alpha)});
    next(red, green, blue, alpha);
}

void glColor4ubv(const GLubyte* v) {
    KX_NEXT(glColor4ubv);
    RecordValues("glColor4ubv", {}, v, 4);
    next(v);
}

void glColor4d(GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha) {
    KX_NEXT(glColor4d);
    Record("glColor4d", {red, green, blue, alpha});
    next(red, green, blue, alpha);
}

void glColorMaterial(GLenum face, GLenum mode) {
    KX_NEXT(glColorMaterial);
    Record("glColorMaterial", {double(face), double(mode)});
    next(face, mode);
}

void glLightf(GLenum light, GLenum pname, GLfloat param) {
    KX_NEXT(glLightf);
    Record("glLightf", {double(light), double(pname), param});
    next(light, pname, param);
}

void glLighti(GLenum light, GLenum pname, GLint param) {
    KX_NEXT(glLighti);
    Record("glLighti", {double(light), double(pname), double(param)});
    next(light, pname, param);
}

void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    KX_NEXT(glLightfv);
    RecordValues("glLightfv", {double(light), double(pname)}, params, LightValueCount(pname));
    next(light, pname, params);
}

void glLightModelf(GLenum pname, GLfloat param) {
    KX_NEXT(glLightModelf);
    Record("glLightModelf", {double(pname), param});
    next(pname, param);
}

void glLightModeli(GLenum pname, GLint param) {
    KX_NEXT(glLightModeli);
    Record("glLightModeli", {double(pname), double(param)});
    next(pname, param);
}

void glLightModelfv(GLenum pname, const GLfloat* params) {
    KX_NEXT(glLightModelfv);
    // The ambient colour is the one light model parameter with four components; the others are
    // single values, for which reading four would overrun the caller's array.
    RecordValues("glLightModelfv", {double(pname)}, params, pname == GL_LIGHT_MODEL_AMBIENT ? 4 : 1);
    next(pname, params);
}

void glShadeModel(GLenum mode) {
    KX_NEXT(glShadeModel);
    Record("glShadeModel", {double(mode)});
    next(mode);
}

void glPolygonMode(GLenum face, GLenum mode) {
    KX_NEXT(glPolygonMode);
    Record("glPolygonMode", {double(face), double(mode)});
    next(face, mode);
}

void glPointSize(GLfloat size) {
    KX_NEXT(glPointSize);
    Record("glPointSize", {size});
    next(size);
}

void glLineWidth(GLfloat width) {
    KX_NEXT(glLineWidth);
    Record("glLineWidth", {width});
    next(width);
}

void glClipPlane(GLenum plane, const GLdouble* equation) {
    KX_NEXT(glClipPlane);
    // The equation already holds doubles, so it goes to Record without the intermediate copy.
    // These are the caller's coefficients, before GL transforms them by the modelview matrix.
    Record("glClipPlane", {double(plane)}, equation, 4);
    next(plane, equation);
}

void glEnableClientState(GLenum cap) {
    KX_NEXT(glEnableClientState);
    Record("glEnableClientState", {double(cap)});
    next(cap);
}

void glDisableClientState(GLenum cap) {
    KX_NEXT(glDisableClientState);
    Record("glDisableClientState", {double(cap)});
    next(cap);
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    KX_NEXT(glVertexPointer);
    // Only the address is noted, not the vertices behind it. While a buffer object is bound to
    // GL_ARRAY_BUFFER, ptr is a byte offset, so an offset of 12 is logged as 12.
    Record("glVertexPointer", {double(size), double(type), double(stride), Address(ptr)});
    next(size, type, stride, ptr);
}

void glNormalPointer(GLenum type, GLsizei stride, const GLvoid* ptr) {
    KX_NEXT(glNormalPointer);
    Record("glNormalPointer", {double(type), double(stride), Address(ptr)});
    next(type, stride, ptr);
}

void glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    KX_NEXT(glColorPointer);
    Record("glColorPointer", {double(size), double(type), double(stride), Address(ptr)});
    next(size, type, stride, ptr);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
    KX_NEXT(glTexCoordPointer);
    Record("glTexCoordPointer", {double(size), double(type), double(stride), Address(ptr)});
    next(size, type, stride, ptr);
}

void glBegin(GLenum mode) {
    KX_NEXT(glBegin);
    Record("glBegin", {double(mode)});
    next(mode);
}

void glEnd() {
    KX_NEXT(glEnd);
    Record("glEnd", {});
    next();
}

void glVertex2f(GLfloat x, GLfloat y) {
    KX_NEXT(glVertex2f);
    Record("glVertex2f", {x, y});
    next(x, y);
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    KX_NEXT(glVertex3f);
    Record("glVertex3f", {x, y, z});
    next(x, y, z);
}

void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
    KX_NEXT(glVertex3d);
    Record("glVertex3d", {x, y, z});
    next(x, y, z);
}

void glVertex3fv(const GLfloat* v) {
    KX_NEXT(glVertex3fv);
    RecordValues("glVertex3fv", {}, v, 3);
    next(v);
}

void glVertex3dv(const GLdouble* v) {
    KX_NEXT(glVertex3dv);
    // With double input the three values go straight to Record, which reads them only when a log
    // is live.
    Record("glVertex3dv", {}, v, 3);
    next(v);
}

void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) {
    KX_NEXT(glNormal3f);
    Record("glNormal3f", {nx, ny, nz});
    next(nx, ny, nz);
}

void glNormal3fv(const GLfloat* v) {
    KX_NEXT(glNormal3fv);
    RecordValues("glNormal3fv", {}, v, 3);
    next(v);
}

void glNormal3d(GLdouble nx, GLdouble ny, GLdouble nz) {
    KX_NEXT(glNormal3d);
    Record("glNormal3d", {nx, ny, nz});
    next(nx, ny, nz);
}

void glNormal3dv(const GLdouble* v) {
    KX_NEXT(glNormal3dv);
    Record("glNormal3dv", {}, v, 3);
    next(v);
}

void glTexCoord2f(GLfloat s, GLfloat t) {
    KX_NEXT(glTexCoord2f);
    Record("glTexCoord2f", {s, t});
    next(s, t);
}

void glTexCoord2fv(const GLfloat* v) {
    KX_NEXT(glTexCoord2fv);
    RecordValues("glTexCoord2fv", {}, v, 2);
    next(v);
}

void glTexCoord2d(GLdouble s, GLdouble t) {
    KX_NEXT(glTexCoord2d);
    Record("glTexCoord2d", {s, t});
    next(s, t);
}

void glTexCoord2dv(const GLdouble* v) {
    KX_NEXT(glTexCoord2dv);
    Record("glTexCoord2dv", {}, v, 2);
    next(v);
}

// Indices from client memory are noted (up to 16) so that tests see which vertices were drawn.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    KX_NEXT(glDrawElements);
    GLint elementBuffer = 0;
    // The binding is queried only while a log is live, so unlogged draws cause no extra GL call.
    // glGetIntegerv has no wrapper here, so the query does not appear in the log.
    if (!LiveLogs().empty()) glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    // With an element buffer bound, indices is an offset and must not be dereferenced. Other index
    // types are left out because the values are read as GLuint. For 3 unsigned int indices 4, 5, 6
    // the log holds mode, 3, type, 4, 5, 6; for 20 it holds the count 20 and the first 16 indices.
    const int noted = type == GL_UNSIGNED_INT && elementBuffer == 0 && indices ? std::clamp(count, 0, 16) : 0;
    RecordValues("glDrawElements", {double(mode), double(count), double(type)},
                 static_cast<const GLuint*>(indices), noted);
    next(mode, count, type, indices);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    KX_NEXT(glDrawArrays);
    // Just the vertex range is noted; the array contents have to be traced through the pointer
    // calls logged earlier.
    Record("glDrawArrays", {double(mode), double(first), double(count)});
    next(mode, first, count);
}

void glCallList(GLuint list) {
    KX_NEXT(glCallList);
    // Notes the list's number without expanding what the list contains.
    Record("glCallList", {double(list)});
    next(list);
}

GLuint glGenLists(GLsizei range) {
    KX_NEXT(glGenLists);
    // Logged before the library picks the names, so the log has the requested range but not the
    // returned first list.
    Record("glGenLists", {double(range)});
    return next(range);
}

void glNewList(GLuint list, GLenum mode) {
    KX_NEXT(glNewList);
    // Calls made while the list is being compiled still pass through the wrappers, so they appear
    // between this entry and glEndList.
    Record("glNewList", {double(list), double(mode)});
    next(list, mode);
}

void glEndList() {
    KX_NEXT(glEndList);
    Record("glEndList", {});
    next();
}

void glDeleteLists(GLuint list, GLsizei range) {
    KX_NEXT(glDeleteLists);
    Record("glDeleteLists", {double(list), double(range)});
    next(list, range);
}

void glPushAttrib(GLbitfield mask) {
    KX_NEXT(glPushAttrib);
    Record("glPushAttrib", {double(mask)});
    next(mask);
}

void glPopAttrib() {
    KX_NEXT(glPopAttrib);
    Record("glPopAttrib", {});
    next();
}

void glMatrixMode(GLenum mode) {
    KX_NEXT(glMatrixMode);
    Record("glMatrixMode", {double(mode)});
    next(mode);
}

void glPushMatrix() {
    KX_NEXT(glPushMatrix);
    Record("glPushMatrix", {});
    next();
}

void glPopMatrix() {
    KX_NEXT(glPopMatrix);
    Record("glPopMatrix", {});
    next();
}

void glLoadIdentity() {
    KX_NEXT(glLoadIdentity);
    Record("glLoadIdentity", {});
    next();
}

void glMultMatrixd(const GLdouble* m) {
    KX_NEXT(glMultMatrixd);
    // All 16 elements are noted in memory order, which GL reads column by column: a translation
    // sits in arguments 12 to 14.
    Record("glMultMatrixd", {}, m, 16);
    next(m);
}

void glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
    KX_NEXT(glRotated);
    Record("glRotated", {angle, x, y, z});
    next(angle, x, y, z);
}

void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    KX_NEXT(glTranslated);
    Record("glTranslated", {x, y, z});
    next(x, y, z);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    KX_NEXT(glTranslatef);
    // The float and double forms keep separate names, so a test that counts translations has to
    // count glTranslatef and glTranslated separately.
    Record("glTranslatef", {x, y, z});
    next(x, y, z);
}

void glScaled(GLdouble x, GLdouble y, GLdouble z) {
    KX_NEXT(glScaled);
    Record("glScaled", {x, y, z});
    next(x, y, z);
}

void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
    KX_NEXT(glFrustum);
    Record("glFrustum", {left, right, bottom, top, zNear, zFar});
    next(left, right, bottom, top, zNear, zFar);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
    KX_NEXT(glOrtho);
    Record("glOrtho", {left, right, bottom, top, zNear, zFar});
    next(left, right, bottom, top, zNear, zFar);
}

void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    KX_NEXT(glColorMask);
    // Each GLboolean becomes a number, so a mask of GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE is logged
    // as 1, 0, 0, 1.
    Record("glColorMask", {double(red), double(green), double(blue), double(alpha)});
    next(red, green, blue, alpha);
}

void glPixelStorei(GLenum pname, GLint param) {
    KX_NEXT(glPixelStorei);
    Record("glPixelStorei", {double(pname), double(param)});
    next(pname, param);
}

void glDrawBuffer(GLenum mode) {
    KX_NEXT(glDrawBuffer);
    Record("glDrawBuffer", {double(mode)});
    next(mode);
}

void glReadBuffer(GLenum mode) {
    KX_NEXT(glReadBuffer);
    Record("glReadBuffer", {double(mode)});
    next(mode);
}

void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    KX_NEXT(glDrawPixels);
    // The size and layout are noted but neither the pixels nor their address, so two images of the
    // same shape give equal entries.
    Record("glDrawPixels", {double(width), double(height), double(format), double(type)});
    next(width, height, format, type, pixels);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  GLvoid* pixels) {
    KX_NEXT(glReadPixels);
    // Logged before the library fills pixels; the values read back are not part of the entry.
    Record("glReadPixels",
           {double(x), double(y), double(width), double(height), double(format), double(type)});
    next(x, y, width, height, format, type, pixels);
}

void glAccum(GLenum op, GLfloat value) {
    KX_NEXT(glAccum);
    Record("glAccum", {double(op), value});
    next(op, value);
}

void glTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                  GLenum format, GLenum type, const GLvoid* pixels) {
    KX_NEXT(glTexImage1D);
    Record("glTexImage1D", {double(target), double(level), double(internalFormat), double(width),
                            double(border), double(format), double(type)});
    next(target, level, internalFormat, width, border, format, type, pixels);
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    KX_NEXT(glTexImage2D);
    // Eight numbers are noted, in parameter order and without the pixel pointer, so width and
    // height are arguments 3 and 4 counting from 0.
    Record("glTexImage2D", {double(target), double(level), double(internalFormat), double(width),
                            double(height), double(border), double(format), double(type)});
    next(target, level, internalFormat, width, height, border, format, type, pixels);
}

void glRasterPos3f(GLfloat x, GLfloat y, GLfloat z) {
    KX_NEXT(glRasterPos3f);
    Record("glRasterPos3f", {x, y, z});
    next(x, y, z);
}

void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
              const GLubyte* bitmap) {
    KX_NEXT(glBitmap);
    // The two moves are the last arguments, which shows raster position changes even for a bitmap
    // of zero size. The bitmap bytes are not noted.
    Record("glBitmap", {double(width), double(height), xorig, yorig, xmove, ymove});
    next(width, height, xorig, yorig, xmove, ymove, bitmap);
}

void glEvalCoord1d(GLdouble u) {
    KX_NEXT(glEvalCoord1d);
    Record("glEvalCoord1d", {u});
    next(u);
}

void glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
    KX_NEXT(glMap1d);
    // The control values follow the five scalars and are cut at 16: a stride of 4 and an order of
    // 5 span 20 doubles, of which the first 16 are logged.
    Record("glMap1d", {double(target), u1, u2, double(stride), double(order)}, points,
           std::clamp(stride * order, 0, 16));
    next(target, u1, u2, stride, order, points);
}

void glClear(GLbitfield mask) {
    KX_NEXT(glClear);
    Record("glClear", {double(mask)});
    next(mask);
}

void glPolygonOffset(GLfloat factor, GLfloat units) {
    KX_NEXT(glPolygonOffset);
    Record("glPolygonOffset", {factor, units});
    next(factor, units);
}

}  // extern "C"

namespace {

// The buffer-object entry points as libOSMesa hands them out, wrapped by the lookup below.
using GenBuffersProc = void (*)(GLsizei, GLuint*);
using BindBufferProc = void (*)(GLenum, GLuint);
using BufferDataProc = void (*)(GLenum, ptrdiff_t, const void*, GLenum);
using DeleteBuffersProc = void (*)(GLsizei, const GLuint*);
using MultiDrawArraysProc = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
using MultiDrawElementsProc = void (*)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei);
// Each of these pointers stays null until OSMesaGetProcAddress is asked for its function. The
// wrappers call through them without a check, so a wrapper may be reached only through that
// lookup. There is one slot per function for the whole process, and a later lookup overwrites it.
GenBuffersProc g_gen_buffers = nullptr;
BindBufferProc g_bind_buffer = nullptr;
BufferDataProc g_buffer_data = nullptr;
DeleteBuffersProc g_delete_buffers = nullptr;
MultiDrawArraysProc g_multi_draw_arrays = nullptr;
MultiDrawElementsProc g_multi_draw_elements = nullptr;

// The names made are recorded after the call, up to 16 of them.
void LoggedGenBuffers(GLsizei n, GLuint* names) {
    // The library must run first, because names is an output array that holds nothing useful until
    // it returns.
    g_gen_buffers(n, names);
    RecordValues("glGenBuffersARB", {double(n)}, names, std::clamp(int(n), 0, 16));
}

void LoggedBindBuffer(GLenum target, GLuint name) {
    // A name of 0 in the second argument marks an unbind.
    Record("glBindBufferARB", {double(target), double(name)});
    g_bind_buffer(target, name);
}

void LoggedBufferData(GLenum target, ptrdiff_t size, const void* data, GLenum usage) {
    // The data is summed up by its size in bytes; neither the contents nor the pointer is noted.
    Record("glBufferDataARB", {double(target), double(size), double(usage)});
    g_buffer_data(target, size, data, usage);
}

void LoggedDeleteBuffers(GLsizei n, const GLuint* names) {
    // Here the names are input, so they can be noted before the call. For n of 20 the first
    // argument is still 20, followed by the first 16 names.
    RecordValues("glDeleteBuffersARB", {double(n)}, names, std::clamp(int(n), 0, 16));
    g_delete_buffers(n, names);
}

// The mode and count, then the firsts and the counts (of up to 8 draws).
void LoggedMultiDrawArrays(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei n) {
    // Each draw takes two of the 16 slots in values, hence the limit of 8. A negative n becomes 0
    // and nothing is read.
    const int shown = std::clamp(int(n), 0, 8);
    double values[16];
    for (int i = 0; i < shown; ++i) {
        values[i] = firsts[i];
        // The counts start right after the firsts that were kept. Two draws with firsts 0, 4 and
        // counts 4, 6 fill values with 0, 4, 4, 6, so the log reads mode, 2, 0, 4, 4, 6.
        values[shown + i] = counts[i];
    }
    Record("glMultiDrawArraysEXT", {double(mode), double(n)}, values, 2 * shown);
    g_multi_draw_arrays(mode, firsts, counts, n);
}

// The mode, count and index type, then the counts (of up to 16 draws).
void LoggedMultiDrawElements(GLenum mode, const GLsizei* counts, GLenum type, const void* const* indices,
                             GLsizei n) {
    // The index pointers of the separate draws are not noted, so the log shows how many indices
    // each draw used but not where they came from.
    RecordValues("glMultiDrawElementsEXT", {double(mode), double(n), double(type)}, counts,
                 std::clamp(int(n), 0, 16));
    g_multi_draw_elements(mode, counts, type, indices, n);
}

// Saves the library's function for the wrapper to call, then returns the wrapper in the generic
// type that the lookup promises. F is deduced from both the slot and the wrapper, so a wrapper
// whose signature differs from its slot does not compile.
template <typename F>
OSMESAproc Wrap(OSMESAproc found, F* real, F wrapper) {
    *real = reinterpret_cast<F>(found);
    return reinterpret_cast<OSMESAproc>(wrapper);
}

}  // namespace

// Extension entry points are looked up, not linked: the lookup hands out logged wrappers of the
// buffer-object and multi-draw ones.
extern "C" OSMESAproc OSMesaGetProcAddress(const char* name) {
    // The lookup function is itself intercepted like the GL calls, so code that asks for an
    // extension gets the wrapper without knowing it.
    KX_NEXT(OSMesaGetProcAddress);
    const OSMESAproc found = next(name);
    // A function the library lacks stays null for the caller, which can then tell that it is
    // missing. It also keeps Wrap from storing a null target.
    if (!found || !name) return found;
    // The match is on the exact spelling, and the wrappers log under that same name. A request for
    // "glGenBuffers" without the suffix gets the library's own pointer, and calls through it are
    // not logged.
    if (std::strcmp(name, "glGenBuffersARB") == 0) return Wrap(found, &g_gen_buffers, &LoggedGenBuffers);
    if (std::strcmp(name, "glBindBufferARB") == 0) return Wrap(found, &g_bind_buffer, &LoggedBindBuffer);
    if (std::strcmp(name, "glBufferDataARB") == 0) return Wrap(found, &g_buffer_data, &LoggedBufferData);
    if (std::strcmp(name, "glDeleteBuffersARB") == 0)
        return Wrap(found, &g_delete_buffers, &LoggedDeleteBuffers);
    if (std::strcmp(name, "glMultiDrawArraysEXT") == 0)
        return Wrap(found, &g_multi_draw_arrays, &LoggedMultiDrawArrays);
    if (std::strcmp(name, "glMultiDrawElementsEXT") == 0)
        return Wrap(found, &g_multi_draw_elements, &LoggedMultiDrawElements);
    // Other functions are handed out as found, so calls through these pointers bypass the logs.
    return found;
}
