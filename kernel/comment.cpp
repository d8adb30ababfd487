/*
 * Stores single comments and owned lists of them in two forms: a binary one whose fields depend on
 * the file version, and a structured one where one routine both writes and reads. The list
 * routines frame the per-comment ones with a count or with a "comments" element. Strings belong to
 * their comment and comments to their list, so merging moves pointers while copying builds new
 * objects.
 */
#include "kernel/comment.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "runtime/sys_info.h"
#include "runtime/sys_time.h"
#include "runtime/text_hash.h"
#include "storage/object_stream.h"
#include "storage/xml_stream.h"

namespace {

// Version thresholds of the binary form.
constexpr int32_t kWideTimeVersion = 5;
constexpr int32_t kIdVersion = 47;
constexpr int32_t kStatusVersion = 52;
// Room reserved before reading, whatever count the data claims.
constexpr int32_t kCommentReserve = 128;
// Structured streams above this version wrap the time in an element of its own.
constexpr int32_t kCreatedDateVersion = 75;

KxUComponent g_comment_component;

constexpr const char16_t* kStatusNames[] = {u"new", u"active", u"approved", u"resolved"};

// A text element's content, written as it stands or read into a heap string (left as it was
// when the element or its text is missing).
bool SerialiseTextElement(KxUXMLStream* stream, const char16_t* name, char16_t** text) {
    // An absent element counts as success when reading, since the field simply keeps its value,
    // but failing to open one when writing is an error.
    if (!stream->BeginElement(name, !stream->IsWriting())) return !stream->IsWriting();
    // A null string is skipped when writing, so the element is still there but gets no text.
    if (!stream->IsWriting() || *text) stream->WideText(text);
    return stream->EndElement(name);
}

// Line feeds become carriage return and line feed; a pair already there stays one pair.
void CarriageReturnsBeforeLineFeeds(char16_t** text) {
    if (!*text) return;
    KxUString out;
    for (const char16_t* p = *text; *p; ++p) {
        // The first character is tested before p[-1], so a leading line feed never looks in front
        // of the buffer. "a\nb" becomes "a\r\nb", while "a\r\nb" passes unchanged, so repeated
        // loads do not pile up carriage returns.
        if (*p == u'\n' && (p == *text || p[-1] != u'\r')) out.AppendChar(u'\r');
        out.AppendChar(*p);
    }
    // Replaced only after the loop, because p walks the old buffer until then.
    KxUWcsAssign(text, out.GetData());
}

// Mixes the same five fields that Equals compares, so equal comments get equal hashes. Unequal
// ones may collide, which is why Merge still confirms a match with Equals.
uint64_t HashOf(const KxOpComment& comment) {
    uint64_t hash = uint64_t(comment.created) * 0x9E3779B97F4A7C15ull ^ uint64_t(comment.id);
    hash = hash * 31 + uint64_t(uint32_t(comment.status));
    for (const char16_t* text : {comment.body, comment.user})
        hash = hash * 1099511628211ull ^ (text ? KxUTextHash(text, KxUWcsLen(text)) : 0x5bd1e995u);
    return hash;
}

// The caller owns the result. A string that comes back without data stays null, so a null body
// survives a round trip.
char16_t* ReadHeapString(KxUReadStream& stream) {
    KxUString text;
    stream.ReadWideString(text);
    char16_t* out = nullptr;
    if (text.GetData()) KxUWcsAssign(&out, text.GetData());
    return out;
}

}  // namespace

void KxOpComment::Init() {
    if (!KxUComponent::Init(&g_comment_component, "KxOpComment")) return;
    KxUError::Init();
    KxUString::Init();
}

void KxOpComment::Term() {
    // Takes the parts down in the reverse order of Init.
    if (!KxUComponent::Term(&g_comment_component)) return;
    KxUString::Term();
    KxUError::Term();
}

int32_t KxOpComment::IsInitialised() {
    return g_comment_component.initCount;
}

const char16_t* KxOpComment::GetStatusName(int32_t status) {
    // The range check guards the table, because Read stores whatever number the stream holds. A
    // status of 7 gives null here.
    return status >= eCOMMENT_NEW && status <= eCOMMENT_RESOLVED ? kStatusNames[status] : nullptr;
}

int32_t KxOpComment::StatusOfName(const char16_t* name) {
    for (int32_t status = eCOMMENT_NEW; status <= eCOMMENT_RESOLVED; ++status)
        if (name && KxUWcsEqual(name, kStatusNames[status])) return status;
    return eCOMMENT_NEW;
}

KxOpComment::KxOpComment(const char16_t* body, int32_t status, const char16_t* user, int64_t id)
    : created(KxUSysTime::Now()), id(id), status(status) {
    KxUWcsAssign(&this->body, body);
    // Only a null user leads to the login lookup; an empty string counts as given. When the lookup
    // fails, the user stays null.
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
    // Older files keep only the low 32 bits: 0x123456789 is stored as 0x23456789. The order and
    // thresholds here must match Read, as nothing in the data marks the fields.
    if (version < kWideTimeVersion)
        stream.WriteUInt32(uint32_t(created));
    else
        stream.WriteUInt64(uint64_t(created));
    if (version >= kIdVersion) stream.WriteUInt64(uint64_t(id));
    if (version >= kStatusVersion) stream.WriteInt32Value(status);
}

