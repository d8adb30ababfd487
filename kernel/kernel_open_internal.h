#pragma once
#include <cstdint>

// What the open and the file-set loads share: their load codes and the kernel texts they report.
namespace kx_open {

enum : uint32_t { eMissingFile = 64, eNoModels = 256, eNoPlugin = 1024, eCancelled = 2048 };
enum : int32_t { eMissingFileMessage = 3, eNoPluginMessage = 2 };
// The share of the overall progress the reset (and the release after the load) takes.
constexpr double kResetStep = 0.01;

inline bool IsEmpty(const char16_t* text) {
    return !text || !*text;
}

}  // namespace kx_open
