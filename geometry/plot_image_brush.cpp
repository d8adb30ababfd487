// The image brush: its record with the image file and the pixel block, equality and transparency.
#include "geometry/plot_image_brush.h"

#include <algorithm>
#include <cstring>

#include "graphics/appearance/image.h"
#include "runtime/component.h"
#include "runtime/embedded_file.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

// Holds a brush's numeric fields together with an optional image file and an optional block of
// pixels laid out by its header. Pixels are kept as unpadded rows in memory; older records with
// padded rows are packed while reading. Replacing the header drops the pixels, so a block exists
// only beside a header. Transparency is judged from opacity first, then the pixels, then the file.
int32_t KxPlImageBrush::s_type = 0;

namespace {

KxUComponent g_image_brush_component;

// The largest pixel block: streams write a byte run of at most this in one piece.
constexpr uint64_t kImageBrushMaxBlock = 0x7FFFFFFFu;

// Rows x unpadded row bytes, or 0 when that is beyond the largest block.
uint64_t ImageBrushBlockBytes(const KxOglImageHeader& header) {
    const uint64_t row = KxOglImageHeader::GetRowBytes(header.rowLength, header.format);
    // The zero test must come first because row is the divisor. Dividing the limit avoids a
    // product that could overflow: with 3-byte rows, up to 715827882 rows are accepted.
    if (row == 0 || header.rows > kImageBrushMaxBlock / row) return 0;
    return uint64_t(header.rows) * row;
}

}  // namespace

void KxPlImageBrush::Init() {
    // Init and Term go through the component's count; only a call it answers with true registers
    // or unregisters, so the calls must be paired.
    if (!KxUComponent::Init(&g_image_brush_component, "KxPlImageBrush")) return;
    KxOglImageHeader::Init();
    RegisterType(&s_type, "KxPlImageBrush", KxPlBrush::GetClassType(), WriteAdapter,
                 KxOglCreateNode<KxPlImageBrush>, ReadAdapter);
}

void KxPlImageBrush::Term() {
    if (!KxUComponent::Term(&g_image_brush_component)) return;
    UnregisterType(&s_type);
    KxOglImageHeader::Term();
}

int32_t KxPlImageBrush::IsInitialised() {
    return g_image_brush_component.initCount;
}

KxPlImageBrush::~KxPlImageBrush() {
    // The block is freed with the size it was allocated with, so m_pixels and m_pixelBytes must
    // always change together.
    FreePixels();
    KxPlSetNode(&m_header, static_cast<KxOglImageHeader*>(nullptr));
    SetFile(nullptr);
}

void KxPlImageBrush::FreePixels() {
    if (m_pixels) KxPlFreeByteBlock(m_pixels, m_pixelBytes);
    m_pixels = nullptr;
    m_pixelBytes = 0;
}

// The brush holds one reference on the file in m_file; passing null gives it up.
void KxPlImageBrush::SetFile(KxUEmbeddedFile* file) {
    if (file == m_file) return;
    if (file) file->AddRef();
    if (m_file) m_file->Release();
    m_file = file;
}

void KxPlImageBrush::SetHeader(KxOglImageHeader* header) {
    // The old pixels were sized by the old header, so they go first. Call SetPixels after
    // SetHeader, not before.
    FreePixels();
    KxPlSetNode(&m_header, header);
}

// The caller's array must hold rows times unpadded row bytes as the current header gives them. The
// brush keeps its own copy, and after a false return it has no pixels.
bool KxPlImageBrush::SetPixels(const uint8_t* pixels) {
    FreePixels();
    if (!m_header || !pixels) return false;
    const uint64_t bytes = ImageBrushBlockBytes(*m_header);
    if (bytes == 0) return false;
    m_pixels = KxPlNewByteBlock(bytes);
    if (!m_pixels) return false;
    std::memcpy(m_pixels, pixels, size_t(bytes));
    m_pixelBytes = bytes;
    return true;
}

bool KxPlImageBrush::IsTransparent() const {
    if (opacity < 1.0) return true;
    // The pixels are laid out by the header they were read with, so the header sizes the test; a
    // header changed since no longer describes them.
    if (m_pixels && ImageBrushBlockBytes(*m_header) == m_pixelBytes)
        return m_header->HasTransparency(m_pixels);
    // Without a usable block the answer comes from the image file, described by a temporary header
    // with the brush's size, and grey when there is no header.
    const KxOglImageFormat format = m_header ? m_header->format : kGrey;
    const KxOglImageHeader image(uint32_t(GetHeight()), uint32_t(GetWidth()), format);
    return KxOglImageHeader::IsFileTransparent(&image, m_file ? m_file->GetLocalPath() : nullptr);
}

