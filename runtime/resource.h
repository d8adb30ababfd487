#pragma once
#include <cstdio>

#include "runtime/string.h"

class KxUDict;
class KxUResourceFileIterator;
class KxUResourceLibrary;

// Where a name-table read stands: the line being read (from 1), whether text is UTF-8 (else the
// ANSI code page), and the first error with its line (0: none).
struct KX_API KxUResourceParseContext {
    int32_t line = 1;
    bool utf8 = false;
    int32_t errorLine = 0;
    KxUString8 errorMessage;
};

// One numbered text of a module's own table, in the language the module ships with.
struct KX_API KxUResourceDefaultText {
    int32_t number;
    const char16_t* text;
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
    // As LookUpString, for a text shown as a message: a text stored whole between "{" and "}" (the
    // marks of a text block, which some tables keep with the text) comes without those two marks.
    static bool LookUpMessage(const char* name, KxUString* out);
    static bool HasText(const char* name);
    static bool SetText(const char* name, const char16_t* text);
    static bool SetTextNumbered(const char* name, int32_t number, const char16_t* text);  // "name:number"
    // A module's shipped texts: each is defined only while its key has no text, so a translated
    // table read before or after them wins. The keys are keyFormat with the text's number ("%d").
    static bool SetDefaultText(const char* name, const char16_t* text);  // false when a text was there
    static void SetDefaultTexts(const char* keyFormat, const KxUResourceDefaultText* texts, int32_t count);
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
    // The same in the candidate language folders, language\subfolder, the first hit winning.
    static bool FindLocalisedFile(const char16_t* subfolder, const char16_t* file, KxUString* out,
                                  uint32_t mask);
    static bool FindLanguageOf(const char16_t* file, KxUString* language);
    static bool FindInLanguageFolders(const char16_t* folder, const char16_t* file, KxUString* out);
    // folder/<language>/<file>.dll over the candidate languages, mapped read-only as data (never
    // run); null when no language has it or it cannot be mapped. Freed by FreeResourceLibrary.
    static KxUResourceLibrary* LoadResourceLibrary(const char16_t* file, const char16_t* folder);
    static void FreeResourceLibrary(KxUResourceLibrary* library);
    // Reads every ".name" file of folder/<language> over the candidate languages; a file name read
    // from a preferred language is not read again from a later one.
    static KxUResourceFileIterator* FindFiles(const char16_t* subfolder, uint32_t mask);
    static void DeleteIterator(KxUResourceFileIterator* iterator);
    static bool LoadNameTables(const char16_t* folder, const char* prefix);
    static bool GetLanguageNames(KxUString* language, KxUString* defaultSublanguage, int32_t form);
};

// Walks the files of one subfolder over the enabled search locations, earlier locations shadowing
// later ones by file name; a file of location 7 (8) is copied to location 0 (1) and the copy given.
class KX_API KxUResourceFileIterator {
public:
    bool IsValid() const { return m_valid; }
    const char16_t* GetPath() const { return m_path.GetData(); }
    const char16_t* GetName() const { return m_name.GetData(); }
    void Next();

private:
    friend class KxUResource;
    KxUResourceFileIterator(const char16_t* subfolder, uint32_t mask);
    ~KxUResourceFileIterator();

    int32_t m_location = -1;
    void* m_find = nullptr;
    KxUString m_subfolder;
    uint32_t m_mask;
    KxUDict* m_returned;
    bool m_valid = false;
    KxUString m_path;
    KxUString m_name;
};

// A resource library's bytes, mapped read-only from its file, and the file's path.
class KX_API KxUResourceLibrary {
public:
    const char16_t* GetPath() const { return m_path.GetData(); }
    const uint8_t* GetData() const { return m_data; }
    size_t GetSize() const { return m_size; }

private:
    friend class KxUResource;
    KxUResourceLibrary() = default;
    ~KxUResourceLibrary();
    KxUResourceLibrary(const KxUResourceLibrary&) = delete;
    KxUResourceLibrary& operator=(const KxUResourceLibrary&) = delete;
    // Null for a file that does not open, is empty or is not a regular file.
    static KxUResourceLibrary* Map(const char16_t* path);

    KxUString m_path;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Switches one C library locale category of the calling thread for its lifetime; other threads are
// not affected. A name that is not installed changes nothing. Without a name, LC_ALL keeps the
// process locale and the calling thread's locale and puts both back at the end, so that code which
// switches either (a plug-in) leaves nothing behind; any other category without a name does nothing.
class KX_API KxUAutoLocaleOverride {
public:
    KxUAutoLocaleOverride(int32_t category, const char* locale);
    virtual ~KxUAutoLocaleOverride();
    KxUAutoLocaleOverride(const KxUAutoLocaleOverride&) = delete;
    KxUAutoLocaleOverride& operator=(const KxUAutoLocaleOverride&) = delete;

protected:
    KxUAutoLocaleOverride() = default;  // changes nothing itself

    void* m_previous = nullptr;       // the thread's locale before, when this object changed it
    void* m_locale = nullptr;         // the locale made for this object
    char* m_processLocale = nullptr;  // the process locale kept by the LC_ALL form (heap copy)
};

// The calling thread runs in "C" conventions for the object's lifetime, whichever category is given.
class KX_API KxUAutoCLocaleOverride : public KxUAutoLocaleOverride {
public:
    explicit KxUAutoCLocaleOverride(int32_t category);
    ~KxUAutoCLocaleOverride() override;
};
