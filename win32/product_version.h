#pragma once
#include <cstdint>

// The product version a program file carries, four 16-bit parts (major, minor, patch, tweak). Only
// an executable's main file defines it (KX_OW_DEFINE_PRODUCT_VERSION, with the generated
// kx_product_version.h); in a program without one the weak reference stays null.
struct KxOwProductVersion {
    uint16_t parts[4];
};

extern "C" __attribute__((weak)) const KxOwProductVersion kxOwProductVersion;

#define KX_OW_DEFINE_PRODUCT_VERSION \
    extern "C" const KxOwProductVersion kxOwProductVersion = {KX_PRODUCT_VERSION_PARTS}
