// Option files as the global-options loader takes them: the input is written to a file, read as
// an "exchange" document and merged, marked as defaults, into a small tree the way the
// "global_options" folders (merge 21) and the host's extra files (merge 6) are.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "kernel/registry.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "storage/xml_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const std::string path = [] {
        KxUName::Init();
        KxUData::Init();
        KxUOption::Init();
        KxUXMLStream::Init();
        return "/tmp/kx_options_xml_fuzz_" + std::to_string(getpid()) + ".xml";
    }();
    if (size > 65536) return 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    KxUString wide;
    wide.Assign8(path.c_str());
    KxUExOptionSet* read = KxOpRegistry::ReadOptionsXml(wide.GetData());
    std::remove(path.c_str());
    if (!read) return 0;
    read->AddRef();
    read->MarkDefaults(true);
    KxUExOptionSet* tree = new KxUExOptionSet();
    tree->AddRef();
    tree->DefineInt32("interface.measure.line_thickness", 1, 0, 0, nullptr, nullptr);
    tree->DefineWString("general.logging.log_dir", u"", 1, 8, nullptr, nullptr);
    tree->ApplySetInserting(read, 21);
    tree->ApplySetInserting(read, 6);
    KxUExOptionSet* copy = tree->Copy(0);
    copy->AddRef();
    copy->Release();
    tree->Release();
    read->Release();
    return 0;
}
