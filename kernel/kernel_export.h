#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOpExportPlugin;
class KxOpKernel;

// Exports the document through the registered export plug-in of that internal name, to path:
// the path becomes the plug-in's export path and the plug-in's export runs in mode 2 without
// options. 4 (not supported) when no such plug-in is registered or it is not an export plug-in;
// else the export's answer.
KX_API int32_t KxOpExportWithPlugin(KxOpKernel* document, const char* pluginName, const char16_t* path);

// The registered plug-in of that internal name when it is an export plug-in; null otherwise.
KX_API KxOpExportPlugin* KxOpFindExportPlugin(const char* pluginName);
