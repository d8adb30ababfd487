/*
 * Reads a plug-in's text description into a KxOpPluginConfig, which owns the resulting strings.
 * Load opens the file, has Parse run a ConfigParser over it line by line, and turns a thrown
 * syntax error into a message and a false result. The parser reads a line in one of three ways: as
 * a main setting, as part of the parameter being described, or as string table text, a mode that
 * lasts to the end of the file. Settings go into the config as they are met, so a failed read
 * leaves it partly filled. After the last line, texts still missing are looked up under keys built
 * from the file's stem.
 */
#include "formats/plugins/plugin_config.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/plugins/plugin.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/number_text.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

// Texts are duplicated, not shared, because the destructor frees them; two configs holding one
// pointer would free it twice. The string table holds bare pointers too, so its entries are
// duplicated one by one, keeping their order and so their indexes.
KxOpPluginConfig::KxOpPluginConfig(const KxOpPluginConfig& other)
    : type(other.type),
      capabilities(other.capabilities),
      version(other.version),
      libraryPath(KxUWcsDup(other.libraryPath)),
      name(KxUWcsDup(other.name)),
      format(KxUWcsDup(other.format)),
      extension(KxUWcsDup(other.extension)),
      filter(KxUWcsDup(other.filter)),
      description(KxUWcsDup(other.description)),
      comment(KxUWcsDup(other.comment)),
      programId(KxUStrDup(other.programId)),
      securityModule(KxUStrDup(other.securityModule)),
      dynamicActiveX(other.dynamicActiveX),
      helpFile(KxUWcsDup(other.helpFile)),
      helpContext(other.helpContext) {
    stringTable.Reserve(other.stringTable.GetLength());
    for (int32_t i = 0; i < other.stringTable.GetLength(); ++i)
        stringTable.PushBack(KxUWcsDup(other.stringTable.GetAt(i)));
    parameters.AppendCopies(other.parameters, 0, other.parameters.GetLength());
}

// Wide and narrow texts go back through their own free functions, so a new text field must join
// the group of its character type. The string table does not own what its pointers refer to, hence
// the loop.
KxOpPluginConfig::~KxOpPluginConfig() {
    for (char16_t* text : {libraryPath, name, format, extension, filter, description, comment, helpFile})
        KxUWcsFree(text);
    KxUStrFree(programId);
    KxUStrFree(securityModule);
    for (int32_t i = 0; i < stringTable.GetLength(); ++i) KxUWcsFree(stringTable.GetAt(i));
}

