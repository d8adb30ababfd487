#include "kernel/comment.h"

#include <algorithm>

#include "runtime/string.h"
#include "runtime/sys_info.h"
#include "runtime/sys_time.h"
#include "storage/object_stream.h"

namespace {

// Version thresholds of the binary form.
constexpr int32_t kWideTimeVersion = 5;
constexpr int32_t kIdVersion = 47;
constexpr int32_t kStatusVersion = 52;
// Room reserved before reading, whatever count the data claims.
constexpr int32_t kCommentReserve = 128;

char16_t* ReadHeapString(KxUReadStream& stream) {
    KxUString text;
    stream.ReadWideString(text);
    char16_t* out = nullptr;
    if (text.GetData()) KxUWcsAssign(&out, text.GetData());
    return out;
}

}  // namespace

KxOpComment::KxOpComment(const char16_t* body, int32_t status, const char16_t* user, int64_t id)
    : created(KxUSysTime::Now()), id(id), status(status) {
    KxUWcsAssign(&this->body, body);
    if (user) {
        KxUWcsAssign(&this->user, user);
    } else {
        KxUString login;
        if (KxUSysInfo::GetUserName(&login)) KxUWcsAssign(&this->user, login.GetData());
    }
}

KxOpComment::KxOpComment(const KxOpComment& other)
    : created(other.created), id(other.id), status(other.status) {
    KxUWcsAssign(&body, other.body);
    KxUWcsAssign(&user, other.user);
}

KxOpComment::~KxOpComment() {
    KxUWcsFree(body);
    KxUWcsFree(user);
}

bool KxOpComment::Equals(const KxOpComment& other) const {
    return KxUWcsEqual(body, other.body) && KxUWcsEqual(user, other.user) && created == other.created &&
           id == other.id && status == other.status;
}

void KxOpComment::Write(KxUWriteStream& stream, int32_t version) const {
    stream.WriteWideString(user);
    stream.WriteWideString(body);
    if (version < kWideTimeVersion)
        stream.WriteUInt32(uint32_t(created));
    else
        stream.WriteUInt64(uint64_t(created));
    if (version >= kIdVersion) stream.WriteUInt64(uint64_t(id));
    if (version >= kStatusVersion) stream.WriteInt32Value(status);
}

void KxOpComment::Read(KxUReadStream& stream, int32_t version) {
    KxUWcsFree(user);
    KxUWcsFree(body);
    user = ReadHeapString(stream);
    body = ReadHeapString(stream);
    created = version < kWideTimeVersion ? int64_t(stream.ReadUInt32()) : int64_t(stream.ReadUInt64());
    if (version >= kIdVersion) id = int64_t(stream.ReadUInt64());
    if (version >= kStatusVersion) status = stream.ReadInt32();
}

void KxOpCommentList::Clear() {
    for (int32_t i = 0; i < m_comments.GetLength(); ++i) delete m_comments.GetAt(i);
    m_comments.Resize(0);
}

void KxOpCommentList::AppendCopies(const KxOpCommentList& other) {
    m_comments.Reserve(m_comments.GetLength() + other.GetCount());
    for (int32_t i = 0; i < other.GetCount(); ++i) m_comments.PushBack(new KxOpComment(*other.GetAt(i)));
}

void KxOpCommentList::Write(KxUWriteStream& stream) const {
    stream.WriteInt32Value(m_comments.GetLength());
    for (int32_t i = 0; i < m_comments.GetLength(); ++i)
        m_comments.GetAt(i)->Write(stream, stream.schemaVersion);
}

void KxOpCommentList::Read(KxUReadStream& stream) {
    Clear();
    const int32_t count = stream.ReadCount();
    m_comments.Reserve(std::min(count, kCommentReserve));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        auto* comment = new KxOpComment;
        comment->Read(stream, stream.schemaVersion);
        if (stream.error) {
            delete comment;
            break;
        }
        m_comments.PushBack(comment);
    }
}
