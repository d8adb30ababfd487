// Which texts of material assets are local file paths.
#include "graphics/appearance/asset_paths.h"

#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/file_protocol.h"

// Decides by the URL status of the text: 0 is local outright, 1 only if the text is an absolute
// path, and any other status, like a null or empty text, is not. The UTF-8 form converts and asks
// the wide one.
bool KxOglAssetNamesLocalFile(const char16_t* text) {
    if (!text || !*text) return false;
    switch (KxUFileURLQueryStatus(text)) {
        case 0:
            return true;
        case 1:
            return KxUSysFile::IsAbsolutePath(text);
        default:
            return false;
    }
}

bool KxOglAssetNamesLocalFile8(const char* text) {
    KxUString wide;
    KxUString::FromUtf8(text, -1, &wide);
    return KxOglAssetNamesLocalFile(wide.GetData());
}
