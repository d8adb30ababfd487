/*
 * Gives export plug-ins their shared behaviour: defaults that describe no format and export
 * nothing, and the fixed frame around an export. Callers go through Export, which settles the
 * path, calls the virtual DoExport that a plug-in overrides, and reports success. The Base methods
 * reach the defaults even when a plug-in has overridden them.
 */
#include "formats/plugins/export_plugin.h"

#include "kernel/kernel.h"
#include "kernel/scene_record.h"
#include "runtime/cip.h"
#include "runtime/component.h"

namespace {

KxUComponent g_export_component;

}  // namespace

void KxOpExportPlugin::Init() {
    if (!KxUComponent::Init(&g_export_component, "KxOpExportPlugin")) return;
    KxOpPlugin::Init();
}

void KxOpExportPlugin::Term() {
    if (!KxUComponent::Term(&g_export_component)) return;
    KxOpPlugin::Term();
}

int32_t KxOpExportPlugin::IsInitialised() {
    return g_export_component.initCount;
}

KxOpExportPlugin::KxOpExportPlugin(uint32_t capabilities, const char* name, int32_t version)
    : KxOpPlugin(ePLUGIN_EXPORT, capabilities, name, version) {}

KxOpExportPlugin::~KxOpExportPlugin() = default;

void KxOpExportPlugin::OnKernelValueA(void*) {}

void KxOpExportPlugin::OnKernelValueB(void*) {}

void KxOpExportPlugin::GetFormatName(KxUString* out) {
    out->SetEmpty();
}

void KxOpExportPlugin::GetExtension(KxUString* out) {
    out->SetEmpty();
}

void KxOpExportPlugin::GetFilter(KxUString* out) {
    out->SetEmpty();
}

// A null kernel, a missing scene record and a record without models all answer 0.
int32_t KxOpExportPlugin::CanExport(void*, KxOpKernel* kernel) {
    KxOpSceneRecord* record = kernel ? kernel->GetSceneSet() : nullptr;
    return record && record->models.GetLength() > 0;
}

int32_t KxOpExportPlugin::DoExport(int32_t, KxOpKernel*, KxOpExportOptions*, KxUWcsHolder*) {
    return eNotSupported;
}

int32_t KxOpExportPlugin::ExportQueryA(void*) {
    return 0;
}

void KxOpExportPlugin::ExportNoticeA(void*) {}

int32_t KxOpExportPlugin::ExportQueryB(void*) {
    return 0;
}

void KxOpExportPlugin::ExportNoticeB(void*) {}

int32_t KxOpExportPlugin::ExportQueryC(void*) {
    return 0;
}

int32_t KxOpExportPlugin::Export(int32_t mode, KxOpKernel* document, KxOpExportOptions* options,
                                 const char16_t* path) {
    // A copy: the plug-in may set its export path while it works.
    KxUString effective;
    effective.Assign(m_exportPath.GetLength() > 0 ? m_exportPath.GetData() : path);
    KxUString callersPath;
    if (options) {
        // The caller's path is parked in the local string and swapped back after the call, so
        // changes DoExport makes to outputPath are lost.
        callersPath.Swap(options->outputPath);
        options->outputPath.Assign(effective.GetData());
    }
    // Copies the argument, not the effective path: with an export path set, this copy and the
    // options' output path can differ.
    KxUWcsHolder* pathCopy = path ? KxUWcsHolder::Create(path) : nullptr;
    const int32_t result = DoExport(mode, document, options, pathCopy);
    if (pathCopy) pathCopy->Delete();
    if (options) options->outputPath.Swap(callersPath);
    // The default DoExport answers 4, so it is not reported; neither is an export without a path.
    if (result == 0 && effective.GetLength() > 0) {
        // The usage report takes ASCII text; other display names arrive as the converter's marker.
        KxUString display;
        GetDisplayName(&display);
        KxUString8 ascii;
        KxUString8::FromWideAscii(display.GetData(), &ascii);
        KxUCIP::PostKeyValue(effective.GetData(), ascii.GetData() ? ascii.GetData() : "");
    }
    return result;
}

int32_t KxOpExportPlugin::BaseCanExport(void* context, KxOpKernel* kernel) {
    // The qualified name turns off virtual dispatch, so a derived plug-in's override may call this
    // without entering itself again.
    return KxOpExportPlugin::CanExport(context, kernel);
}

int32_t KxOpExportPlugin::BaseExportQueryA(void* value) {
    return KxOpExportPlugin::ExportQueryA(value);
}

int32_t KxOpExportPlugin::BaseExportQueryB(void* value) {
    return KxOpExportPlugin::ExportQueryB(value);
}

void KxOpExportPlugin::BaseExportNoticeB(void* value) {
    KxOpExportPlugin::ExportNoticeB(value);
}
