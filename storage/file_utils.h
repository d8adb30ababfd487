#pragma once
#include "runtime/api.h"

// Checks of folders the program must use, telling the user in words (through
// KxUError::ReportFatal) when its rights fall short. Null or empty folders are refused silently.
class KX_API KxUFileUtils {
public:
    static bool CheckDirectoryAccess(const char16_t* folder);    // readable and writable
    static bool CreateDirectoryChecked(const char16_t* folder);  // made when missing, then checked
};
