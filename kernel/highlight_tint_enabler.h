#pragma once
#include "runtime/option_validator.h"

// Disables the tint factor unless the sibling "method" holds exactly "GUI_HighlightMethod:2"
// (tint); it sets no limits and accepts every value.
class KX_API KxOpHighlightTintEnabler : public KxUOptionValidator {
public:
    bool IsDisabled(KxUOptionSet* set, int32_t index, void* context) override;
};
