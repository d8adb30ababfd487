// Display-list sets: consecutive lists of one owner, forgotten with their context.
#include "graphics/geometry/display_list_set.h"

#include <GL/gl.h>

#include "graphics/opengl/render_sinks.h"

// The set never deletes its OpenGL lists here.
KxOglDisplayListSet::~KxOglDisplayListSet() = default;

void KxOglDisplayListSet::OnContextLost() {
    // A count of -1 makes every index fail the range checks in BeginList and CallList, so the old
    // m_first can stay without being used.
    m_count = -1;
    m_owner = 0;
    m_compiling = false;
}

bool KxOglDisplayListSet::Create(int32_t count, int32_t owner) {
    // A count of zero or less never reaches GenLists and ends like its answer of 0.
    const uint32_t first = count > 0 ? KxOglDisplayLists::GenLists(count) : 0;
    if (first == 0) {
        m_count = 0;
        return false;
    }
    m_first = first;
    m_count = count;
    m_owner = owner;
    return true;
}

void KxOglDisplayListSet::BeginList(int32_t i) {
    // OpenGL doesn't nest list compilation, so a second begin is ignored until EndList.
    if (i < 0 || i >= m_count || m_compiling) return;
    glNewList(m_first + uint32_t(i), GL_COMPILE);
    m_compiling = true;
}

void KxOglDisplayListSet::EndList() {
    if (!m_compiling) return;
    glEndList();
    m_compiling = false;
}

bool KxOglDisplayListSet::CallList(int32_t i, int32_t owner) {
    if (i < 0 || i >= m_count || owner != m_owner) return false;
    KxOglDisplayLists::CallList(m_first + uint32_t(i));
    return true;
}
