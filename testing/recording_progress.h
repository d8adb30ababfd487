#pragma once
#include <cstdint>
#include <vector>

#include "storage/progress.h"

// Records every fraction reported and answers false (cancel) from the cancelAt-th call on.
class KxTestRecordingProgress : public KxUProgress {
public:
    bool Update(double fraction) override {
        fractions.push_back(fraction);
        return int32_t(fractions.size()) < cancelAt;
    }
    std::vector<double> fractions;
    int32_t cancelAt = 1 << 30;
};
