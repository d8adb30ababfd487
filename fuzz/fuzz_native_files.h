#pragma once
// Harnesses of the native file plug-ins read their input from a file: one private folder per
// harness, made once and set as the default folder; the input written to a file there, requested
// with or without the sheet the first input byte picks; and the components the plug-ins read with,
// up for one input.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/zor_plugin.h"
#include "fuzz/fuzz_setup.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

// The input file's path in the harness's folder (pattern as for mkdtemp, kept for the process);
// empty when no folder could be made.
inline const std::string& KxFuzzInputFile(char* pattern, const char* name) {
    static const std::string path = [&] {
        KxFuzzSetUp();
        if (!mkdtemp(pattern)) return std::string();
        KxUString wide;
        KxUString::FromUtf8(pattern, -1, &wide);
        KxUSysFile::SetDefaultDirectory(wide.GetData());
        return std::string(pattern) + "/" + name;
    }();
    return path;
}

// Writes the input after its first byte to path; the request for it in request, naming sheet
// when the first byte is odd. False when the file could not be written.
inline bool KxFuzzWriteInput(const std::string& path, const uint8_t* data, size_t size, const char16_t* sheet,
                             KxUString* request) {
    KxFuzzInput input(data, size);
    const bool withSheet = input.Byte() & 1;
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(input.Rest(), 1, input.RestSize(), file) == input.RestSize();
    if (std::fclose(file) != 0 || !written) return false;
    KxUString::FromUtf8(path.c_str(), -1, request);
    if (withSheet) {
        request->AppendChar(u'\n');
        request->Append(sheet);
    }
    return true;
}

// The document and file-set plug-ins' modules with the element-layer test classes and the
// document chunks' components, for the holder's lifetime.
class KxFuzzNativeFormats {
public:
    KxFuzzNativeFormats() {
        KxOpZorPlugin::Init();
        KxOpFileInfoElement::Init();
        KxOpFileDatabaseElement::Init();
        KxOpSceneProps::Init();
        m_components = std::make_unique<zor_testing::Components>();
        m_classes = std::make_unique<zav_testing::Classes>();
    }
    ~KxFuzzNativeFormats() {
        m_classes.reset();
        m_components.reset();
        KxOpSceneProps::Term();
        KxOpFileDatabaseElement::Term();
        KxOpFileInfoElement::Term();
        KxOpZorPlugin::Term();
    }
    KxFuzzNativeFormats(const KxFuzzNativeFormats&) = delete;
    KxFuzzNativeFormats& operator=(const KxFuzzNativeFormats&) = delete;

private:
    std::unique_ptr<zor_testing::Components> m_components;
    std::unique_ptr<zav_testing::Classes> m_classes;
};
