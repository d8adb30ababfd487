/*
 * Registers the document type for the current user by writing a mime-info package and a desktop
 * entry below the data home. QuarloRegisterShellFileTypes builds both texts and hands them to
 * WriteIfChanged, which leaves a file with equal bytes alone and otherwise replaces it whole. The
 * program's path is escaped twice on its way into the entry, first as a quoted argument and then
 * as a string value.
 */
#include "app/shell_file_types.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/utils.h>

namespace {

// The file's bytes equal content; a file of another size is not read.
bool HasContent(const wxString& path, const std::string& content) {
    wxFile file;
    // Existence is tested first because wxFile::Open logs an error for a missing file, which is
    // the normal case on a first run.
    if (!wxFileExists(path) || !file.Open(path) || file.Length() != wxFileOffset(content.size()))
        return false;
    std::string bytes(content.size(), '\0');
    return file.Read(bytes.data(), bytes.size()) == ssize_t(bytes.size()) && bytes == content;
}

bool WriteIfChanged(const std::string& path8, const std::string& content) {
    const wxString path = wxString::FromUTF8(path8);
    if (HasContent(path, content)) return true;
    const wxFileName name(path);
    // wxTempFile creates its file in the target's folder, so the folder and its missing parents
    // have to exist before it.
    if (!name.DirExists() && !wxFileName::Mkdir(name.GetPath(), 0700, wxPATH_MKDIR_FULL)) return false;
    wxTempFile file(path);
    // Without Commit the temporary file is discarded and the old target stays as it was.
    return file.IsOpened() && file.Write(content.data(), content.size()) && file.Commit();
}

}  // namespace

std::string QuarloDesktopExec(const std::string& program) {
    // Inside the double quotes of an argument: '"', '`', '$' and '\' take a backslash; '%' is a
    // field code unless doubled.
    std::string quoted = "\"";
    for (char c : program) {
        // For the path /a$b this pass gives "/a\$b" in quotes, and the second pass below doubles
        // the backslash to "/a\\$b". A backslash in the path ends up as four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    // Added after the loop, so that its percent sign stays single and is read as the field code
    // for one file.
    quoted += "\" %f";
    // The value is a string of the entry: its own escapes apply before the quoting is read.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            // A raw line break would end the Exec line in the middle of the path.
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string QuarloDesktopEntry(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quarlo\n"
           "Exec=" +
           QuarloDesktopExec(program) +
           "\n"
           "MimeType=application/x-quarlo-document;\n"
           "Terminal=false\n";
}

std::string QuarloMimePackage() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"application/x-quarlo-document\">\n"
           "    <comment>Quarlo Files</comment>\n"
           "    <glob pattern=\"*.vqd\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

std::string QuarloDataHome() {
    wxString home;
    // An empty or relative value is passed over in favour of the folder below the home directory.
    if (wxGetEnv("XDG_DATA_HOME", &home) && wxIsAbsolutePath(home)) return home.utf8_string();
    return (wxGetHomeDir() + "/.local/share").utf8_string();
}

bool QuarloRegisterShellFileTypes(const std::string& program) {
    const std::string home = QuarloDataHome();
    // Both results are taken before they are combined, so a failure of the package does not keep
    // the entry from being written.
    const bool mime = WriteIfChanged(home + "/mime/packages/Quarlo.Document.xml", QuarloMimePackage());
    const bool entry = WriteIfChanged(home + "/applications/Quarlo.desktop", QuarloDesktopEntry(program));
    return mime && entry;
}
