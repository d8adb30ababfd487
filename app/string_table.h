#pragma once

namespace ApplicationImpl {

// The program's 361 run-time texts, registered on the first call after each start of
// the text store.
void RegisterStrings();

}  // namespace ApplicationImpl
