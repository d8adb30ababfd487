#pragma once
#include <cstdint>

class KxUString;

// What the portable folder and unique-name rules ask of the operating system.
namespace kx_sys_file {

// The user's private temporary folder, made when missing; false unless it is a real folder of
// this user with mode 0700.
bool GetPrivateTempFolder(KxUString* out);
bool RandomUnits(uint16_t* a, uint16_t* b);
int32_t ProcessId();
bool NameIsFree(const char16_t* path);  // nothing there, not even a dangling link
// A new file of the size that only this user may read or write: scratch files carry document
// contents. False when the path exists.
bool CreatePrivateFile(const char16_t* path, uint64_t size);

}  // namespace kx_sys_file
