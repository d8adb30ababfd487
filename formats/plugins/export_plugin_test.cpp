/*
 * Checks the base export plug-in and the kernel's export by plug-in name, using an exporter that
 * writes each call down as text and returns a preset answer. A test sets paths and the answer,
 * calls Export or KxOpExportWithPlugin, and then compares the returned status, the recorded calls
 * and the fixture's reports. Status 0 counts as success, and other statuses have to reach the
 * caller unchanged.
 */
#include "formats/plugins/export_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/plugins/plugin_config.h"
#include "formats/plugins/plugin_kinds_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_export.h"
#include "kernel/scene_record.h"

namespace export_plugin_test {

using plugin_kinds_testing::Utf8;

// An exporter that records what each export saw and answers as it is told.
class RecordingExporter : public KxOpExportPlugin {
public:
    explicit RecordingExporter(const char* name) : KxOpExportPlugin(0x80, name, 3) {}
    int32_t DoExport(int32_t mode, KxOpKernel* document, KxOpExportOptions* options,
                     KxUWcsHolder* path) override {
        // A null argument is written as none and an empty string as '', so the two can be told
        // apart. The path in the options has to be read here, while the call runs, because the
        // caller's own path is back in place once Export returns.
        seen.push_back("mode " + std::to_string(mode) + (document ? " document" : " none") + " options " +
                       (options ? "'" + Utf8(options->outputPath) + "'" : "none") + " path " +
                       (path ? "'" + Utf8(path->Get()) + "'" : "none"));
        return answer;
    }
    // Another kind's answers, so that the base behaviours can be told apart.
    int32_t CanExport(void*, KxOpKernel*) override { return 7; }
    int32_t ExportQueryA(void*) override { return 7; }
    int32_t ExportQueryB(void*) override { return 7; }

