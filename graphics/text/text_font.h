#pragma once
#include <cstdint>

#include "runtime/api.h"

// The description a screen-text renderer is made for and reports: a face and how it is drawn.
// The face name is owned (copied on assignment); an absent and an empty face are the same face.
class KX_API KxOglTextFont {
public:
    KxOglTextFont() = default;
    KxOglTextFont(const char16_t* faceName, int32_t pointSize, int32_t weight = 0, bool italic = false,
                  bool strikeOut = false);
    KxOglTextFont(const KxOglTextFont& other);
    KxOglTextFont& operator=(const KxOglTextFont& other);
    ~KxOglTextFont();

    void SetFaceName(const char16_t* name);  // copied; null clears it
    const char16_t* GetFaceName() const;     // never null: "" when there is none

    // Face names compare exactly (case-sensitive), then the four values.
    bool operator==(const KxOglTextFont& other) const;
    bool operator!=(const KxOglTextFont& other) const { return !(*this == other); }

    int32_t pointSize = 0;
    int32_t weight = 0;  // the platform's weight; 0 is the default
    bool italic = false;
    bool strikeOut = false;

private:
    char16_t* m_faceName = nullptr;  // a heap string, null for none
};

// The pixel box of a laid-out text and its first glyph's bitmap offsets; the empty box is
// (1, 1, 0, 0, 0, 0).
struct KxOglTextBox {
    double minX;
    double minY;
    double maxX;
    double maxY;
    double originX;
    double originY;
};
