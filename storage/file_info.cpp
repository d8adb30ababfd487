// File information and its JSON form.
#include "storage/file_info.h"

#include "storage/json_stream.h"

// The flags are copied whole, so an item absent in the source becomes absent here as well.
KxUFileInfo& KxUFileInfo::operator=(const KxUFileInfo& other) {
    // Keeps Assign from being handed this record's own id text.
    if (this == &other) return *this;
    m_flags = other.m_flags;
    m_modificationTime = other.m_modificationTime;
    m_revisionId.Assign(other.m_revisionId.GetData());
    m_size = other.m_size;
    m_permissions = other.m_permissions;
    return *this;
}

void KxUFileInfo::SetModificationTime(uint64_t seconds) {
    m_modificationTime = seconds;
    m_flags |= eModificationTime;
}

void KxUFileInfo::SetRevisionId(const char16_t* id) {
    m_revisionId.Assign(id);
    m_flags |= eRevisionId;
}

void KxUFileInfo::SetSize(uint64_t bytes) {
    m_size = bytes;
    m_flags |= eSize;
}

void KxUFileInfo::SetPermissions(int32_t mode) {
    m_permissions = mode;
    m_flags |= ePermissions;
}

// Two records that share no kind of evidence are not the same version: size 10 on both sides with
// neither id nor time falls through to the last line and answers false.
bool KxUFileInfo::IsSameVersion(const KxUFileInfo& a, const KxUFileInfo& b) {
    if (a.HasSize() && b.HasSize() && a.m_size != b.m_size) return false;
    // Once both ids are present the times no longer matter: equal ids with times 1 and 2 are still
    // the same version.
    if (a.HasRevisionId() && b.HasRevisionId())
        return KxUWcsCompare(a.m_revisionId.GetData(), b.m_revisionId.GetData()) == 0;
    return a.HasModificationTime() && b.HasModificationTime() && a.m_modificationTime == b.m_modificationTime;
}

KxUJsonStream& KxUFileInfo::WriteJson(KxUJsonStream& stream, const KxUFileInfo& info) {
    stream.BeginObject();
    if (info.HasModificationTime()) {
        stream.SetName("ModificationTime");
        stream.WriteInt64(int64_t(info.m_modificationTime));
    }
    if (info.HasRevisionId()) {
        stream.SetName("RevisionId");
        stream.WriteWideString(info.m_revisionId.GetData());
    }
    if (info.HasSize()) {
        stream.SetName("FileSize");
        stream.WriteUInt64(info.m_size);
    }
    if (info.HasPermissions()) {
        stream.SetName("Permissions");
        stream.WriteInt32(info.m_permissions);
    }
    stream.EndObject();
    return stream;
}

// The marks are cleared even when the text holds no object, so nothing from before the call stays
// marked.
KxUJsonStream& KxUFileInfo::ReadJson(KxUJsonStream& stream, KxUFileInfo& info) {
    const bool entered = stream.EnterObject();
    info.m_flags = 0;
    if (!entered) return stream;
    if (stream.HasMember("ModificationTime")) {
        const int64_t time = stream.ReadInt64();
        // The stream's error persists from member to member, so this check also drops well-formed
        // members after a malformed one.
        if (!stream.HasError()) info.SetModificationTime(uint64_t(time));
    }
    if (stream.HasMember("RevisionId")) {
        KxUString id;
        stream.ReadWideString(&id);
        if (!stream.HasError()) info.SetRevisionId(id.GetData());
    }
    if (stream.HasMember("FileSize")) {
        const uint64_t size = stream.ReadUInt64();
        if (!stream.HasError()) info.SetSize(size);
    }
    if (stream.HasMember("Permissions")) {
        const int32_t mode = stream.ReadInt32();
        if (!stream.HasError()) info.SetPermissions(mode);
    }
    // Pairs with a successful EnterObject only; the early return above skips it.
    stream.LeaveObject();
    return stream;
}
