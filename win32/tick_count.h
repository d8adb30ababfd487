#pragma once
#include <cstdint>

// The window layer's millisecond tick: 32 bits that wrap about every 49.7 days, so users compare two
// ticks by their signed difference, never by order.
uint32_t KxOwGetTickCount();

// For tests only: while set, the tick count answers source() instead of the clock; null gives the
// clock back.
void KxOwSetTickSource(uint32_t (*source)());
