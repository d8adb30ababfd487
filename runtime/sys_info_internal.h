#pragma once
#include <cstdint>

// The operating-system queries behind the system information.
namespace kx_sys_info {

enum Feature { eSSE2, eSSE41 };

int32_t ReadProcessorCount();
bool ProcessorHas(Feature feature);

}  // namespace kx_sys_info
