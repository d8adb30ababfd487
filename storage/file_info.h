#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxUJsonStream;

// What is known about a file without opening it, each item present or absent. Setting an item
// marks it present; only assigning another record clears a mark. Getters answer the stored value
// whatever the marks.
class KX_API KxUFileInfo {
public:
    enum : uint32_t { eModificationTime = 1, eRevisionId = 2, eSize = 4, ePermissions = 8 };

    KxUFileInfo() = default;
    KxUFileInfo(const KxUFileInfo& other) { *this = other; }
    KxUFileInfo& operator=(const KxUFileInfo& other);

    bool HasModificationTime() const { return m_flags & eModificationTime; }
    bool HasRevisionId() const { return m_flags & eRevisionId; }
    bool HasSize() const { return m_flags & eSize; }
    bool HasPermissions() const { return m_flags & ePermissions; }
    uint32_t GetFlags() const { return m_flags; }

    void SetModificationTime(uint64_t seconds);  // since 1970-01-01 UTC
    void SetRevisionId(const char16_t* id);      // the entity tag of a remote file
    void SetSize(uint64_t bytes);
    void SetPermissions(int32_t mode);  // 0x100 owner read, 0x80 owner write
    uint64_t GetModificationTime() const { return m_modificationTime; }
    const char16_t* GetRevisionId() const { return m_revisionId.GetData(); }
    uint64_t GetSize() const { return m_size; }
    int32_t GetPermissions() const { return m_permissions; }

    // Differing sizes differ; else equal revision ids decide when both have one; else both need
    // equal modification times.
    static bool IsSameVersion(const KxUFileInfo& a, const KxUFileInfo& b);

    // One object of the present items ("ModificationTime", "RevisionId", "FileSize",
    // "Permissions"; time and size as decimal strings). Reading marks only the members that read
    // while the stream's error stayed clear: a malformed member and all after it stay absent.
    static KxUJsonStream& WriteJson(KxUJsonStream& stream, const KxUFileInfo& info);
    static KxUJsonStream& ReadJson(KxUJsonStream& stream, KxUFileInfo& info);

private:
    uint32_t m_flags = 0;
    uint64_t m_modificationTime = 0;
    KxUString m_revisionId;
    uint64_t m_size = 0;
    int32_t m_permissions = 0;
};
