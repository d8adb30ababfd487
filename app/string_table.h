#pragma once

namespace ApplicationImpl {

// The program's 361 run-time texts, registered on the first call of the process only.
void RegisterStrings();

}  // namespace ApplicationImpl
