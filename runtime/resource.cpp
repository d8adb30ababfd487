// The translated text table with its "${name}" references, and the search locations. Expansion is
// bounded: a text that refers to itself, a cycle or a chain that doubles at every step stops after
// a fixed number of substitutions or units and stays pending, so no definition loops or grows
// without end.
#include "runtime/resource.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/error.h"
#include "runtime/session.h"
#include "runtime/sys_error.h"
#include "runtime/sys_file.h"
#include "runtime/sys_locale.h"

namespace {

KxUComponent g_resource_component;
KxUDict g_texts;  // 8-bit name -> owned wide text; a null text reads as absent
// Names whose text could not be fully expanded, each listed once. RetryPending goes through them
// after a text is set or a table is read.
std::vector<std::string> g_pending;
KxUResourceFallback g_fallback;
void* g_fallbackContext;
// Search folders that FindFile tries from index 0 to 8, skipping empty ones. Locations 7 and 8 are
// sources for copies into 0 and 1.
KxUString g_locations[9];

// The limits are inclusive: the 1000th substitution still goes through and the 1001st gives up,
// and a text of exactly 1048576 units passes.
constexpr int32_t kMaxSubstitutions = 1000;
constexpr int32_t kMaxExpandedUnits = 1048576;
constexpr int32_t kLineBytes = 16384;  // 16383 bytes and the terminator

// eIncomplete keeps the name pending for a later retry, while eFailed makes Define give up.
enum class Expansion { eDone, eIncomplete, eFailed };

bool IsAscii(const char* text) {
    for (; text && *text; ++text)
        if (static_cast<unsigned char>(*text) >= 128) return false;
    return true;
}

// Expands the references of text into out; out stays empty when nothing replaced the text.
Expansion Expand(const char* key, const char16_t* text, KxUResourceParseContext* context, KxUString* out) {
    // Each pass replaces the first reference in work and searches again from the start, so
    // references inside inserted text are expanded too. With a = "x${b}" and b = "y", a becomes
    // "xy".
    out->SetEmpty();
    if (!KxUWcsStr(text, u"${")) return Expansion::eDone;
    KxUString work;
    work.Assign(text);
    int32_t substitutions = 0;
    for (;;) {
        const char16_t* data = work.GetData();
        const char16_t* open = KxUWcsStr(data, u"${");
        if (!open) break;
        const char16_t* close = open + 2;
        while (*close && *close != u'}') ++close;
        // An unclosed or empty reference is incomplete while a table is read, which has a context,
        // so the name is retried after the table. Without a context, as in SetText and
        // RetryPending, the characters simply stay in the text.
        if (!*close || close == open + 2) {
            if (context) return Expansion::eIncomplete;
            break;
        }
        KxUString8 name;
        KxUString part;
        part.AssignN(open + 2, int32_t(close - open - 2));
        // Define accepts only 7-bit ASCII keys, so a reference with other characters cannot name
        // an entry it made. A table read fails on it; without a context a warning is raised and
        // the tag stays in the text.
        if (!KxUString8::FromWideAscii(part.GetData(), &name)) {
            if (context) {
                KxUResource::SetParseError(context, "Malformed tag in user name.");
                return Expansion::eFailed;
            }
            KxUError::RaiseF(eWARNING, &g_resource_component, "Malformed string: %s", key);
            break;
        }
        const char16_t* found = KxUResource::LookUp(name.GetData(), nullptr);
        if (!found) {
            // Replacements made before the missing name are kept, so a retry starts from the
            // partly expanded text. With none made, out stays empty and the caller keeps the text
            // it has.
            if (substitutions > 0) out->Swap(work);
            return Expansion::eIncomplete;
        }
        // The offset is worked out before work changes, because data, open and close point into
        // its buffer. The + 1 covers the closing brace: "${ab}" is 4 + 1 = 5 units.
        const int32_t start = int32_t(open - data);
        work.ReplaceRange(start, int32_t(close - data) + 1, found);
        if (++substitutions > kMaxSubstitutions || work.GetLength() > kMaxExpandedUnits) {
            // An empty out makes the caller keep the unexpanded text. A text such as a = "x${a}"
            // ends here when it is retried, because by then its own entry is filled and it keeps
            // finding itself.
            out->SetEmpty();
            return Expansion::eIncomplete;
        }
        if (work.GetLength() == 0) break;
    }
    out->Swap(work);
    return Expansion::eDone;
}

void AddPending(const char* key) {
    for (const std::string& pending : g_pending)
        if (pending == key) return;
    g_pending.emplace_back(key);
}

// Walks backwards so that an erase shifts only entries already visited. This is a single pass: a
// name leaves the list once its expansion is done, and a partial expansion replaces the stored
// text but stays pending.
void RetryPending() {
    for (size_t i = g_pending.size(); i-- > 0;) {
        // A copy, because the erase below destroys the list's own string while the name is still
        // needed.
        const std::string key = g_pending[i];
        void** slot = g_texts.FindStringSlot(key.c_str());
        if (!slot || !*slot) continue;
        KxUString expanded;
        const Expansion result = Expand(key.c_str(), static_cast<char16_t*>(*slot), nullptr, &expanded);
        if (result == Expansion::eDone) g_pending.erase(g_pending.begin() + ptrdiff_t(i));
        if (expanded.GetLength() > 0) {
            // Expand can add fallback answers to g_texts, so the slot is looked up afresh instead
            // of reusing the earlier pointer.
            slot = g_texts.FindStringSlot(key.c_str());
            KxUWcsFree(static_cast<char16_t*>(*slot));
            *slot = KxUWcsDup(expanded.GetData());
        }
    }
}

// Stores text under prefix followed by name and frees the earlier text first. A null text is
// stored as an empty string, which counts as present. If a malformed tag stops the expansion, the
// name is left without a text.
bool Define(const char* prefix, const char* name, const char16_t* text, KxUResourceParseContext* context) {
    std::string key = prefix ? prefix : "";
    key += name ? name : "";
    if (!IsAscii(key.c_str())) {
        if (context) KxUResource::SetParseError(context, "Internal name is not 7-bit ASCII.");
        return false;
    }
    void** slot = g_texts.InsertString(key.c_str());
    KxUWcsFree(static_cast<char16_t*>(*slot));
    *slot = nullptr;  // while it is defined the name reads as absent, so it cannot refer to itself
    KxUString expanded;
    // A key that ends in "nosub" keeps its text as given, so "${" can stand in it as ordinary
    // characters.
    if (!KxUStrEndsWith(key.c_str(), "nosub")) {
        const Expansion result = Expand(key.c_str(), text, context, &expanded);
        if (result == Expansion::eFailed) return false;
        if (result == Expansion::eIncomplete) AddPending(key.c_str());
    }
    // Looked up again because expanding may have inserted other entries. An empty expansion means
    // the text goes in as given.
    slot = g_texts.FindStringSlot(key.c_str());
    *slot = KxUWcsDup(expanded.GetLength() > 0 ? expanded.GetData() : (text ? text : u""));
    return true;
}

void FreeTexts() {
    // The values are separate allocations that the clearing below does not know about; it frees
    // just the keys, so the texts have to go first.
    for (KxUDictIter* it = KxUDictIter::Begin(g_texts); it; KxUDictIter::Next(it))
        KxUWcsFree(static_cast<char16_t*>(it->Value()));
    g_texts.ClearStringsFreeingKeys();
}

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One line of at most 16383 bytes, CR LF turned into LF; false at the end of the file.
bool NextLine(FILE* file, char* buffer, KxUResourceParseContext* context, bool* first) {
    // A line of more than 16383 bytes arrives in pieces, and each piece counts as a line.
    if (!std::fgets(buffer, kLineBytes, file)) return false;
    // The first line read keeps the number the context came with, so counting starts at the
    // second.
    if (!*first) ++context->line;
    *first = false;
    size_t n = std::strlen(buffer);
    if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
        buffer[n - 2] = '\n';
        buffer[n - 1] = 0;
    }
    return true;
}

