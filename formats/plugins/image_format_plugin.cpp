/*
 * Supplies the default behaviour of image-format plug-ins and the file name they suggest for a
 * document.
 */
#include "formats/plugins/image_format_plugin.h"

#include "kernel/kernel.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

void KxOpGetDocumentStem(KxOpKernel* kernel, KxUString* out) {
    KxUString name;
    if (kernel) kernel->GetFileName(&name);
    KxUSysFile::RemoveExtension(name.GetData(), out);
    // Ensures that out has string data, if only an empty string.
    if (!out->GetData()) out->Assign(u"");
}

KxOpImageFormatPlugin::KxOpImageFormatPlugin(uint32_t capabilities, const char* name, int32_t version)
    : KxOpPlugin(ePLUGIN_IMAGE_FORMAT, capabilities, name, version) {}

KxOpImageFormatPlugin::~KxOpImageFormatPlugin() = default;

int32_t KxOpImageFormatPlugin::CanWrite() {
    return 1;
}

void KxOpImageFormatPlugin::OnBeginWrite() {}

void KxOpImageFormatPlugin::OnEndWrite() {}

void KxOpImageFormatPlugin::GetDefaultFileName(KxOpKernel* kernel, KxUString* out) {
    KxUString extension;
    GetExtension(&extension);
    // The stem is written first, then the extension with its own dot: plan and .png give plan.png.
    KxOpGetDocumentStem(kernel, out);
    out->Append(extension.GetData());
}
