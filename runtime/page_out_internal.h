#pragma once
#include <cstdint>

// What page-out asks of the operating system beyond the system-memory services.
namespace kx_page_out {

// The smallest memory limit of the process's control group and the groups above it, in bytes;
// 0 when none is set or none can be read.
uint64_t ReadControlGroupLimit();

}  // namespace kx_page_out
