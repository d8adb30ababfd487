#pragma once
#include "runtime/api.h"

// The progress callback that loads, saves and downloads hand down. Update receives the fraction
// done, 0 to 1; false asks the caller to cancel. Wherever one is passed, null means that nothing
// is reported.
class KX_API KxUProgress {
public:
    virtual ~KxUProgress() = default;
    virtual bool Update(double fraction) = 0;
};
