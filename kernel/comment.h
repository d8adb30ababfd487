#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;

// One review comment: text, author, creation time (seconds since 1970, UTC), id and review status.
class KX_API KxOpComment {
public:
    enum Status : int32_t {
        eCOMMENT_NEW = 0,
        eCOMMENT_ACTIVE = 1,
        eCOMMENT_APPROVED = 2,
        eCOMMENT_RESOLVED = 3
    };

    // The component "KxOpComment": error reporting and strings.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // The stored name of a status ("new", "active", "approved", "resolved"); null for others.
    static const char16_t* GetStatusName(int32_t status);
    // The status of a stored name; new for a missing or unknown one.
    static int32_t StatusOfName(const char16_t* name);

    KxOpComment() = default;  // no body, no user, time 0, id 0, new
    // Without a user the login name of the current user; created now.
    KxOpComment(const char16_t* body, int32_t status, const char16_t* user, int64_t id);
    KxOpComment(const KxOpComment& other);
    KxOpComment& operator=(const KxOpComment&) = delete;
    ~KxOpComment();

    // Same body and user (null equals null), time, id and status.
    bool Equals(const KxOpComment& other) const;
    // The binary form at file version version: user, body, time (32 bits below 5), id from 47,
    // status from 52.
    void Write(KxUWriteStream& stream, int32_t version) const;
    void Read(KxUReadStream& stream, int32_t version);
    // The structured form, one routine for both ways: attributes "id" and "status", elements
    // "user" and "body", then the time (in an element "createddate" above version 75). A body
    // read back has a carriage return before each line feed.
    bool Serialise(KxUXMLStream* stream);

    char16_t* body = nullptr;
    char16_t* user = nullptr;
    int64_t created = 0;
    int64_t id = 0;
    int32_t status = eCOMMENT_NEW;
};

// Owned comments in display order. A read that meets a stream error keeps what it read so far.
class KX_API KxOpCommentList {
public:
    KxOpCommentList() = default;
    KxOpCommentList(const KxOpCommentList&) = delete;
    KxOpCommentList& operator=(const KxOpCommentList&) = delete;
    ~KxOpCommentList() { Clear(); }

    int32_t GetCount() const { return m_comments.GetLength(); }
    KxOpComment* GetAt(int32_t index) const { return m_comments.GetAt(index); }
    void Append(KxOpComment* comment) { m_comments.PushBack(comment); }  // the list takes it
    // Deletes the comments the predicate names, in one pass; the others keep their order.
    template <typename Predicate>
    void RemoveWhere(Predicate doomed) {
        KxUDeleteOwnedWhere(m_comments, doomed);
    }
    void Clear();
    void AppendCopies(const KxOpCommentList& other) {
        AppendCopies(other.m_comments.Begin(), other.m_comments.End());
    }
    void AppendCopies(KxOpComment* const* first, KxOpComment* const* last);
    // Each of other's comments moves to the end of this list unless this list held an equal one
    // before the merge began; those are deleted. Other ends empty.
    void Merge(KxOpCommentList& other);
    void Swap(KxOpCommentList& other) { m_comments.Swap(other.m_comments); }

    // The stream's own version decides the form (its schema version).
    void Write(KxUWriteStream& stream) const;
    void Read(KxUReadStream& stream);
    // The element "comments": written only when the list has comments; read comments are
    // appended (the list is not cleared first).
    bool Serialise(KxUXMLStream* stream);

private:
    KxUPtrVector<KxOpComment> m_comments;
};
