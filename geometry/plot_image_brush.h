#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_brushes.h"

class KxOglImageHeader;
class KxUEmbeddedFile;

// Component "KxPlImageBrush": its type and the image header type. An image used as a fill: the
// image's file (shared, compared by identity), its header and its pixels, rows unpadded
// (header rows x row length x bytes per pixel, whatever the stream's row layout was).
//
// A pixel block whose byte count is not the header's, that the stream cannot deliver or that is
// beyond 2^31 - 1 bytes sets error 16 and leaves the header without pixels; no block is sized from
// the header alone. A count of 0 is a brush stored without pixels.
class KX_API KxPlImageBrush : public KxPlBrush {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxPlImageBrush() = default;
    ~KxPlImageBrush() override;  // pixels freed, header and file released
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlImageBrush); }
    // Matrix, opacity, four integers, four reals, word, real, the file (a present flag then the
    // file's record; older streams a path), the header, then the pixel block when a header exists.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    int32_t GetKind() const override { return 1; }
    // Opacity below 1, else the pixels' alpha, else the file's answer.
    bool IsTransparent() const override;

    void SetFile(KxUEmbeddedFile* file);  // counted
    KxUEmbeddedFile* GetFile() const { return m_file; }
    void SetHeader(KxOglImageHeader* header);  // counted; the pixels are dropped
    KxOglImageHeader* GetHeader() const { return m_header; }
    // Copies the header's rows x unpadded row bytes; false (none kept) without a header or memory.
    bool SetPixels(const uint8_t* pixels);
    const uint8_t* GetPixels() const { return m_pixels; }
    uint64_t GetPixelBytes() const { return m_pixels ? m_pixelBytes : 0; }
    int32_t GetWidth() const { return integers[2]; }
    int32_t GetHeight() const { return integers[3]; }

    KxPlMatrix matrix;
    double opacity = 1.0;
    int32_t integers[4] = {};  // the third is the image width, the fourth its height
    double reals[4] = {};
    uint32_t word = 0;
    double realValue = 0.0;

    static int32_t s_type;

private:
    void FreePixels();
    void ReadFile(KxUReadStream* stream);
    void ReadPixels(KxUReadStream* stream);

    KxUEmbeddedFile* m_file = nullptr;
    KxOglImageHeader* m_header = nullptr;
    uint8_t* m_pixels = nullptr;
    uint64_t m_pixelBytes = 0;
};

// Streams from this version on carry the image file as a record and unpadded pixel rows.
constexpr int32_t kKxPlImageFileRecordVersion = 236;
