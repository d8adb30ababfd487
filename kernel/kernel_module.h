#pragma once
#include <cstdint>

#include "runtime/api.h"

struct KxUResourceDefaultText;

// The component "KxOpKernel", which a host initialises before it makes a document: it brings up
// the modules the document kernel uses, in a fixed order (and ends them in another), names the
// element classes from the module's texts, defines general.kernel.try_fast_merge_vav and fixes
// the kind of new partitions from model.performance.load.use_static_hierarchy.
class KX_API KxOpKernelModule {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The module's texts as it ships them, under "kxopkernel_res_%d" and "kxopkernel_untitled",
    // for the program's resource start-up; a key that has a (translated) text keeps it.
    static void RegisterDefaultTexts();
    static const KxUResourceDefaultText* GetDefaultTexts(int32_t* count);
};
