#pragma once
#include "runtime/string.h"

// Run-time loading of shared libraries. A library loads with its dependencies resolved through
// its own RUNPATH; neither PATH nor the working directory changes, since either would race
// other threads. Crash-signal actions a library installs while loading are undone.
KX_API void* KxUSysLoadLibrary(const char16_t* path);  // none when it cannot be loaded
KX_API bool KxUSysFreeLibrary(void* module);
KX_API void* KxUSysGetProcAddress(void* module, const char* name8);
KX_API bool KxUSysGetLibraryExtension(KxUString* out);  // ".so"

// PATH with a folder in front (replace 0; an empty folder changes nothing) or in its place;
// previousOut receives the old value as a heap string (none when PATH was unset).
KX_API bool KxUSysPrependPath(char16_t** previousOut, const char16_t* directory, int32_t replace);
KX_API void KxUSysRestorePath(char16_t* previous);  // sets PATH back and frees the string

// The folder in which a bare library name is tried first (at most 260 units; none clears it).
KX_API bool KxUSysPushDllDirectory(char16_t** previousOut, const char16_t* directory);
KX_API void KxUSysRestoreDllDirectory(char16_t* previous);
KX_API const char16_t* KxUSysGetDllDirectory();

// name "." extension in UTF-8, one leading "." of the extension dropped; the name alone when the
// extension is empty.
KX_API bool KxUSysMakeFileName8(const char* name8, const char* extension8, KxUString8* out8);
