#pragma once
// Comment lists read from outside bytes in both their forms, and the streams our writers make of
// them for seeds. The first byte chooses the form (even: the binary form, odd: the structured XML
// form), the second the version; the rest is the list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/comment.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"

inline void KxFuzzCommentsSetUp() {
    static const bool done = [] {
        KxOpComment::Init();
        KxUXMLStream::InitDOM();
        return true;
    }();
    (void)done;
}

inline int32_t KxFuzzCommentsVersion(uint8_t form, uint8_t choice) {
    const int32_t binary[] = {449, 52, 47, 5, 4};
    const int32_t structured[] = {441, 76, 75};
    return form % 2 == 0 ? binary[choice % 5] : structured[choice % 3];
}

// Three comments: a multi-line one, one without a body and one of an unknown status.
inline void KxFuzzFillComments(KxOpCommentList* list) {
    auto* first = new KxOpComment(u"check the valve\nat level 2", KxOpComment::eCOMMENT_ACTIVE, u"ann", 11);
    first->created = 1700000000;  // seeds stay the same from run to run
    list->Append(first);
    auto* second = new KxOpComment(nullptr, KxOpComment::eCOMMENT_RESOLVED, u"bo", 12);
    second->created = 86400;
    list->Append(second);
    auto* third = new KxOpComment(u"\xC4ropen", 9, u"", 13);
    third->created = 5;
    list->Append(third);
}

inline std::vector<uint8_t> KxFuzzCommentsWrite(const KxOpCommentList& list, uint8_t form, uint8_t choice) {
    const int32_t version = KxFuzzCommentsVersion(form, choice);
    std::vector<uint8_t> bytes{form, choice};
    if (form % 2 == 0) {
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            if (writer.Begin(false, false)) {
                writer.schemaVersion = version;
                list.Write(writer);
                writer.End();
            }
        }
        bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
        return bytes;
    }
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, version, 0, 0));
    if (writer && writer->BeginDocument(u"exchange", 1)) {
        const_cast<KxOpCommentList&>(list).Serialise(writer.get());
        writer->EndDocument(u"exchange");
    }
    if (text.GetData()) bytes.insert(bytes.end(), text.GetData(), text.GetData() + text.GetLength());
    return bytes;
}

inline std::vector<uint8_t> KxFuzzCommentsStream(uint8_t form, uint8_t choice) {
    KxFuzzCommentsSetUp();
    KxOpCommentList list;
    KxFuzzFillComments(&list);
    return KxFuzzCommentsWrite(list, form, choice);
}

// The list the bytes hold in the form the first byte names; false when the stream refused them.
inline bool KxFuzzReadCommentList(uint8_t form, int32_t version, const uint8_t* data, size_t size,
                                  KxOpCommentList* list) {
    if (form % 2 == 0) {
        // Binary windows must be 8-byte aligned, as a sink's own buffers are.
        std::vector<uint64_t> words((size + 7) / 8);
        if (size) std::memcpy(words.data(), data, size);
        KxUStreamBuffer sink;
        sink.SetBuffer(words.data(), size, 1);
        KxUReadStream stream(&sink);
        if (!stream.Begin(false, false)) return false;
        stream.schemaVersion = stream.dataVersion = version;
        list->Read(stream);
        const bool ok = stream.error == 0;
        stream.End(true);
        return ok;
    }
    KxUXMLSource source;
    source.data = data;
    source.size = size;
    std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(source, 1));
    if (!reader || !reader->BeginDocument(u"exchange", 1)) return false;
    return list->Serialise(reader.get()) && reader->GetErrorCode() == 0;
}

// A list read is merged with a deep copy of itself, which must leave it as it was, and written;
// what it writes must read back to as many comments.
inline void KxFuzzReadComments(const uint8_t* data, size_t size) {
    KxFuzzCommentsSetUp();
    if (size < 2) return;
    const uint8_t form = data[0];
    const uint8_t choice = data[1];
    KxOpCommentList list;
    if (!KxFuzzReadCommentList(form, KxFuzzCommentsVersion(form, choice), data + 2, size - 2, &list)) return;
    KxOpCommentList copy;
    copy.AppendCopies(list);
    const int32_t count = list.GetCount();
    list.Merge(copy);
    if (list.GetCount() != count || copy.GetCount() != 0) std::abort();
    const std::vector<uint8_t> written = KxFuzzCommentsWrite(list, form, choice);
    KxOpCommentList again;
    if (!KxFuzzReadCommentList(form, KxFuzzCommentsVersion(form, choice), written.data() + 2,
                               written.size() - 2, &again) ||
        again.GetCount() != count)
        std::abort();
}
