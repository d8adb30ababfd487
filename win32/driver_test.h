#pragma once

// The crash guard around a graphics driver's set-up: the outermost Begin leaves the registry value
// "Graphics\Driver Test <system name>" at 1 until the matching End clears it, so a crash inside the
// driver leaves the mark for the next start. Nested pairs only count. User-interface thread only.
void KxOwDriverTestBegin(const char* systemName);
void KxOwDriverTestEnd(const char* systemName);
// True while the hardware OpenGL mark of an earlier run is still set.
bool KxOwDriverTestIsBad();
void KxOwDriverTestReset();