void TrimRight(char* line) {
    size_t n = std::strlen(line);
    while (n > 0 && IsWhite(line[n - 1])) line[--n] = 0;
}

bool Fail(KxUResourceParseContext* context, const char* message) {
    KxUResource::SetParseError(context, message);
    return false;
}

// Reads three forms: the text after the equals sign, the text on the next line, or a block in
// braces. Entries are defined as they are read, so those before an error stay in the table. With
// an endToken, reading stops just after that line and the caller can read on from there.
bool ReadTable(FILE* file, const char* endToken, KxUResourceParseContext* context, const char* prefix) {
    std::vector<char> storage(kLineBytes);
    char* line = storage.data();
    bool first = true;
    while (NextLine(file, line, context, &first)) {
        if (context->line == 1 && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0 &&
            (line[3] == 0 || line[3] == '\n' || line[3] == '#')) {
            context->utf8 = true;
            continue;
        }
        // Tested before any trimming, so only a # in the first column starts a comment. Inside a
        // block such a line is text.
        if (line[0] == '#') continue;
        TrimRight(line);
        if (!line[0]) continue;
        // The line is already trimmed on the right, so blanks after the token do not matter.
        if (endToken && std::strcmp(line, endToken) == 0) return true;
        if (line[0] == '$') {
            if (!KxUResource::ParseEncodingOption(context, line)) return Fail(context, "Unknown option.");
            continue;
        }
        // Splits at the first equals sign: a=b=c gives the name a and the text b=c. Blanks before
        // the sign stay part of the name.
        char* equals = std::strchr(line, '=');
        if (!equals) return Fail(context, "Expected '=' after internal name.");
        *equals = 0;
        // Copied, because the NextLine calls below overwrite the buffer that line points to.
        const std::string name = line;
        const char* after = equals + 1;
        KxUString text;
        // The trim has removed trailing blanks, so a name, an equals sign and spaces also take
        // this branch. The next line is used whatever it starts with, even #, but it must not be
        // blank.
        if (!*after) {
            if (!NextLine(file, line, context, &first))
                return Fail(context, "Unexpected end of file. Expected user name or user name block.");
            if (!KxUResource::DecodeLine(context, line, &text))
                return Fail(context, "Failed to read user name.");
            text.Trim();
            if (text.GetLength() == 0)
                return Fail(context, "Expected user name. Zero-length string found instead.");
        } else if (std::strcmp(after, "{") == 0) {
            // Block lines keep their line ends: a and b before the closing brace give a, newline,
            // b, newline. A text line cannot start with }, as that ends the block.
            text.SetEmpty();
            for (;;) {
                if (!NextLine(file, line, context, &first))
                    return Fail(context, "Unexpected end of file. Expected user name or user name block.");
                if (line[0] == '}') break;
                KxUString part;
                if (!KxUResource::DecodeLine(context, line, &part))
                    return Fail(context, "Failed to read user name inside user name block.");
                text.Append(part.GetData());
            }
        } else {
            while (IsWhite(*after)) ++after;
            if (!KxUResource::DecodeLine(context, after, &text))
                return Fail(context, "Failed to read user name.");
        }
        if (!Define(prefix, name.c_str(), text.GetData() ? text.GetData() : u"", context)) {
            // Define records a more exact message for a bad key or tag, and that one is kept.
            if (!KxUResource::HasParseError(context))
                KxUResource::SetParseError(context, "Failed to define user name.");
            return false;
        }
    }
    // The end of the file is a success only when no end token was asked for.
    if (endToken) return Fail(context, "Unexpected end of file. Expected end of name table token.");
    return true;
}

}  // namespace

