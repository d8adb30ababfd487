#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "scene/attribute.h"

// The publishing data on the root node of a published model: what the publisher entered, the
// publish date and the publisher's choices about the document. Others may point at it weakly.
// The open password lives in memory only: it is never stored, listed or shown, and its buffer is
// wiped whenever it is replaced, cleared or freed.
class KX_API KxOaExPublishAttribute : public KxOaPassiveAttribute, public KxUWeakReferenceTarget {
public:
    // Component "KxOaPublishAttribute"; the attribute bases must have been started.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    static constexpr uint32_t kPasswordProtected = 0x1;
    static constexpr uint32_t kNew = 0x4;  // made by a constructor, never stored
    static constexpr uint32_t kEdited = 0x20;
    static constexpr uint32_t kCanResave = 0x40;

    // The texts in their stored order around the two times.
    enum Text : int32_t {
        eTitle,
        eSubject,
        eAuthor,
        ePublisher,
        eCopyright,
        ePublishedFor,
        eComments,
        eKeywords,
        eTextCount
    };

    KxOaExPublishAttribute();
    // No names and a fresh flag word of its own; the publish flags (with kNew), every text, the
    // open password and both times copied.
    explicit KxOaExPublishAttribute(const KxOaExPublishAttribute* source);
    ~KxOaExPublishAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExPublishAttribute); }
    // A new attribute stores its flags without kNew, one read back adds kEdited; one read without
    // kCanResave cannot be written (error 16).
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;  // also clears the open password
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    KxOaSceneBase* Clone(KxOaCopyContext*) override { return this; }

    uint32_t GetPublishFlags() const { return m_publishFlags; }
    void SetPublishFlags(uint32_t flags) { m_publishFlags = flags; }
    const char16_t* GetText(Text which) const { return m_texts[which].GetData(); }  // null when not set
    void SetText(Text which, const char16_t* text) { m_texts[which].Assign(text); }
    int64_t GetPublishDate() const { return m_publishDate; }
    void SetPublishDate(int64_t time) { m_publishDate = time; }
    uint64_t GetReservedTime() const { return m_reservedTime; }
    void SetReservedTime(uint64_t time) { m_reservedTime = time; }
    const char16_t* GetOpenPassword() const { return m_password; }  // null when none
    void SetOpenPassword(const char16_t* password);
    void ClearOpenPassword();

    static int32_t s_type;

private:
    uint32_t m_publishFlags = kNew;
    KxUString m_texts[eTextCount];
    int64_t m_publishDate = 0;
    uint64_t m_reservedTime = 0;
    char16_t* m_password = nullptr;  // KxUMemory, m_passwordUnits units with the terminator
    int32_t m_passwordUnits = 0;
};
