#pragma once
#include <cstddef>
#include <cstdint>

// Marks what the engine library exports; everything else stays hidden (-fvisibility=hidden).
#define KX_API __attribute__((visibility("default")))