void KxUResource::Init() {
    // The rest runs only when the component reports that setup is due. The dictionary service
    // starts before g_texts is created with it.
    if (!KxUComponent::Init(&g_resource_component, "KxUResource")) return;
    KxUString::Init();
    KxUDict::Init();
    KxUSysLocale::Init();
    KxUSession::Init();
    KxUDict::NewStringDict(&g_texts);
    g_pending.clear();
    for (KxUString& location : g_locations) location.SetEmpty();
}

void KxUResource::Term() {
    // Undoes Init in reverse: texts and locations are released while the string and dictionary
    // services they need are still running.
    if (!KxUComponent::Term(&g_resource_component)) return;
    FreeTexts();
    g_pending.clear();
    g_fallback = nullptr;
    g_fallbackContext = nullptr;
    for (KxUString& location : g_locations) {
        // The swap moves the location's storage into none, which is destroyed at the end of each
        // pass, before KxUString::Term.
        KxUString none;
        location.Swap(none);
    }
    KxUSession::Term();
    KxUSysLocale::Term();
    KxUDict::Term();
    KxUString::Term();
}

int32_t KxUResource::IsInitialised() {
    // This is a count and not a flag, so test it for nonzero rather than comparing it with 1.
    return g_resource_component.initCount;
}

// Tries the table, then the fallback, then def. A fallback answer is stored, so later calls find
// it in the table even if the fallback has changed. A pointer into the table stays valid only
// until that name's text is replaced or Term frees it.
const char16_t* KxUResource::LookUp(const char* name, const char16_t* def) {
    if (!name || !IsInitialised()) return def;
    void* text = nullptr;
    // An entry with a null text, such as one still being defined, counts as missing and goes on to
    // the fallback.
    if (g_texts.FindString(name, &text) && text) return static_cast<const char16_t*>(text);
    KxUString answer;
    if (g_fallback && g_fallback(g_fallbackContext, name, &answer)) {
        void** slot = g_texts.InsertString(name);
        KxUWcsFree(static_cast<char16_t*>(*slot));
        *slot = KxUWcsDup(answer.GetData() ? answer.GetData() : u"");
        return static_cast<const char16_t*>(*slot);
    }
    return def;
}

