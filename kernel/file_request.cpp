/*
 * Builds and edits the description of one load or save. Construction first resolves the text and
 * then splits it at its first line feed, so the folder is joined to the whole text and what
 * follows the line feed becomes the inner name. PointAtSheet can later redirect a finished
 * request.
 */
#include "kernel/file_request.h"

#include "formats/scenes/sheet_info.h"

#include "runtime/sys_file.h"
#include "runtime/url.h"
#include "storage/file_protocol.h"

namespace {

bool IsProtocolUrl(const char16_t* text) {
    const KxUUrl url(text);
    const char16_t* scheme = url.IsValid() ? url.GetScheme() : nullptr;
    return scheme && *scheme && KxUFileProtocolRegistry::Get()->FindByScheme(scheme);
}

// A relative local path becomes absolute against the current directory; anything else stays.
void AssignResolved(const char16_t* text, KxUString* out) {
    KxUString folder;
    // A recognised URL is ruled out before resolving, or it would be joined to the folder like a
    // relative name. If the folder lookup or the resolving fails, the text is kept as given.
    if (text && *text && !KxUSysFile::IsAbsolutePath(text) && !IsProtocolUrl(text) &&
        KxUSysFile::GetCurrentDirectory(&folder) && KxUSysFile::ResolvePath(folder.GetData(), text, out))
        return;
    out->Assign(text);
}

}  // namespace

KxOpFileRequest::KxOpFileRequest(const char16_t* path, const char16_t* displayName, const char16_t* sourceUrl,
                                 KxOpProgress* progress, uint8_t flag)
    : m_progress(progress), m_flag(flag) {
    AssignResolved(path, &m_path);
    AssignResolved(displayName, &m_displayName);
    m_sourceUrl.Assign(sourceUrl);
    SplitInnerName();
}

KxOpFileRequest::KxOpFileRequest(const char16_t* path, KxOpProgress* progress, uint8_t flag)
    : m_progress(progress), m_flag(flag) {
    AssignResolved(path, &m_path);
    // Must run before the two copies below: "m.zor\n3" then gives names without the "\n3".
    SplitInnerName();
    m_displayName.Assign(m_path.GetData());
    m_sourceUrl.Assign(m_path.GetData());
}

void KxOpFileRequest::SplitInnerName() {
    const char16_t* text = m_path.GetData();
    for (int32_t i = 0; i < m_path.GetLength(); ++i) {
        if (text[i] != u'\n') continue;
        m_innerName.Assign(text + i + 1);
        KxUString head;
        // The text pointer refers to the buffer of m_path, so both parts are copied before the
        // swap replaces it.
        head.AssignN(text, i);
        m_path.Swap(head);
        return;
    }
}

void KxOpFileRequest::GetFullName(KxUString* out) const {
    out->Assign(m_path.GetData());
    if (!HasInnerName()) return;
    out->AppendChar(u'\n');
    out->Append(m_innerName.GetData());
}

void KxOpFileRequest::PointAtSheet(KxOpSheetInfo* sheet) {
    // A sheet whose source is this very file (as a file set lists its own sheets) is loaded by its id.
    if (sheet->sourcePath.GetLength() > 0 && !KxUWcsEqual(sheet->sourcePath.GetData(), m_path.GetData())) {
        // Path and inner name change together, because innerId is used with the source file and id
        // with this one.
        m_path.Assign(sheet->sourcePath.GetData());
        m_innerName.Assign(sheet->innerId.GetData());
    } else {
        m_innerName.Assign(sheet->id.GetData());
    }
    m_sheet = sheet;
    m_sheetName.Assign(sheet->GetDisplayName());
    m_fileId = sheet->GetGuid();
}
