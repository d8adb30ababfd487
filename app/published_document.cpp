// The extraction of a published program's document. Whatever fails after the folder was made takes
// the folder (and the file begun in it) away again, so that a start in normal mode leaves nothing.
#include "app/published_document.h"

#include <cstdint>

#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

constexpr uint64_t kCopyBlockBytes = 2048;

// The bytes [from, to) of the program file into the new file; false when a read came short of to
// or a write failed.
bool CopyDocumentRange(FILE* program, uint64_t from, uint64_t to, FILE* document) {
    if (!KxUSysFile::Seek(program, int64_t(from), true)) return false;
    char block[kCopyBlockBytes];
    for (uint64_t at = from; at < to;) {
        const size_t wanted = size_t(to - at < kCopyBlockBytes ? to - at : kCopyBlockBytes);
        const size_t read = KxUSysFile::Read(block, sizeof block, 1, wanted, program);
        if (read > 0 && KxUSysFile::WriteBytes(block, read, document) != read) return false;
        if (read != wanted) return false;
        at += read;
    }
    return true;
}

// Copies the document into a new folder of the default file folder; false leaves nothing behind.
bool ExtractInto(FILE* program, const QuarloPublishedTrailer& trailer, const char16_t* name,
                 QuarloPublishedExtraction* out) {
    KxUString parent, folder, document;
    if (!KxUSysFile::GetDefaultDirectory(&parent) || !QuarloMakePrivateFolder(parent.GetData(), &folder))
        return false;
    bool copied = false;
    if (KxUSysFile::JoinPath(folder.GetData(), name, &document, true)) {
        if (FILE* file = QuarloCreatePrivateFile(document.GetData())) {
            copied = CopyDocumentRange(program, trailer.documentOffset, trailer.trailerOffset, file);
            copied = KxUSysFile::Close(file) && copied;
            if (!copied) KxUSysFile::DeleteFile(document.GetData(), true);
        }
    }
    if (!copied) {
        KxUSysFile::RemoveDirectory(folder.GetData());
        return false;
    }
    out->document.assign(document.GetData(), size_t(document.GetLength()));
    out->folder.assign(folder.GetData(), size_t(folder.GetLength()));
    return true;
}

}  // namespace

bool QuarloPublishedDocumentName(const char16_t* programPath, KxUString* out) {
    KxUString name;
    // Both separators split: no part of the program's path but its last component names the file.
    if (!out || !KxUSysFile::GetFileName(programPath, &name) || name.GetLength() == 0) return false;
    return KxUSysFile::ReplaceExtension(name.GetData(), u"vqd", out) && out->GetLength() > 0;
}

QuarloPublishedStart QuarloExtractPublishedDocument(const char16_t* programPath,
                                                    const QuarloPublishedQuestion& ask,
                                                    QuarloPublishedExtraction* out) {
    if (!out) return QuarloPublishedStart::eNormal;
    *out = QuarloPublishedExtraction();
    KxUString name;
    uint64_t size = 0;
    if (!QuarloPublishedDocumentName(programPath, &name)) return QuarloPublishedStart::eNormal;
    FILE* program = KxUSysFile::Open(programPath, 0, 3, 1, 0, 0, 0);
    if (!program) return QuarloPublishedStart::eNormal;
    QuarloPublishedTrailer trailer;
    QuarloPublishedStart start = QuarloPublishedStart::eNormal;
    if (KxUSysFile::GetSize(programPath, &size) && QuarloReadPublishedTrailer(program, size, &trailer)) {
        if ((trailer.passwordRequired || !trailer.title.empty()) && ask && !ask(trailer))
            start = QuarloPublishedStart::eCancelled;
        else if (ExtractInto(program, trailer, name.GetData(), out))
            start = QuarloPublishedStart::eExtracted;
    }
    KxUSysFile::Close(program);
    QuarloForgetText(&trailer.password);
    return start;
}

bool QuarloRemovePublishedFolder(const std::u16string& folder) {
    return !folder.empty() && KxUSysFile::RemoveDirectory(folder.c_str());
}