const char16_t* KxUResource::LookUpOrMissing(const char* name) {
    return LookUp(name, u"missing text");
}

bool KxUResource::LookUpString(const char* name, KxUString* out) {
    const char16_t* text = LookUp(name, nullptr);
    if (text) {
        if (out) out->Assign(text);
        return true;
    }
    // On a miss the name itself becomes the text, so a caller that ignores the result still has
    // something to show.
    if (out) KxUString::FromUtf8(name, -1, out);
    return false;
}

bool KxUResource::LookUpMessage(const char* name, KxUString* out) {
    if (!out) return LookUpString(name, nullptr);
    const bool found = LookUpString(name, out);
    const int32_t length = out->GetLength();
    const char16_t* text = out->GetData();
    if (found && length >= 2 && text[0] == u'{' && text[length - 1] == u'}') out->Mid(1, length - 1, out);
    return found;
}

bool KxUResource::HasText(const char* name) {
    return LookUp(name, nullptr) != nullptr;
}

// Pending names are retried because one of them may refer to the new name. Setting a to "${b}"
// leaves a pending; setting b to "y" later turns a into "y".
bool KxUResource::SetText(const char* name, const char16_t* text) {
    if (!IsInitialised() || !name) return false;
    const bool defined = Define(nullptr, name, text, nullptr);
    RetryPending();
    return defined;
}

bool KxUResource::SetTextNumbered(const char* name, int32_t number, const char16_t* text) {
    KxUString8 key;
    // The name err with number 7 gives the key err:7.
    key.Format("%s:%d", name ? name : "", number);
    return SetText(key.GetData(), text);
}

bool KxUResource::SetDefaultText(const char* name, const char16_t* text) {
    // HasText also asks the fallback, so a name the fallback can answer does not take the default.
    if (!IsInitialised() || !name || HasText(name)) return false;
    return SetText(name, text);
}

// keyFormat needs one conversion for the number: "e%d" with 12 gives the key e12. Names that
// already have a text keep it.
void KxUResource::SetDefaultTexts(const char* keyFormat, const KxUResourceDefaultText* texts, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        KxUString8 key;
        key.Format(keyFormat, texts[i].number);
        SetDefaultText(key.GetData(), texts[i].text);
    }
}