bool KxPlImageBrush::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlImageBrush*>(other);
    // Files are compared by pointer, so two brushes holding separate file objects for the same
    // path are unequal.
    if (!matrix.IsEqual(theirs->matrix) || opacity != theirs->opacity || word != theirs->word ||
        realValue != theirs->realValue || m_file != theirs->m_file)
        return false;
    for (int32_t i = 0; i < 4; ++i)
        if (integers[i] != theirs->integers[i] || reals[i] != theirs->reals[i]) return false;
    if (!KxPlNodesEqual(m_header, theirs->m_header)) return false;
    // Two brushes without pixels match and one without does not match one with; this also keeps
    // null out of memcmp.
    if (!m_pixels || !theirs->m_pixels) return !m_pixels && !theirs->m_pixels;
    return m_pixelBytes == theirs->m_pixelBytes &&
           std::memcmp(m_pixels, theirs->m_pixels, size_t(m_pixelBytes)) == 0;
}

void KxPlImageBrush::Write(KxUWriteStream* stream) {
    matrix.Write(stream);
    stream->WriteReal(opacity);
    for (int32_t value : integers) stream->WriteInt32Value(value);
    for (double value : reals) stream->WriteReal(value);
    stream->WriteKind11Word(word);
    stream->WriteReal(realValue);
    // A file with a null or empty path is written as absent, so it reads back as no file.
    const bool present = m_file && m_file->GetLocalPath() && m_file->GetLocalPath()[0];
    stream->WriteBool(&present);
    if (present) m_file->Write(stream);
    WriteTyped(stream, m_header);
    // Read looks for a pixel count only after a header, so nothing may be written here without
    // one.
    if (!m_header) return;
    const uint32_t n = m_pixels ? uint32_t(m_pixelBytes) : 0;
    stream->WriteUInt32(n);
    if (n) stream->WriteBytes(m_pixels, int32_t(n));
}

void KxPlImageBrush::Read(KxUReadStream* stream) {
    // The header is replaced below without SetHeader, so the old block has to be dropped here.
    FreePixels();
    matrix.Read(stream);
    opacity = stream->ReadReal();
    for (int32_t& value : integers) value = stream->ReadInt32();
    for (double& value : reals) value = stream->ReadReal();
    word = stream->ReadKind11Word();
    realValue = stream->ReadReal();
    ReadFile(stream);
    KxPlSetNode(&m_header, KxPlReadTyped<KxOglImageHeader>(stream));
    if (m_header) ReadPixels(stream);
}

void KxPlImageBrush::ReadFile(KxUReadStream* stream) {
    SetFile(nullptr);
    // Records before this version hold a bare path string; later ones hold a flag and then the
    // file's own record.
    if (stream->dataVersion < kKxPlImageFileRecordVersion) {
        KxUString path;
        stream->ReadWideString(path);
        if (stream->error == 0 && path.GetLength() > 0) SetFile(new KxUEmbeddedFile(path.GetData()));
        return;
    }
    if (!KxPlReadBool(stream) || stream->error) return;
    auto* file = new KxUEmbeddedFile(nullptr);
    // This reference covers the read; SetFile then takes the brush's own, and the local one is
    // released.
    file->AddRef();
    file->Read(stream);
    SetFile(file);
    file->Release();
}

void KxPlImageBrush::ReadPixels(KxUReadStream* stream) {
    const uint32_t n = stream->ReadUInt32();
    if (stream->error) return;
    const bool padded = stream->dataVersion < kKxPlImageFileRecordVersion;
    const uint32_t length = m_header->rowLength;
    const uint64_t rowBytes = KxOglImageHeader::GetRowBytes(length, m_header->format);
    const uint64_t stored = padded ? KxOglImageHeader::GetRowStride(length, m_header->format) : rowBytes;
    const uint64_t rows = m_header->rows;
    // A brush written without pixels says 0 whatever its header.
    if (n == 0) return;
    const bool fits = stored != 0 && rows <= kImageBrushMaxBlock / stored;
    // The stored count must match the header exactly. A nonzero count with zero rows fails too,
    // since the product is then 0.
    if (!fits || rows * stored != n) {
        stream->SetError(16);
        return;
    }
    uint8_t* block = KxPlReadByteBlock(stream, n);
    if (!block) {
        stream->SetError(16);
        return;
    }
    // When stored rows carry no padding, the block just read is adopted without a copy.
    if (stored == rowBytes) {
        m_pixels = block;
        m_pixelBytes = n;
        return;
    }
    // Padded rows are packed at once: everything after reading counts unpadded rows.
    const uint64_t packed = rows * rowBytes;
    m_pixels = packed ? KxPlNewByteBlock(packed) : nullptr;
    if (m_pixels) {
        // Source rows are a stride apart and packed rows touch: with 9-byte rows stored in 12, row
        // 1 moves from offset 12 to offset 9.
        for (uint64_t row = 0; row < rows; ++row)
            std::memcpy(m_pixels + row * rowBytes, block + row * stored, size_t(rowBytes));
        m_pixelBytes = packed;
    }
    KxPlFreeByteBlock(block, n);
}
