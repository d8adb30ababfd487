/*
 * Checks display-list sets against a real OpenGL context by drawing into it and reading one pixel
 * back. A list that fills the view red is compiled, and the pixel then shows whether a call really
 * drew or was refused. A second test runs the context watcher's notification and expects the set
 * to refuse its former owner from then on.
 */
#include "graphics/geometry/display_list_set.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "graphics/opengl/context_watcher.h"
#include "testing/gl_context.h"

namespace display_list_set_test {

namespace {

std::array<unsigned char, 4> CentrePixel() {
    std::array<unsigned char, 4> pixel = {};
    glFinish();
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

void ClearToBlack() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

const std::array<unsigned char, 4> kBlack = {0, 0, 0, 255};
const std::array<unsigned char, 4> kRed = {255, 0, 0, 255};

TEST(KxOglDisplayListSet, CallsOnlyItsOwnListsForItsOwner) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglDisplayListSet set;
    EXPECT_EQ(set.GetCount(), -1);
    EXPECT_FALSE(set.CallList(0, 0));  // before Create
    ASSERT_TRUE(set.Create(3, 7));
    EXPECT_EQ(set.GetCount(), 3);
    set.BeginList(1);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    set.EndList();
    ClearToBlack();
    EXPECT_EQ(CentrePixel(), kBlack);  // compiled, not drawn

    struct Case {
        const char* name;
        int32_t index;
        int32_t owner;
    };
    // The set holds indices 0 to 2 for owner 7. Each case breaks just one condition, so a refusal
    // can be put down to that condition.
    const Case refused[] = {{"another owner", 1, 8}, {"past the count", 3, 7}, {"negative", -1, 7}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Clearing before each call keeps one case's drawing from showing up in the next.
        ClearToBlack();
        EXPECT_FALSE(set.CallList(c.index, c.owner));
        EXPECT_EQ(CentrePixel(), kBlack);
    }
    ClearToBlack();
    EXPECT_TRUE(set.CallList(1, 7));
    EXPECT_EQ(CentrePixel(), kRed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(KxOglDisplayListSet, ForgetsItsListsWhenTheContextIsLost) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglContextWatcher::Init();
    KxOglDisplayListSet set;
    ASSERT_TRUE(set.Create(2, 7));
    KxOglContextWatcher::AddWatcher(KxOglContextWatcher::GetWatchers(), &set);
    KxOglContextWatcher::NotifyWatchers(KxOglContextWatcher::GetWatchers());
    EXPECT_EQ(set.GetCount(), -1);
    EXPECT_FALSE(set.CallList(0, 7));
    // Losing the context resets the owner to 0, so this call matches the owner and is refused by
    // the count alone.
    EXPECT_FALSE(set.CallList(0, 0));
    // The set is a local object, so it leaves the watcher list before it is destroyed.
    KxOglContextWatcher::RemoveWatcher(KxOglContextWatcher::GetWatchers(), &set);
    KxOglContextWatcher::Term();

    KxOglDisplayListSet none;
    EXPECT_FALSE(none.Create(0, 7));
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_FALSE(none.CallList(0, 7));
}

}  // namespace

}  // namespace display_list_set_test