// Answers already stored from an earlier fallback stay in the table; only later misses reach the
// new one. The context is handed back as it is and not freed here.
void KxUResource::SetFallbackLookUp(KxUResourceFallback fallback, void* context) {
    g_fallback = fallback;
    g_fallbackContext = context;
}

KxUResourceFallback KxUResource::GetFallbackLookUp(void** context) {
    if (context) *context = g_fallbackContext;
    return g_fallback;
}

bool KxUResource::IsPending(const char* name) {
    for (const std::string& pending : g_pending)
        if (name && pending == name) return true;
    return false;
}

bool KxUResource::ReadNameFile(const char16_t* path, const char* prefix) {
    FILE* file = KxUSysFile::Open(path, 0, 3, 2, 3, 0, 0);
    if (!file) return false;
    // Each file gets its own context, so encoding and line count start afresh.
    KxUResourceParseContext context;
    const bool read = ReadNameTableFrom(file, nullptr, &context, prefix);
    KxUSysFile::Close(file);
    return read;
}

bool KxUResource::ReadNameTable(const char16_t* path, const char* endToken,
                                KxUResourceParseContext* context) {
    FILE* file = KxUSysFile::Open(path, 0, 3, 2, 3, 0, 0);
    if (!file) return false;
    KxUResourceParseContext local;
    // A caller that passes a context can read the error line and message from it afterwards.
    const bool read = ReadNameTableFrom(file, endToken, context ? context : &local, nullptr);
    KxUSysFile::Close(file);
    return read;
}

bool KxUResource::ReadNameTableFrom(FILE* file, const char* endToken, KxUResourceParseContext* context,
                                    const char* prefix) {
    if (!file || !context || !IsInitialised()) return false;
    const bool read = ReadTable(file, endToken, context, prefix);
    // Runs after the whole table so that an entry may refer to one further down, and also after a
    // failed read, as the entries before the error are defined. The file stays open for the caller
    // to close.
    RetryPending();
    return read;
}

// The match is exact, so the line must be trimmed beforehand. The choice affects lines decoded
// from then on.
bool KxUResource::ParseEncodingOption(KxUResourceParseContext* context, const char* line) {
    if (std::strcmp(line, "$utf8") == 0) {
        context->utf8 = true;
        return true;
    }
    if (std::strcmp(line, "$mbcs") == 0) {
        context->utf8 = false;
        return true;
    }
    return false;
}

// Returns false for a line without content. Otherwise the line is trimmed in place and lastIndex
// gets the index of its last character: "ab" and a newline give 1. It is left alone when the
// result is false.
bool KxUResource::FilterLine(KxUResourceParseContext* context, char* line, int32_t* lastIndex) {
    if (context->line == 1 && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0 &&
        (line[3] == 0 || line[3] == '\n' || line[3] == '\r' || line[3] == '#')) {
        context->utf8 = true;
        return false;
    }
    if (line[0] == '#') return false;
    TrimRight(line);
    if (!line[0]) return false;
    if (lastIndex) *lastIndex = int32_t(std::strlen(line)) - 1;
    return true;
}

bool KxUResource::DecodeLine(KxUResourceParseContext* context, const char* text, KxUString* out) {
    if (context->utf8) return KxUString::FromUtf8(text, -1, out);
    return KxUString::FromMultiByte(text, out);
}

void KxUResource::SetParseError(KxUResourceParseContext* context, const char* message) {
    if (!context) return;
    context->errorLine = context->line;
    context->errorMessage.Assign(message);
}

bool KxUResource::HasParseError(const KxUResourceParseContext* context) {
    // A zero errorLine stands for no error, so the line count in a context has to start above 0.
    return context && context->errorLine != 0;
}

bool KxUResource::IsUtf8(const KxUResourceParseContext* context) {
    return context && context->utf8;
}

void KxUResource::SetSearchLocation(int32_t index, const char16_t* path) {
    // An index outside 0 to 8 is ignored. A null path empties the location, which takes it out of
    // the search.
    if (index >= 0 && index < 9) g_locations[index].Assign(path ? path : u"");
}

