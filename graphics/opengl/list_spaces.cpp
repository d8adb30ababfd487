// Display-list spaces: a small table of the live ones and their holders.
#include "graphics/opengl/list_spaces.h"

#include <algorithm>
#include <vector>

namespace {

struct Space {
    int32_t id;
    int32_t holders;
};

// Live spaces in the order they were made; there are as many as contexts, a handful.
std::vector<Space>& Table() {
    static std::vector<Space> table;
    return table;
}

int32_t g_last_space = 0;

Space* Find(int32_t space) {
    std::vector<Space>& table = Table();
    const auto at =
        std::find_if(table.begin(), table.end(), [space](const Space& s) { return s.id == space; });
    return at == table.end() ? nullptr : &*at;
}

}  // namespace

int32_t KxOglListSpaces::Create() {
    // Wraps only after two billion contexts; -1 and 0 stay free for "none".
    if (++g_last_space <= 0) g_last_space = 1;
    Table().push_back({g_last_space, 1});
    return g_last_space;
}

void KxOglListSpaces::Retain(int32_t space) {
    if (Space* s = Find(space)) ++s->holders;
}

void KxOglListSpaces::Release(int32_t space) {
    Space* s = Find(space);
    if (!s || --s->holders > 0) return;
    std::vector<Space>& table = Table();
    table.erase(table.begin() + (s - table.data()));
}

bool KxOglListSpaces::IsLive(int32_t space) {
    return Find(space) != nullptr;
}
