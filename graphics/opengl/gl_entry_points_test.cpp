/*
 * Checks the whole-name search in extension strings with a table of cases, and that Find passes
 * names to the installed lookup and returns its answer. The lookup is process-wide, so the second
 * test puts back the one it found.
 */
#include "graphics/opengl/gl_entry_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gl_entry_points_test {

namespace {

TEST(KxOglEntryPoints, MatchesWholeExtensionNamesOnly) {
    const char* list = "GL_ARB_multitexture GL_ARB_occlusion_query2 GL_EXT_compiled_vertex_array";
    struct Case {
        const char* extensions;
        const char* name;
        bool found;
    };
    // The seventh case needs the search to go on after a failed hit: the first is followed by '2',
    // the second ends the string and counts. "ARB_multitexture" fails at its front, where '_' and
    // not a space comes before it.
    const Case cases[] = {
        {list, "GL_ARB_multitexture", true},
        {list, "GL_EXT_compiled_vertex_array", true},
        {list, "GL_ARB_occlusion_query2", true},
        {list, "GL_ARB_occlusion_query", false},
        {list, "ARB_multitexture", false},
        {list, "GL_ARB", false},
        {"GL_ARB_occlusion_query2 GL_ARB_occlusion_query", "GL_ARB_occlusion_query", true},
        {"  GL_A  GL_B ", "GL_B", true},
        {"", "GL_A", false},
        {nullptr, "GL_ARB_multitexture", false},
        {list, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extensions ? c.extensions : "(null)") + " / " + c.name);
        EXPECT_EQ(KxOglEntryPoints::HasExtension(c.extensions, c.name), c.found);
    }
}

// Global because the lookup is a plain function pointer and cannot carry state of its own.
std::vector<std::string> g_asked;

void Marker() {}

KxOglProc RecordingLookup(const char* name) {
    g_asked.emplace_back(name);
    return std::string(name) == "glKnown" ? &Marker : nullptr;
}

TEST(KxOglEntryPoints, FindsThroughTheInstalledLookup) {
    KxOglProcLookup previous = KxOglEntryPoints::GetLookup();
    KxOglEntryPoints::SetLookup(nullptr);
    EXPECT_EQ(KxOglEntryPoints::Find("glKnown"), nullptr);
    g_asked.clear();
    KxOglEntryPoints::SetLookup(&RecordingLookup);
    EXPECT_EQ(KxOglEntryPoints::GetLookup(), &RecordingLookup);
    EXPECT_EQ(KxOglEntryPoints::Find("glKnown"), &Marker);
    EXPECT_EQ(KxOglEntryPoints::Find("glUnknown"), nullptr);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"glKnown", "glUnknown"}));
    KxOglEntryPoints::SetLookup(previous);
}

}  // namespace

}  // namespace gl_entry_points_test