void KxUResource::SetSearchLocationSpecial(int32_t index, int32_t folderKind, const char16_t* subpath) {
    KxUString folder, joined;
    KxUSysFile::GetKnownFolder(folderKind, &folder);
    KxUSysFile::JoinPath(folder.GetData(), subpath, &joined, true);
    SetSearchLocation(index, joined.GetData());
}

const char16_t* KxUResource::GetSearchLocation(int32_t index) {
    // The pointer belongs to the location's string, so do not keep it across a call that sets that
    // location.
    return index >= 0 && index < 9 ? g_locations[index].GetData() : nullptr;
}

void KxUResource::SetProjectDirectory(const char16_t* path) {
    SetSearchLocation(2, path);
}
void KxUResource::SetSiteDirectory(const char16_t* path) {
    SetSearchLocation(3, path);
}
void KxUResource::SetDefaultProgramDirectory(const char16_t* path) {
    // Takes effect only while location 4 is empty, so a directory set earlier is kept.
    if (g_locations[4].GetLength() == 0) SetSearchLocation(4, path);
}
void KxUResource::SetInstallDirectory(const char16_t* path) {
    SetSearchLocation(5, path);
}
const char16_t* KxUResource::GetProjectDirectory() {
    return GetSearchLocation(2);
}
const char16_t* KxUResource::GetSiteDirectory() {
    return GetSearchLocation(3);
}
const char16_t* KxUResource::GetProgramDirectory() {
    return GetSearchLocation(4);
}
const char16_t* KxUResource::GetInstallDirectory() {
    return GetSearchLocation(5);
}

// Bit i of mask admits location i, and the lowest admitted one that has the file wins: mask 0x14
// tries 2, then 4. A file found in 7 is answered by its copy in 0, and one found in 8 by its copy
// in 1, where there is one or it can be made.
bool KxUResource::FindFile(const char16_t* subfolder, const char16_t* file, KxUString* out, uint32_t mask) {
    const bool hasSub = subfolder && *subfolder;
    // The subfolder is created even if the search then finds nothing, so that a copy made below
    // has a folder to go to.
    if (hasSub) {
        for (int32_t i = 0; i < 2; ++i) {
            if (!(mask & (1u << i)) || g_locations[i].GetLength() == 0) continue;
            KxUString folder;
            KxUSysFile::JoinPath(g_locations[i].GetData(), subfolder, &folder, true);
            KxUSysFile::CreateDirectories(folder.GetData());
        }
    }
    const auto candidate = [&](int32_t i, KxUString* path) {
        if (hasSub)
            KxUSysFile::JoinPath3(g_locations[i].GetData(), subfolder, file, path);
        else
            KxUSysFile::JoinPath(g_locations[i].GetData(), file, path, true);
    };
    for (int32_t i = 0; i < 9; ++i) {
        if (!(mask & (1u << i)) || g_locations[i].GetLength() == 0) continue;
        KxUString path;
        candidate(i, &path);
        if (!KxUSysFile::Exists(path.GetData())) continue;
        // The copy may exist without having been found, because mask can leave out locations 0 and
        // 1. It is used as it stands, without comparing it with the source. If copying fails, the
        // file in 7 or 8 is returned itself.
        if ((i == 7 || i == 8) && g_locations[i - 7].GetLength() > 0) {
            KxUString copy;
            candidate(i - 7, &copy);
            if (KxUSysFile::Exists(copy.GetData()) ||
                KxUSysFile::CopyFile(path.GetData(), copy.GetData(), true)) {
                if (out) out->Swap(copy);
                return true;
            }
        }
        if (out) out->Swap(path);
        return true;
    }
    return false;
}

