#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "storage/guid.h"

class KxOpProgress;
class KxOpSheetInfo;

// The request of one load or save: where the bytes are, the name that picks the plug-in and becomes
// the document's file name, the name used in messages, and the sheet inside a container that is
// meant. A relative path is made absolute against the current directory at construction, and a
// sheet written after the path on a second line is split off as the inner name.
class KX_API KxOpFileRequest {
public:
    KxOpFileRequest(const char16_t* path, const char16_t* displayName, const char16_t* sourceUrl,
                    KxOpProgress* progress, uint8_t flag);
    // The display name and the source URL start as the resolved path.
    KxOpFileRequest(const char16_t* path, KxOpProgress* progress, uint8_t flag);
    KxOpFileRequest(const KxOpFileRequest&) = delete;
    KxOpFileRequest& operator=(const KxOpFileRequest&) = delete;

    // The path, with a line feed and the inner name after it when there is one.
    void GetFullName(KxUString* out) const;
    bool HasInnerName() const { return m_innerName.GetLength() > 0; }

    const char16_t* GetPath() const { return m_path.GetData(); }
    const char16_t* GetDisplayName() const { return m_displayName.GetData(); }
    const char16_t* GetSourceUrl() const { return m_sourceUrl.GetData(); }
    const char16_t* GetInnerName() const { return m_innerName.GetData(); }
    const char16_t* GetSheetName() const { return m_sheetName.GetData(); }
    KxOpSheetInfo* GetSheet() const { return m_sheet; }
    KxOpProgress* GetProgress() const { return m_progress; }
    bool HasProgress() const { return m_progress != nullptr; }
    uint8_t GetFlag() const { return m_flag; }
    void GetFileId(KxUGuid* out) const { *out = m_fileId; }

    // Plain copies: nothing is resolved or split.
    void SetPath(const char16_t* text) { m_path.Assign(text); }
    void SetDisplayName(const char16_t* text) { m_displayName.Assign(text); }
    void SetSourceUrl(const char16_t* text) { m_sourceUrl.Assign(text); }
    void SetInnerName(const char16_t* text) { m_innerName.Assign(text); }
    void SetSheetName(const char16_t* text) { m_sheetName.Assign(text); }
    void SetFileId(const KxUGuid& id) { m_fileId = id; }
    void SetSheet(KxOpSheetInfo* sheet) { m_sheet = sheet; }
    // The request loads the sheet: its own source file with the id inside that file when it has
    // one other than this file, else its id in this file; and the sheet itself (not owned), its
    // name and GUID.
    void PointAtSheet(KxOpSheetInfo* sheet);

private:
    void SplitInnerName();

    KxUString m_path;
    KxUString m_displayName;
    KxUString m_sourceUrl;
    KxUString m_innerName;
    KxUString m_sheetName;
    KxUGuid m_fileId;
    KxOpSheetInfo* m_sheet = nullptr;  // not owned
    KxOpProgress* m_progress;          // not owned
    uint8_t m_flag;
};
