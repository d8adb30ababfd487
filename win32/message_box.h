#pragma once
#include <cstdint>

// The engine's message box for the whole program: the text with no owner and an empty caption, the
// buttons of the set (0 abort/retry/ignore, 1 cancel/try again/continue, 2 OK, 3 OK/cancel,
// 4 retry/cancel, 5 yes/no, 6 yes/no/cancel, any other OK) and the icon (1 information, 2 question,
// 3 warning, 4 error, any other none). Answers the engine's code of the button: 2 abort, 3 cancel,
// 4 continue, 5 ignore, 6 no, 7 OK, 8 retry, 10 yes; try again, a closed box and no display answer 3.
int32_t KxOwMessageBoxHook(const char16_t* text, int32_t buttons, int32_t icon, int32_t extra);