namespace {

// Calls visit with each candidate language once, in order, until it answers true.
template <typename Visit>
bool ForEachLanguage(Visit visit) {
    std::vector<std::u16string> seen;
    for (int32_t i = 0; i < KxUSysLocale::GetLanguageCount(); ++i) {
        const char16_t* language = KxUSysLocale::GetLanguage(i);
        if (!language || !*language) continue;
        bool repeated = false;
        // The comparison is exact, so two spellings that differ in case count as two languages.
        for (const std::u16string& earlier : seen) repeated = repeated || earlier == language;
        if (repeated) continue;
        seen.emplace_back(language);
        if (visit(language)) return true;
    }
    return false;
}

}  // namespace

bool KxUResource::FindLocalisedFile(const char16_t* subfolder, const char16_t* file, KxUString* out,
                                    uint32_t mask) {
    // Language outranks location: a file for the first language in location 8 beats one for the
    // second language in location 0.
    return ForEachLanguage([&](const char16_t* language) {
        KxUString folder;
        if (subfolder && *subfolder)
            KxUSysFile::JoinPath(language, subfolder, &folder, true);
        else
            folder.Assign(language);
        return FindFile(folder.GetData(), file, out, mask);
    });
}

bool KxUResource::FindLanguageOf(const char16_t* file, KxUString* language) {
    return ForEachLanguage([&](const char16_t* candidate) {
        // The language is passed as the subfolder, so FindFile's side effects apply: folders may
        // be created and a file copied, as far as eDefaultMask admits those locations.
        if (!FindFile(candidate, file, nullptr, eDefaultMask)) return false;
        if (language) language->Assign(candidate);
        return true;
    });
}

// Looks below the one given folder, as folder, language, file, without the search locations and
// without copying.
bool KxUResource::FindInLanguageFolders(const char16_t* folder, const char16_t* file, KxUString* out) {
    return ForEachLanguage([&](const char16_t* language) {
        KxUString path;
        KxUSysFile::JoinPath3(folder, language, file, &path);
        if (!KxUSysFile::Exists(path.GetData())) return false;
        if (out) out->Swap(path);
        return true;
    });
}

// file is given without its extension. The library belongs to the caller, who hands it to
// FreeResourceLibrary.
KxUResourceLibrary* KxUResource::LoadResourceLibrary(const char16_t* file, const char16_t* folder) {
    if (!file || !*file) return nullptr;
    KxUString name;
    name.Assign(file);
    name.Append(u".dll");
    KxUString path;
    if (!FindInLanguageFolders(folder, name.GetData(), &path)) return nullptr;
    return KxUResourceLibrary::Map(path.GetData());
}

void KxUResource::FreeResourceLibrary(KxUResourceLibrary* library) {
    delete library;
}

// A file hides those of the same name, ignoring case, in the folders of later languages. With
// a.name in both de and en, in that order, only the first is read, and entries it lacks are not
// filled in from the second.
bool KxUResource::LoadNameTables(const char16_t* folder, const char* prefix) {
    std::vector<std::u16string> loaded;
    ForEachLanguage([&](const char16_t* language) {
        KxUString languageFolder;
        KxUSysFile::JoinPath(folder, language, &languageFolder, true);
        KxUSysFileFind* find = KxUSysFile::FindFirst(languageFolder.GetData());
        // Names are gathered and the search is closed before the first file is read.
        std::vector<std::u16string> names;
        for (; find && KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
            KxUSysFileEntry* entry = KxUSysFile::FindGetEntry(find);
            KxUString name;
            KxUSysFile::FindGetName(entry, &name);
            if (!KxUSysFile::FindIsDirectory(entry) && KxUSysFile::HasExtension(name.GetData(), u".name"))
                names.emplace_back(name.GetData());
            KxUSysFile::FindRelease(entry);
        }
        KxUSysFile::FindCloseIfOpen(find);
        for (const std::u16string& name : names) {
            bool done = false;
            for (const std::u16string& earlier : loaded)
                done = done || KxUWcsCompareNoCase(earlier.c_str(), name.c_str()) == 0;
            if (done) continue;
            loaded.push_back(name);
            KxUString path;
            KxUSysFile::JoinPath(languageFolder.GetData(), name.c_str(), &path, true);
            ReadNameFile(path.GetData(), prefix);
        }
        // Answering false makes ForEachLanguage go on to the remaining languages.
        return false;
    });
    return true;
}