    std::vector<std::string> seen;
    // Returned by each DoExport until a test changes it; 0 means success.
    int32_t answer = 0;
};

using ExportPluginTest = plugin_kinds_testing::PluginKindsTest;

TEST_F(ExportPluginTest, TheOptionsShowTheEffectivePathForTheCallOnly) {
    RecordingExporter exporter("obj");
    KxOpExportOptions options;
    options.outputPath.Assign(u"/caller/own.txt");
    // With no path set on the plug-in, the path of the call appears in the options during the
    // export.
    EXPECT_EQ(exporter.Export(1, nullptr, &options, u"/out/given.obj"), 0);
    EXPECT_EQ(Utf8(options.outputPath), "/caller/own.txt");
    exporter.SetExportPath(u"/out/set.OBJ");
    // A path set on the plug-in takes precedence in the options, while the path argument stays
    // that of the call: the options show /out/set.OBJ, the argument /out/given.obj.
    EXPECT_EQ(exporter.Export(2, nullptr, &options, u"/out/given.obj"), 0);
    EXPECT_EQ(Utf8(options.outputPath), "/caller/own.txt");
    // The plug-in still has its set path, but with null options there is nowhere to show it, so
    // both are recorded as none.
    EXPECT_EQ(exporter.Export(3, nullptr, nullptr, nullptr), 0);
    exporter.SetExportPath(nullptr);
    // With neither a set path nor a given one, the options show an empty path during the call and
    // not the caller's /caller/own.txt.
    EXPECT_EQ(exporter.Export(4, nullptr, &options, nullptr), 0);
    EXPECT_EQ(exporter.seen, (std::vector<std::string>{
                                 "mode 1 none options '/out/given.obj' path '/out/given.obj'",
                                 "mode 2 none options '/out/set.OBJ' path '/out/given.obj'",
                                 "mode 3 none options none path none",
                                 "mode 4 none options '' path none",
                             }));
    EXPECT_EQ(Utf8(options.outputPath), "/caller/own.txt");
}

TEST_F(ExportPluginTest, OnlyASuccessfulExportToAPathIsReported) {
    RecordingExporter exporter("obj");
    KxOpPluginConfig config;
    config.name = KxUWcsDup(u"Wavefront");
    // The display name applied here is the part of the report after the bar, as in obj|Wavefront.
    exporter.ApplyConfig(config);
    struct Case {
        const char* name;
        int32_t answer;
        const char16_t* path;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"success with a path", 0, u"/out/a.obj", {"obj|Wavefront"}},
        {"failure with a path", 2, u"/out/b.obj", {}},
        {"success without a path", 0, nullptr, {}},
        {"success with an empty path", 0, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a report from the case before cannot satisfy this one.
        reports.values.clear();
        exporter.answer = c.answer;
        EXPECT_EQ(exporter.Export(1, nullptr, nullptr, c.path), c.answer);
        EXPECT_EQ(reports.values, c.reported);
    }
    // A display name outside ASCII reaches the ASCII report as the converter's marker.
    KxOpPluginConfig chinese;
    // Both characters lie outside ASCII. The internal name obj does not, so only the second half
    // of the report changes.
    chinese.name = KxUWcsDup(u"\u5bfc\u51fa");
    exporter.ApplyConfig(chinese);
    reports.values.clear();
    exporter.answer = 0;
    exporter.Export(1, nullptr, nullptr, u"/out/c.obj");
    EXPECT_EQ(reports.values, (std::vector<std::string>{"obj|NOT AN ASCII STRING"}));
}

TEST_F(ExportPluginTest, TheBaseExportsNothingAndAsksTheDocumentForModels) {
    KxOpExportPlugin base(0, "base", 1);
    EXPECT_EQ(base.GetKind(), ePLUGIN_EXPORT);
    EXPECT_EQ(base.GetExportPath(), nullptr);
    EXPECT_EQ(base.Export(1, nullptr, nullptr, u"/out/x.obj"), 4);
    EXPECT_TRUE(reports.values.empty());
    KxUString text;
    // Filled beforehand, so that the length of 0 shows GetFormatName clearing its output and not
    // merely leaving it alone.
    text.Assign(u"x");
    base.GetFormatName(&text);
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_EQ(base.ExportQueryA(nullptr) + base.ExportQueryB(nullptr) + base.ExportQueryC(nullptr), 0);

    KxOpKernel document(nullptr);
    // An empty document and a null one both give 0; a single model in the scene set is enough to
    // change the answer to 1.
    EXPECT_EQ(base.CanExport(nullptr, &document), 0);
    EXPECT_EQ(base.CanExport(nullptr, nullptr), 0);
    document.GetSceneSet()->models.PushBack(new KxOpModel);
    EXPECT_EQ(base.CanExport(nullptr, &document), 1);

    // The base behaviours stay reachable below an override.
    RecordingExporter exporter("obj");
    EXPECT_EQ(exporter.CanExport(nullptr, &document), 7);
    // The same document gives 7 through the override and 1 through the base's own check.
    EXPECT_EQ(exporter.BaseCanExport(nullptr, &document), 1);
    EXPECT_EQ(exporter.BaseExportQueryA(nullptr), 0);
    EXPECT_EQ(exporter.BaseExportQueryB(nullptr), 0);
    exporter.BaseExportNoticeB(nullptr);
    // The model made with new above is deleted through its set before the document goes out of
    // scope.
    document.GetSceneSet()->DeleteModels();
}

TEST_F(ExportPluginTest, TheKernelExportsThroughANamedExportPlugin) {
    // The pointer is kept so that the recorded calls and the set path can be read after the
    // kernel's export.
    auto* exporter = new RecordingExporter("obj.writer");
    KxOpPluginRegistry::RegisterPlugin(exporter);
    // Has the export kind but is a plain KxOpPlugin, so it shows that the kind alone does not make
    // a plug-in usable for an export.
    KxOpPluginRegistry::RegisterPlugin(new KxOpPlugin(ePLUGIN_EXPORT, 0, "plain", 1));
    KxOpPluginRegistry::RegisterPlugin(new RecordingExporter("no"));
    // Index 2 is the third plug-in registered, the exporter "no". It becomes "policy" of the
    // policy kind: an exporter object whose kind no longer fits.
    KxOpPluginRegistry::GetPlugin(2)->SetIdentity(ePLUGIN_POLICY, 0, "policy", 1);
    KxOpKernel document(nullptr);
    EXPECT_EQ(KxOpExportWithPlugin(&document, "missing", u"/out/a.obj"), 4);
    EXPECT_EQ(KxOpExportWithPlugin(&document, "plain", u"/out/a.obj"), 4) << "of kind 2 but no exporter";
    EXPECT_EQ(KxOpExportWithPlugin(&document, "policy", u"/out/a.obj"), 4) << "an exporter of another kind";
    EXPECT_EQ(KxOpExportWithPlugin(&document, nullptr, u"/out/a.obj"), 4);
    exporter->answer = 5;
    EXPECT_EQ(KxOpExportWithPlugin(&document, "obj.writer", u"/out/a.obj"), 5);
    // The kernel's export sets the path on the plug-in, where it remains after the call, and also
    // passes it as the argument, with mode 2 and null options.
    EXPECT_EQ(Utf8(exporter->GetExportPath()), "/out/a.obj");
    EXPECT_EQ(exporter->seen, (std::vector<std::string>{"mode 2 document options none path '/out/a.obj'"}));
}

}  // namespace export_plugin_test
