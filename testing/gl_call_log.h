#pragma once
#include <initializer_list>
#include <string>
#include <vector>

// One GL call as the call log saw it: the function's name and its arguments as numbers (enums,
// integers, floats, pointers as addresses), followed by the values a vector form points at; the
// unsigned-int indices of a glDrawElements from client memory follow its arguments.
struct KxTestGLCall {
    std::string name;
    std::vector<double> args;
};

// Records the GL calls made while it lives: every scope alive sees each call. Only the functions
// that gl_call_log.cpp wraps are seen: enable and disable, cull and front face, depth mask and
// function, blend, materials, colours, colour material, lights and light model, shade model,
// polygon mode, point size and line width, clip planes, client arrays and their pointers,
// begin/end, vertex attributes (float and double forms), draw calls and display lists; attribute
// and matrix stacks, matrix loads and products, projections, colour masks, pixel storage, draw and
// read buffers, pixel reads and writes, accumulation, texture images, raster positions and
// bitmaps, evaluators, clears and polygon offset; and the buffer-object entry points
// ("glGenBuffersARB" with the names made, "glBindBufferARB", "glBufferDataARB" without the data,
// "glDeleteBuffersARB") and the multi-draw ones ("glMultiDrawArraysEXT" with the firsts and counts
// of up to 8 draws, "glMultiDrawElementsEXT" with the counts of up to 16) that
// OSMesaGetProcAddress hands out. The wrappers are defined in the test
// program and forward to the next definition (libOSMesa's); a missing one ends the program with a
// message.
// Link kx_testing_gl_log into test programs only.
class KxTestGLCallLog {
public:
    KxTestGLCallLog();
    ~KxTestGLCallLog();
    KxTestGLCallLog(const KxTestGLCallLog&) = delete;
    KxTestGLCallLog& operator=(const KxTestGLCallLog&) = delete;

    const std::vector<KxTestGLCall>& GetCalls() const { return m_calls; }
    std::vector<std::string> GetNames() const;
    int Count(const char* name) const;
    // Calls of that name whose leading arguments equal the given ones.
    int Count(const char* name, std::initializer_list<double> leading) const;
    void Clear() { m_calls.clear(); }
    std::string ToString() const;  // one call per line, for failure messages

    void Append(KxTestGLCall call) { m_calls.push_back(std::move(call)); }

private:
    std::vector<KxTestGLCall> m_calls;
};