bool KxUResource::GetLanguageNames(KxUString* language, KxUString* defaultSublanguage, int32_t form) {
    return KxUSysLocale::GetLanguageNames(language, defaultSublanguage, form);
}

KxUResourceFileIterator::KxUResourceFileIterator(const char16_t* subfolder, uint32_t mask)
    : m_mask(mask), m_returned(new KxUDict) {
    KxUDict::NewWStringDict(m_returned);
    m_subfolder.Assign(subfolder ? subfolder : u"");
    // A new iterator already stands on its first file, or is invalid if there is none.
    Next();
}

KxUResourceFileIterator::~KxUResourceFileIterator() {
    // The iterator may be deleted before the walk ends, while a folder search is still open.
    KxUSysFile::FindCloseIfOpen(static_cast<KxUSysFileFind*>(m_find));
    m_returned->ClearWStringsFreeingKeys();
    delete m_returned;
}

// Walks the admitted locations in index order. A name already seen is passed over, so a file in
// location 2 hides one of the same name in 4.
void KxUResourceFileIterator::Next() {
    m_valid = false;
    for (;;) {
        KxUSysFileFind* find = static_cast<KxUSysFileFind*>(m_find);
        if (find && KxUSysFile::FindHasEntry(find)) {
            KxUSysFileEntry* entry = KxUSysFile::FindGetEntry(find);
            KxUString name;
            KxUSysFile::FindGetName(entry, &name);
            KxUSysFile::FindRelease(entry);
            // The search moves on before the name is judged, so a continue, or the next call,
            // starts at the following entry.
            KxUSysFile::FindNext(find);
            if (!name.GetData() || m_returned->FindWString(name.GetData(), nullptr)) continue;
            m_returned->AddWString(name.GetData(), nullptr);
            const char16_t* sub = m_subfolder.GetLength() ? m_subfolder.GetData() : nullptr;
            // Only this location's bit is passed, so m_path is the file just listed or, for 7 and
            // 8, possibly its copy. For those two the search is repeated with the full mask to get
            // the path that FindFile gives for that mask.
            if (!KxUResource::FindFile(sub, name.GetData(), &m_path, 1u << m_location)) continue;
            if (m_location == 7 || m_location == 8)
                KxUResource::FindFile(sub, name.GetData(), &m_path, m_mask);
            m_name.Swap(name);
            m_valid = true;
            return;
        }
        KxUSysFile::FindCloseIfOpen(find);
        // Cleared because the loop can return or skip locations without opening another search,
        // and the destructor closes whatever m_find holds.
        m_find = nullptr;
        // Past location 8 each further call ends here, with m_valid still false.
        if (++m_location > 8) return;
        const char16_t* location = KxUResource::GetSearchLocation(m_location);
        if (!(m_mask & (1u << m_location)) || !location || !*location) continue;
        KxUString folder;
        if (m_subfolder.GetLength())
            KxUSysFile::JoinPath(location, m_subfolder.GetData(), &folder, true);
        else
            folder.Assign(location);
        m_find = KxUSysFile::FindFirst(folder.GetData());
    }
}

KxUResourceFileIterator* KxUResource::FindFiles(const char16_t* subfolder, uint32_t mask) {
    // Creates the subfolder in locations 0 and 1 as FindFile does, before the iterator lists them.
    // The caller owns the iterator and releases it with DeleteIterator.
    if (subfolder && *subfolder) {
        for (int32_t i = 0; i < 2; ++i) {
            if (!(mask & (1u << i)) || g_locations[i].GetLength() == 0) continue;
            KxUString folder;
            KxUSysFile::JoinPath(g_locations[i].GetData(), subfolder, &folder, true);
            KxUSysFile::CreateDirectories(folder.GetData());
        }
    }
    return new KxUResourceFileIterator(subfolder, mask);
}

void KxUResource::DeleteIterator(KxUResourceFileIterator* iterator) {
    delete iterator;
}
