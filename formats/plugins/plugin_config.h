#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/property.h"

// What a ".plugin" description says of one plug-in library. The record owns its texts and
// parameter records; a copy is deep.
class KX_API KxOpPluginConfig {
public:
    KxOpPluginConfig() = default;
    KxOpPluginConfig(const KxOpPluginConfig& other);
    KxOpPluginConfig& operator=(const KxOpPluginConfig&) = delete;
    ~KxOpPluginConfig();

    // Reads the description at path; false with the reason in errorText. A record whose Load
    // failed keeps what was read before the error and is to be discarded.
    bool Load(const char16_t* path, KxUString* errorText);
    // The line loop over an open description; raises KxOpConfigSyntaxError at the first error.
    void Parse(const char16_t* path, FILE* file);
    // The name a description's "kxcfg_" texts are looked up under.
    static void GetStem(const char16_t* path, KxUString8* out);

    int32_t type = 3;
    uint32_t capabilities = 0;
    int32_t version = -1;
    char16_t* libraryPath = nullptr;
    char16_t* name = nullptr;
    char16_t* format = nullptr;
    char16_t* extension = nullptr;
    char16_t* filter = nullptr;
    char16_t* description = nullptr;
    char16_t* comment = nullptr;
    char* programId = nullptr;
    char* securityModule = nullptr;
    int32_t dynamicActiveX = 0;
    KxUPtrVector<char16_t> stringTable;  // owned heap texts
    KxOaPropertyVector parameters;
    char16_t* helpFile = nullptr;
    int32_t helpContext = -1;
};

// The first error of a description: its text and the line it is on. Raised by Parse only.
class KX_API KxOpConfigSyntaxError {
public:
    KxOpConfigSyntaxError(const char16_t* message, int32_t line);
    KxOpConfigSyntaxError(const KxOpConfigSyntaxError& other);
    KxOpConfigSyntaxError& operator=(const KxOpConfigSyntaxError&) = delete;
    virtual ~KxOpConfigSyntaxError();

    const char16_t* GetMessage() const { return m_message; }
    int32_t GetLine() const { return m_line; }

private:
    char16_t* m_message;
    int32_t m_line;
};

// A "Type" or "CapBits" name the tables lack: "Unknown enum value %S." with the name.
class KX_API KxOpConfigUnknownEnumError : public KxOpConfigSyntaxError {
public:
    KxOpConfigUnknownEnumError(const char16_t* value, int32_t line);
};
