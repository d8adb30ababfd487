#pragma once
#include <cstdio>

#include "runtime/string.h"

// Where a name-table read stands: the line being read (from 1), whether text is UTF-8 (else the
// ANSI code page), and the first error with its line (0: none).
struct KX_API KxUResourceParseContext {
    int32_t line = 1;
    bool utf8 = false;
    int32_t errorLine = 0;
    KxUString8 errorMessage;
};

// Answers names the text table lacks: true with the text in out.
using KxUResourceFallback = bool (*)(void* context, const char* name, KxUString* out);

// The process-wide table of translated user texts by 7-bit internal name, filled from ".name"
// tables and at run time, and the nine search locations for resource files. A text may refer to
// others as "${name}"; a text whose references cannot all be resolved yet stays pending and is
// expanded again after every definition. Used from one thread.
class KX_API KxUResource {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Valid until the name is defined again.
    static const char16_t* LookUp(const char* name, const char16_t* def);
    static const char16_t* LookUpOrMissing(const char* name);    // "missing text" when absent
    static bool LookUpString(const char* name, KxUString* out);  // absent: the name itself, false
    static bool HasText(const char* name);
    static bool SetText(const char* name, const char16_t* text);
    static bool SetTextNumbered(const char* name, int32_t number, const char16_t* text);  // "name:number"
    static void SetFallbackLookUp(KxUResourceFallback fallback, void* context);
    static KxUResourceFallback GetFallbackLookUp(void** context);
    static bool IsPending(const char* name);

    // Name tables. A failure stops the read and leaves its line and message in the context;
    // definitions read before it stay.
    static bool ReadNameFile(const char16_t* path, const char* prefix);
    static bool ReadNameTable(const char16_t* path, const char* endToken, KxUResourceParseContext* context);
    static bool ReadNameTableFrom(FILE* file, const char* endToken, KxUResourceParseContext* context,
                                  const char* prefix);
    static bool ParseEncodingOption(KxUResourceParseContext* context, const char* line);
    static bool FilterLine(KxUResourceParseContext* context, char* line, int32_t* lastIndex);
    static bool DecodeLine(KxUResourceParseContext* context, const char* text, KxUString* out);
    static void SetParseError(KxUResourceParseContext* context, const char* message);
    static bool HasParseError(const KxUResourceParseContext* context);
    static bool IsUtf8(const KxUResourceParseContext* context);

    // Search locations 0 to 8; the mask's bit i enables location i.
    enum : uint32_t { eDefaultMask = 447 };
    static void SetSearchLocation(int32_t index, const char16_t* path);
    // 0 the user's home, 1 roaming settings, 2 local application data, 3 data of all users.
    static void SetSearchLocationSpecial(int32_t index, int32_t folderKind, const char16_t* subpath);
    static const char16_t* GetSearchLocation(int32_t index);
    static void SetProjectDirectory(const char16_t* path);         // 2
    static void SetSiteDirectory(const char16_t* path);            // 3
    static void SetDefaultProgramDirectory(const char16_t* path);  // 4, only while it is empty
    static void SetInstallDirectory(const char16_t* path);         // 5
    static const char16_t* GetProjectDirectory();
    static const char16_t* GetSiteDirectory();
    static const char16_t* GetProgramDirectory();
    static const char16_t* GetInstallDirectory();
    // The first location\subfolder\file that exists; one found in location 7 (8) is copied to
    // location 0 (1), an existing copy kept, and the copy's path given.
    static bool FindFile(const char16_t* subfolder, const char16_t* file, KxUString* out, uint32_t mask);
};

// Switches one C library locale category of the calling thread for its lifetime (none keeps the
// thread's locale); other threads are not affected. A name that is not installed changes nothing.
class KX_API KxUAutoLocaleOverride {
public:
    KxUAutoLocaleOverride(int32_t category, const char* locale);
    virtual ~KxUAutoLocaleOverride();
    KxUAutoLocaleOverride(const KxUAutoLocaleOverride&) = delete;
    KxUAutoLocaleOverride& operator=(const KxUAutoLocaleOverride&) = delete;

protected:
    void* m_previous = nullptr;  // the thread's locale before, when this object changed it
    void* m_locale = nullptr;    // the locale made for this object
};

// The calling thread runs in "C" conventions for the object's lifetime, whichever category is given.
class KX_API KxUAutoCLocaleOverride : public KxUAutoLocaleOverride {
public:
    explicit KxUAutoCLocaleOverride(int32_t category);
    ~KxUAutoCLocaleOverride() override;
};