namespace {

// fgets reads at most 1023 bytes of a line; the rest of a longer line comes as the next line.
constexpr int kLineBytes = 1024;

// A null value counts as empty text, since a u16string must not be built from a null pointer.
std::u16string UnknownEnumText(const char16_t* value) {
    return u"Unknown enum value " + std::u16string(value ? value : u"") + u".";
}

[[noreturn]] void Fail(const char16_t* message, int32_t line) {
    throw KxOpConfigSyntaxError(message, line);
}

// Codes 9 to 13 are tab through carriage return. The plain comparison does not depend on the
// locale and takes bytes above 127 as text, even where char is signed.
bool IsValueBlank(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Numbers are ASCII: widening byte by byte keeps every digit and stops the scan at anything else.
void Widen(const char* text, std::u16string* out) {
    out->clear();
    // Without the cast to unsigned char, a byte such as 0xE9 would be sign-extended to 0xFFE9
    // where char is signed.
    for (; *text; ++text) out->push_back(char16_t(static_cast<unsigned char>(*text)));
}

// False when the text does not begin with a number. What follows the number is not examined, so
// "12b" gives 12; limits on the value are left to the caller.
bool ScanInt32(const char* text, int32_t* value) {
    std::u16string wide;
    Widen(text, &wide);
    return KxUScanInt32Prefix(wide.c_str(), value) > 0;
}

bool ScanDouble(const char* text, double* value) {
    std::u16string wide;
    Widen(text, &wide);
    return KxUScanDoublePrefix(wide.c_str(), value) > 0;
}

// The state of one parse: where it reads, its mode, and the parameter being described.
class ConfigParser {
public:
    ConfigParser(KxOpPluginConfig* config, const char16_t* path, FILE* file)
        : m_config(config), m_file(file) {
        KxUString name;
        KxUSysFile::SplitDirAndFileName(path, &name, &m_folder);
        // Library and help paths are resolved against this folder, so it is made absolute once,
        // here. If the current directory cannot be had, the folder stays relative.
        if (!KxUSysFile::IsAbsolutePath(m_folder.GetData())) {
            KxUString cwd, joined;
            if (KxUSysFile::GetCurrentDirectory(&cwd)) {
                KxUSysFile::JoinPath(cwd.GetData(), m_folder.GetData(), &joined, true);
                m_folder.Swap(joined);
            }
        }
        KxOpPluginConfig::GetStem(path, &m_stem);
    }

    void Run() {
        std::vector<char> storage(kLineBytes);
        char* line = storage.data();
        while (std::fgets(line, kLineBytes, m_file)) {
            HandleLine(line);
            // Counted after the line is handled, so that an error thrown from HandleLine carries
            // the number of the line at fault.
            ++m_context.line;
        }
        LookUpMissingTexts();
    }

private:
    // The order of the tests matters. String table mode comes first, so there a line starting with
    // '$' or holding a colon is plain text. Encoding options come next and work inside a parameter
    // as well. Only then is the line split into keyword and value.
    void HandleLine(char* line) {
        // A line the filter rejects is dropped without an error, but Run still counts it.
        if (!KxUResource::FilterLine(&m_context, line, nullptr)) return;
        if (m_stringTable) {
            KxUString text;
            if (!KxUResource::DecodeLine(&m_context, line, &text)) Fail(u"Failed to read string table.");
            // An entry's index is its position among the lines kept, so an empty text is stored as
            // an empty string and not left out, which would shift the later ones.
            m_config->stringTable.PushBack(KxUWcsDup(text.GetData() ? text.GetData() : u""));
            return;
        }
        if (line[0] == '$') {
            if (!KxUResource::ParseEncodingOption(&m_context, line)) Fail(u"Unknown option.");
            return;
        }
        // The split is at the first colon, so later ones stay in the value: "DLL:a:b" gives "DLL"
        // and "a:b". Both halves point into Run's line buffer, which the next read overwrites, so
        // whatever must outlast the line has to be copied.
        char* colon = std::strchr(line, ':');
        if (!colon) Fail(u"Malformed option. No value found.");
        *colon = 0;
        const char* value = colon + 1;
        while (IsValueBlank(*value)) ++value;
        // The same keyword can mean two things: "Name" sets the plug-in's name here in the main
        // mode, but gives a name-typed value while a parameter is open.
        if (m_parameterOpen)
            ParameterLine(line, value);
        else
            MainLine(line, value);
    }

    // Hides the namespace function of the same name and supplies the current line; code that must
    // report another line calls ::Fail.
    [[noreturn]] void Fail(const char16_t* message) const { ::Fail(message, m_context.line); }

    // The value as wide text in the present mode; the failure text when it does not convert.
    void Decode(const char* value, KxUString* out, const char16_t* failure) {
        if (!KxUResource::DecodeLine(&m_context, value, out)) Fail(failure);
    }

    void DecodeNonEmpty(const char* value, char16_t** field, const char16_t* failure, const char16_t* empty) {
        KxUString text;
        Decode(value, &text, failure);
        if (text.GetLength() == 0) Fail(empty);
        KxUWcsAssign(field, text.GetData());
    }

    // Keywords match exactly, case included. A second line for a single setting replaces the
    // first, while parameters accumulate.
    void MainLine(const char* keyword, const char* value) {
        KxUString text;
        if (std::strcmp(keyword, "Type") == 0) {
            uint32_t kind = 0;
            if (!KxOpPluginLookUpKeyword(g_kxPluginKindNames, value, int32_t(std::strlen(value)), &kind))
                UnknownEnum(value, int32_t(std::strlen(value)));
            m_config->type = int32_t(kind);
        } else if (std::strcmp(keyword, "CapBits") == 0) {
            // Pieces between bars are looked up by length, without copying. Keywords with the
            // values 0x10000 and 0x20000 joined by a bar give 0x30000. The bits are stored only
            // once the last piece is known, and a second CapBits line replaces them. A trailing
            // bar leaves a piece of length 0, which is looked up like the others.
            uint32_t bits = 0;
            for (const char* piece = value;;) {
                const char* bar = std::strchr(piece, '|');
                const int32_t n = bar ? int32_t(bar - piece) : int32_t(std::strlen(piece));
                uint32_t bit = 0;
                if (!KxOpPluginLookUpKeyword(g_kxPluginCapabilityNames, piece, n, &bit))
                    UnknownEnum(piece, n);
                bits |= bit;
                if (!bar) break;
                piece = bar + 1;
            }
            m_config->capabilities = bits;
        } else if (std::strcmp(keyword, "Version") == 0) {
            if (!ScanInt32(value, &m_config->version)) Fail(u"Failed to interpret Version integer field.");
        } else if (std::strcmp(keyword, "Name") == 0) {
            DecodeNonEmpty(value, &m_config->name, u"Failed to interpret Name string value.",
                           u"Name value is empty or missing.");
        } else if (std::strcmp(keyword, "DLL") == 0) {
            Decode(value, &text, u"Failed to interpret DLL string value.");
            if (text.GetLength() == 0) Fail(u"DLL value is empty or missing.");
            AssignJoined(&m_config->libraryPath, text.GetData());
        } else if (std::strcmp(keyword, "Format") == 0) {
            DecodeNonEmpty(value, &m_config->format, u"Failed to interpret Format string value.",
                           u"Format value is empty or missing.");
        } else if (std::strcmp(keyword, "Extension") == 0) {
            Decode(value, &text, u"Failed to interpret Extension string value.");
            // The length is tested first, so the first character is read only when there is one.
            if (text.GetLength() == 0 || text.GetData()[0] != u'.')
                Fail(u"Suffix value is empty or missing.");
            KxUWcsAssign(&m_config->extension, text.GetData());
        } else if (std::strcmp(keyword, "Filter") == 0) {
            Decode(value, &text, u"Failed to interpret Filter string value.");
            if (text.GetLength() < 2 || !KxUWcsStartsWith(text.GetData(), u"*."))
                Fail(u"Incorrect format for Filter value.");
            KxUWcsAssign(&m_config->filter, text.GetData());
        } else if (std::strcmp(keyword, "Description") == 0) {
            DecodeNonEmpty(value, &m_config->description, u"Failed to interpret Description string value.",
                           u"Description value is empty or missing.");
        } else if (std::strcmp(keyword, "Comment") == 0) {
            Decode(value, &text, u"Failed to interpret Comment string value.");
            KxUWcsAssign(&m_config->comment, text.GetData() ? text.GetData() : u"");
        } else if (std::strcmp(keyword, "ProgId") == 0) {
            KxUStrAssign(&m_config->programId, value);
        } else if (std::strcmp(keyword, "SecurityModule") == 0) {
            KxUStrAssign(&m_config->securityModule, value);
        } else if (std::strcmp(keyword, "DynamicActiveX") == 0) {
            // Accepts YES, NO, 1 or 0. For NO the second condition is false, so the flag keeps its
            // initial 0.
            int32_t flag = 0;
            if (std::strcmp(value, "YES") == 0)
                flag = 1;
            else if (std::strcmp(value, "NO") != 0 && (!ScanInt32(value, &flag) || (flag != 0 && flag != 1)))
                Fail(u"Failed to interpret DynamicActiveX boolean value.");
            m_config->dynamicActiveX = flag;
        } else if (std::strcmp(keyword, "StringTable") == 0) {
            // Nothing clears this flag again, so the string table has to be the last section; any
            // value on this line is ignored.
            m_stringTable = true;
        } else if (std::strcmp(keyword, "HelpFile") == 0) {
            Decode(value, &text, u"Failed to interpret HelpFile string value.");
            if (text.GetLength() == 0) Fail(u"HelpFile value is empty or missing.");
            if (KxUSysFile::IsAbsolutePath(text.GetData()))
                KxUWcsAssign(&m_config->helpFile, text.GetData());
            else
                AssignJoined(&m_config->helpFile, text.GetData());
        } else if (std::strcmp(keyword, "HelpParam") == 0) {
            int32_t context = 0;
            // -1 is refused because KxOpPlugin starts its help context at that value to stand for
            // none.
            if (!ScanInt32(value, &context) || context == -1)
                Fail(u"Failed to interpret HelpParam integer value.");
            m_config->helpContext = context;
        } else if (std::strcmp(keyword, "Param") == 0) {
            // Param has to come before Id: once a parameter is open, ParameterLine knows no such
            // keyword. It may also be left out, in which case Id opens the parameter.
            Decode(value, &m_displayName, u"Failed to interpret Param string value.");
            m_parameterOpen = true;
        } else if (std::strcmp(keyword, "Id") == 0) {
            m_id.Assign(value);
            m_parameterOpen = true;
        } else if (std::strcmp(keyword, "BeginNameTable") == 0) {
            // The table reader counts its own lines from the one after this.
            KxUResourceParseContext table;
            table.line = m_context.line + 1;
            table.utf8 = m_context.utf8;
            // Parse errors are checked even when the read succeeds. An error without a line of its
            // own is reported at the BeginNameTable line.
            if (!KxUResource::ReadNameTableFrom(m_file, "EndNameTable:", &table, nullptr) ||
                KxUResource::HasParseError(&table))
                ::Fail(u"Failed to add Name Table strings.",
                       table.errorLine ? table.errorLine : m_context.line);
            m_context.line = table.line;
        } else {
            Fail(u"Unknown keyword.");
        }
    }

    // Id may be repeated and leaves the parameter open; a typed value ends it. So "Id:size"
    // followed by "Int32:5" makes one complete parameter, and the next line is read as a main
    // setting again.
    void ParameterLine(const char* keyword, const char* value) {
        KxUData data;
        double real = 0;
        int32_t integer = 0;
        if (std::strcmp(keyword, "Id") == 0) {
            m_id.Assign(value);
            return;
        }
        if (std::strcmp(keyword, "Int32") == 0) {
            if (!ScanInt32(value, &integer)) Fail(u"Failed to interpret Int32 value.");
            data.SetInt32(integer);
        } else if (std::strcmp(keyword, "Float") == 0) {
            if (!ScanDouble(value, &real)) Fail(u"Failed to interpret Float value.");
            // Float, LinearFloat and AngularFloat parse the number alike and differ only in the
            // kind stored with it.
            data.SetDouble(real, KxUData::eReal);
        } else if (std::strcmp(keyword, "LinearFloat") == 0) {
            if (!ScanDouble(value, &real)) Fail(u"Failed to interpret LinearFloat value.");
            data.SetDouble(real, KxUData::eLinear);
        } else if (std::strcmp(keyword, "AngularFloat") == 0) {
            if (!ScanDouble(value, &real)) Fail(u"Failed to interpret AngularFloat value.");
            data.SetDouble(real, KxUData::eAngle);
        } else if (std::strcmp(keyword, "Boolean") == 0) {
            // Only 0 and 1 pass; the words YES and NO, accepted for DynamicActiveX, are errors
            // here.
            if (!ScanInt32(value, &integer) || (integer != 0 && integer != 1))
                Fail(u"Failed to interpret Boolean value.");
            data.SetBool(integer);
        } else if (std::strcmp(keyword, "String") == 0) {
            KxUString text;
            Decode(value, &text, u"Failed to interpret String value.");
            data.SetWString(text.GetData() ? text.GetData() : u"");
        } else if (std::strcmp(keyword, "Name") == 0) {
            KxUName* name = KxUName::Create(nullptr, value, nullptr);
            data.SetName(name);
        } else {
            Fail(u"Unknown parameter type.");
        }
        CompleteParameter(data);
    }

    // Stores the parameter under its id and display name, then resets the parser for the next one.
    // The id must have been given before the value line.
    void CompleteParameter(const KxUData& value) {
        if (m_id.GetLength() == 0) Fail(u"Missing parameter ID.");
        // Without a Param text, the display name comes from the name tables: id "size" is looked
        // up as "dazuro:size".
        if (m_displayName.GetLength() == 0) {
            KxUString8 key;
            key.Format("dazuro:%s", m_id.GetData());
            m_displayName.Assign(KxUName::LookUpUserName(key.GetData()));
        }
        KxUName* name = KxUName::Create(m_displayName.GetData(), m_id.GetData(), nullptr);
        m_config->parameters.AddValue(name, value);
        // Clearing both texts keeps the next parameter from inheriting them: a missing Id is then
        // reported and a missing Param is looked up afresh.
        m_id.Assign("");
        m_displayName.Assign(u"");
        m_parameterOpen = false;
    }

    // Takes a length because a CapBits piece ends at a bar and not at a terminator. The result of
    // the decoding is not checked, as the text only serves the message and an error is thrown
    // either way.
    [[noreturn]] void UnknownEnum(const char* value, int32_t n) {
        KxUString8 piece;
        piece.AssignN(value, n);
        KxUString text;
        KxUResource::DecodeLine(&m_context, piece.GetData() ? piece.GetData() : "", &text);
        throw KxOpConfigUnknownEnumError(text.GetData(), m_context.line);
    }

    // When resolving yields no text, the path is stored as written, so the field is still set.
    void AssignJoined(char16_t** field, const char16_t* relative) const {
        KxUString joined;
        KxUSysFile::ResolvePath(m_folder.GetData(), relative, &joined);
        KxUWcsAssign(field, joined.GetData() ? joined.GetData() : relative);
    }

    // Runs after the last line, when it is known which texts the file gave. An empty text counts
    // as missing, so an empty Comment line does not suppress the lookup.
    void LookUpMissingTexts() {
        const std::pair<char16_t**, const char*> texts[] = {
            {&m_config->name, "_name"},
            {&m_config->description, "_description"},
            {&m_config->comment, "_comment"},
            {&m_config->format, "_format"},
        };
        for (const auto& [field, suffix] : texts) {
            if (*field && **field) continue;
            KxUString8 key;
            // For the stem "viewer" the name is looked up as "kxcfg_viewer_name". A key that is
            // not found leaves the field as it was.
            key.Format("kxcfg_%s%s", m_stem.GetData() ? m_stem.GetData() : "", suffix);
            KxUString text;
            if (KxUResource::LookUpString(key.GetData(), &text)) KxUWcsAssign(field, text.GetData());
        }
    }

    KxOpPluginConfig* m_config;
    FILE* m_file;
    KxUString m_folder;
    KxUString8 m_stem;
    KxUResourceParseContext m_context;
    bool m_stringTable = false;
    bool m_parameterOpen = false;
    KxUString8 m_id;
    KxUString m_displayName;
};

}  // namespace

KxOpConfigSyntaxError::KxOpConfigSyntaxError(const char16_t* message, int32_t line)
    : m_message(KxUWcsDup(message ? message : u"")), m_line(line) {}

// Exception objects may be copied while being thrown or caught, so each copy needs its own message
// for its destructor to free.
KxOpConfigSyntaxError::KxOpConfigSyntaxError(const KxOpConfigSyntaxError& other)
    : m_message(KxUWcsDup(other.m_message)), m_line(other.m_line) {}

KxOpConfigSyntaxError::~KxOpConfigSyntaxError() {
    KxUWcsFree(m_message);
}

// The temporary string lives until the base constructor returns, and that constructor duplicates
// the message.
KxOpConfigUnknownEnumError::KxOpConfigUnknownEnumError(const char16_t* value, int32_t line)
    : KxOpConfigSyntaxError(UnknownEnumText(value).c_str(), line) {}

void KxOpPluginConfig::GetStem(const char16_t* path, KxUString8* out) {
    KxUString name, folder, base, extension;
    KxUSysFile::SplitDirAndFileName(path, &name, &folder);
    KxUSysFile::SplitNameAndExtension(name.GetData(), &base, &extension);
    std::u16string stem = base.GetData() ? base.GetData() : u"";
    // "viewer_enu.x" names the language of "viewer": cut before the last underscore.
    const size_t underscore = stem.rfind(u'_');
    // The test applies to the base name, after the extension is split off. For the base
    // "viewer_enu.x" the underscore is at 6 and the size is 12: 11 is below 12 and index 10 holds
    // the dot, so "viewer" remains. The base "viewer_enu" has size 10 and stays whole. The length
    // test also keeps the index in range.
    if (underscore != std::u16string::npos && underscore + 5 < stem.size() && stem[underscore + 4] == u'.')
        stem.resize(underscore);
    KxUString8::FromWideAscii(stem.c_str(), out);
}

// Throws KxOpConfigSyntaxError on bad input and leaves the file open; closing it is up to the
// caller.
void KxOpPluginConfig::Parse(const char16_t* path, FILE* file) {
    ConfigParser(this, path, file).Run();
}

// On false, errorText holds the reason and the config may already contain settings from before the
// error.
bool KxOpPluginConfig::Load(const char16_t* path, KxUString* errorText) {
    FILE* file = KxUSysFile::IsDirectory(path) ? nullptr : KxUSysFile::Open(path, 0, 3, 2, 3, 0, 0);
    if (!file) {
        errorText->Format(u"Unable to open %s", path ? path : u"");
        return false;
    }
    try {
        // An unknown keyword value is caught below too, as its error type derives from the syntax
        // error. The file is closed on both paths.
        Parse(path, file);
    } catch (const KxOpConfigSyntaxError& error) {
        KxUSysFile::Close(file);
        errorText->Format(u"Config file syntax error: %s(%d) : %s", path, error.GetLine(),
                          error.GetMessage());
        return false;
    }
    KxUSysFile::Close(file);
    // Checked after the whole file is read because CapBits and parameters may come in either
    // order, and only the combination is refused.
    if (parameters.GetLength() > 0 && (capabilities & eCAP_OPTION_SET)) {
        errorText->Format(
            u"Plugin config loaded from \"%s\" has parameters but has also set eCAP_OPTION_SET.", path);
        return false;
    }
    return true;
}
