#pragma once
#include <cstdint>

#include "runtime/api.h"

struct KxUResourceDefaultText;

using KxOpKernelModuleStep = void (*)();

// The texts of the component "KxOpKernel" (KxOpKernel::Init, kernel_module.cpp).
class KX_API KxOpKernelModule {
public:
    // The module's texts as it ships them, under "kxopkernel_res_%d" and "kxopkernel_untitled",
    // for the program's resource start-up; a key that has a (translated) text keeps it.
    static void RegisterDefaultTexts();
    static const KxUResourceDefaultText* GetDefaultTexts(int32_t* count);
    // The module's Init and Term calls, in the order KxOpKernel::Init and KxOpKernel::Term make them.
    static const KxOpKernelModuleStep* GetStartOrder(int32_t* count);
    static const KxOpKernelModuleStep* GetStopOrder(int32_t* count);
};
