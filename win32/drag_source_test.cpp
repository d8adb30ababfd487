// The drop effect a target chooses.
#include "win32/drag_source.h"

#include <gtest/gtest.h>

#include "win32/nav_wnd.h"

namespace drag_source_test {

// The function depends on nothing but its two arguments, so a table of key states and allowed
// masks covers it without a window or a drag.
TEST(KxOmWin32DropTarget, ChoosesTheEffectFromTheKeysAndWhatTheSourceAllows) {
    constexpr uint32_t kAll = eKxOmEffectCopy | eKxOmEffectMove | eKxOmEffectLink;
    struct Case {
        const char* name;
        uint64_t keys;
        uint32_t allowed;
        uint32_t effect;
    };
    // The rows without a free choice check the fall-through: Ctrl+Shift lacking link becomes copy,
    // and Ctrl with only link allowed still gives link. Shift alone has no rule, so it gives move
    // like no key.
    const Case cases[] = {
        {"Ctrl+Shift with link allowed", eMouseKeyControl | eMouseKeyShift, kAll, eKxOmEffectLink},
        {"Ctrl+Shift without link", eMouseKeyControl | eMouseKeyShift, eKxOmEffectCopy | eKxOmEffectMove,
         eKxOmEffectCopy},
        {"Ctrl", eMouseKeyLeft | eMouseKeyControl, kAll, eKxOmEffectCopy},
        {"no key", eMouseKeyLeft, kAll, eKxOmEffectMove},
        {"Shift alone", eMouseKeyShift, kAll, eKxOmEffectMove},
        {"only copy allowed", eMouseKeyLeft, eKxOmEffectCopy, eKxOmEffectCopy},
        {"only link allowed", eMouseKeyControl, eKxOmEffectLink, eKxOmEffectLink},
        {"nothing allowed", eMouseKeyControl | eMouseKeyShift, eKxOmEffectNone, eKxOmEffectNone},
    };
    for (const Case& c : cases) {
        // Names the failing row in the test output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOmWin32ChooseEffect(c.keys, c.allowed), c.effect);
    }
}

}  // namespace drag_source_test
