#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"

class KxOglImageHeader;
class KxOpKernel;
class KxUString;

// The document's file name without its extension (the untitled name when it has none): the stem
// of the default names of image and animation files.
KX_API void KxOpGetDocumentStem(KxOpKernel* kernel, KxUString* out);

// The base of image-format writers (kind 16), which outside libraries implement. Registering one
// also registers an animation writer over it that writes numbered image files.
class KX_API KxOpImageFormatPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_IMAGE_FORMAT };

    KxOpImageFormatPlugin(uint32_t capabilities, const char* name, int32_t version);  // the name is copied
    ~KxOpImageFormatPlugin() override;

    // The format's user text.
    virtual void GetFormatName(KxUString* out) = 0;
    // The file extension of the format, with its dot.
    virtual void GetExtension(KxUString* out) = 0;
    virtual int32_t CanWrite();  // 1 here
    // Writes rows of the header's stride from pixels to a file at path; 0 on success.
    virtual int32_t WriteImage(const KxOglImageHeader& header, const uint8_t* pixels, const char16_t* path,
                               uint32_t flags) = 0;
    // Around a run of writes; nothing here.
    virtual void OnBeginWrite();
    virtual void OnEndWrite();
    // The document's file name with the format's extension in place of its own.
    virtual void GetDefaultFileName(KxOpKernel* kernel, KxUString* out);
};
