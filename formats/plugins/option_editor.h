#pragma once
#include "runtime/api.h"

class KxUExOptionSet;
class KxUOptionSet;

// A new extended set (count 0) holding deep copies of every option of set, whatever kind of set it is.
KX_API KxUExOptionSet* KxOpCopyOptionSet(KxUOptionSet* set);

// Runs the outside option editor "Brannock" (also taken as "Brannock.exe") of the install folder
// and waits for it to end. Each value is one element of its argument vector, in this order, and
// each is left out when empty: -f optionsFile, -d defaultsFile, -lang language, -p optionPath
// (UTF-8), -s the session's default file, and -a when flag is set. false when there is no install
// folder or no editor that may run, or when it could not be started.
KX_API bool KxOpLaunchBrannock(const char16_t* optionsFile, const char16_t* defaultsFile,
                               const char* optionPath, const char16_t* language, bool flag);