void KxOpComment::Read(KxUReadStream& stream, int32_t version) {
    // ReadHeapString hands back new pointers that overwrite the members, so the old strings have
    // to be released first.
    KxUWcsFree(user);
    KxUWcsFree(body);
    user = ReadHeapString(stream);
    body = ReadHeapString(stream);
    created = version < kWideTimeVersion ? int64_t(stream.ReadUInt32()) : int64_t(stream.ReadUInt64());
    // Fields too new for the version keep their present values, which for a fresh comment are id 0
    // and status new.
    if (version >= kIdVersion) id = int64_t(stream.ReadUInt64());
    if (version >= kStatusVersion) status = stream.ReadInt32();
}

bool KxOpComment::Serialise(KxUXMLStream* stream) {
    const bool writing = stream->IsWriting();
    uint64_t storedId = uint64_t(id);
    stream->IdAttribute(u"id", &storedId);
    KxUString statusName;
    // A status without a name is written as "new", so an out-of-range number does not survive the
    // structured form.
    if (writing) statusName.Assign(GetStatusName(status) ? GetStatusName(status) : kStatusNames[0]);
    const bool hasStatus = stream->TextAttribute(u"status", &statusName);
    bool ok = SerialiseTextElement(stream, u"user", &user);
    // The call stands before the && so that the body is still handled after the user has failed.
    ok = SerialiseTextElement(stream, u"body", &body) && ok;
    // Version 76 is the first with the wrapper; at 75 the date still sits directly in the comment.
    if (stream->GetVersion() > kCreatedDateVersion) {
        if (stream->BeginElement(u"createddate", !writing)) {
            stream->SerialiseDate(&created, !writing);
            ok = stream->EndElement(u"createddate") && ok;
        }
    } else {
        stream->SerialiseDate(&created, !writing);
    }
    if (!writing) {
        id = int64_t(storedId);
        // A missing attribute sets the status to new instead of keeping the earlier value.
        status = StatusOfName(hasStatus ? statusName.GetData() : nullptr);
        CarriageReturnsBeforeLineFeeds(&body);
    }
    return ok;
}

void KxOpCommentList::Clear() {
    // Resize only drops the pointers, as Merge relies on, so the comments are deleted first.
    for (int32_t i = 0; i < m_comments.GetLength(); ++i) delete m_comments.GetAt(i);
    m_comments.Resize(0);
}

void KxOpCommentList::AppendCopies(KxOpComment* const* first, KxOpComment* const* last) {
    m_comments.Reserve(m_comments.GetLength() + int32_t(last - first));
    for (KxOpComment* const* p = first; p < last; ++p) m_comments.PushBack(new KxOpComment(**p));
}

void KxOpCommentList::Merge(KxOpCommentList& other) {
    // Merged into itself, a list would find each comment equal to itself and delete it.
    if (&other == this) return;
    // Only what this list held before the merge counts: comments moved in are not compared.
    std::unordered_multimap<uint64_t, const KxOpComment*> held;
    held.reserve(size_t(m_comments.GetLength()));
    for (int32_t i = 0; i < m_comments.GetLength(); ++i)
        held.emplace(HashOf(*m_comments.GetAt(i)), m_comments.GetAt(i));
    for (int32_t i = 0; i < other.GetCount(); ++i) {
        KxOpComment* comment = other.GetAt(i);
        // The hash narrows the search to a few candidates. The map points at the comments
        // themselves, so growth of m_comments does not disturb it.
        const auto range = held.equal_range(HashOf(*comment));
        const bool duplicate = std::any_of(range.first, range.second,
                                           [&](const auto& entry) { return entry.second->Equals(*comment); });
        if (duplicate) {
            delete comment;
        } else {
            m_comments.PushBack(comment);
        }
    }
    // Each pointer has been deleted or moved by now, so other must drop them without deleting.
    other.m_comments.Resize(0);
}

void KxOpCommentList::Write(KxUWriteStream& stream) const {
    stream.WriteInt32Value(m_comments.GetLength());
    for (int32_t i = 0; i < m_comments.GetLength(); ++i)
        m_comments.GetAt(i)->Write(stream, stream.schemaVersion);
}

void KxOpCommentList::Read(KxUReadStream& stream) {
    // The binary read replaces the contents, unlike Serialise, which appends.
    Clear();
    const int32_t count = stream.ReadCount();
    // A damaged count such as 1 << 30 reserves room for 128 at most; beyond that the list grows
    // only with comments really read.
    m_comments.Reserve(std::min(count, kCommentReserve));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        auto* comment = new KxOpComment;
        comment->Read(stream, stream.schemaVersion);
        // A comment cut short by the error is discarded, so the list holds only complete ones.
        if (stream.error) {
            delete comment;
            break;
        }
        m_comments.PushBack(comment);
    }
}

bool KxOpCommentList::Serialise(KxUXMLStream* stream) {
    const bool writing = stream->IsWriting();
    if (writing && m_comments.GetLength() == 0) return true;
    if (!stream->BeginElement(u"comments", !writing)) return !writing;
    bool ok = true;
    if (writing) {
        for (int32_t i = 0; i < m_comments.GetLength(); ++i) {
            ok = stream->BeginElement(u"comment", false) && ok;
            ok = m_comments.GetAt(i)->Serialise(stream) && ok;
            ok = stream->EndElement(u"comment") && ok;
        }
    } else {
        KxUString name;
        // The child's name is not checked: each child is read as a comment, and the name found is
        // kept to close the same element.
        while (stream->NextChildElement(&name)) {
            auto* comment = new KxOpComment;
            ok = comment->Serialise(stream) && ok;
            // The comment is kept even when its Serialise failed; the failure shows only in the
            // result.
            m_comments.PushBack(comment);
            ok = stream->EndElement(name.GetData()) && ok;
        }
    }
    return stream->EndElement(u"comments") && ok;
}
