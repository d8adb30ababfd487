#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"
#include "runtime/string.h"

class KxOpKernel;
class KxOpProgress;
class KxUWcsHolder;

// What a caller hands an export besides the document: its progress and the file it writes to.
struct KX_API KxOpExportOptions {
    KxOpProgress* progress = nullptr;  // not owned
    KxUString outputPath;
};

// The base of export plug-ins (kind 2), which outside libraries implement: a document written
// somewhere other than the native formats. The base exports nothing (DoExport answers 4).
class KX_API KxOpExportPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_EXPORT, eNotSupported = 4 };

    // Component "KxOpExportPlugin"; it starts "KxOpPlugin" first.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpExportPlugin(uint32_t capabilities, const char* name, int32_t version);  // the name is copied
    ~KxOpExportPlugin() override;

    // Two values the document kernel forwards to the plug-in; nothing here.
    virtual void OnKernelValueA(void* value);
    virtual void OnKernelValueB(void* value);
    // Texts of the format the plug-in writes; empty here.
    virtual void GetFormatName(KxUString* out);
    virtual void GetExtension(KxUString* out);
    virtual void GetFilter(KxUString* out);
    // Whether the document holds models to export.
    virtual int32_t CanExport(void* context, KxOpKernel* kernel);
    // The export itself; path is a copy of what the caller gave, or null. 0 on success.
    virtual int32_t DoExport(int32_t mode, KxOpKernel* document, KxOpExportOptions* options,
                             KxUWcsHolder* path);
    // Hooks for the plug-in's own use: the queries answer 0 and the notices do nothing here.
    virtual int32_t ExportQueryA(void* value);
    virtual void ExportNoticeA(void* value);
    virtual int32_t ExportQueryB(void* value);
    virtual void ExportNoticeB(void* value);
    virtual int32_t ExportQueryC(void* value);

    // Exports to the export path when one is set, else to path: the options' output path shows that
    // path for the call's duration, and a successful export to a path is reported to the usage-data
    // reporter with the path's extension and the display name. DoExport's answer.
    int32_t Export(int32_t mode, KxOpKernel* document, KxOpExportOptions* options, const char16_t* path);

    // The base behaviours of CanExport, ExportQueryA, ExportQueryB and ExportNoticeB, whatever a derived
    // plug-in made of them.
    int32_t BaseCanExport(void* context, KxOpKernel* kernel);
    int32_t BaseExportQueryA(void* value);
    int32_t BaseExportQueryB(void* value);
    void BaseExportNoticeB(void* value);

    const char16_t* GetExportPath() const { return m_exportPath.GetData(); }  // null when empty
    void SetExportPath(const char16_t* path) { m_exportPath.Assign(path); }

private:
    KxUString m_exportPath;
};
