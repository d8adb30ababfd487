// The SVG document a host writes redlines into: an element stack over one UTF-8 text, XML
// escaping of everything that came from outside, and the export of a redline list as it is seen.
#include "tools/redline_svg_document.h"

#include <cmath>
#include <cstring>

#include "kernel/kernel_viewer.h"
#include "runtime/sys_file.h"
#include "tools/redline.h"
#include "tools/redline_view_space.h"

namespace {

// Builds the SVG front to back in one growing string. An opened element first collects its
// attributes in a reused stack slot, and its start tag enters the text when a child, character
// data or its end arrives, so attributes must be asked for before any content. Values and text
// pass through the escaping helpers on the way in, while element and attribute names are written
// as given. AddRedlines lays the shapes out in pixel groups on top of this, and Finish closes what
// is open, after which further writes leave the text unchanged.
constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Expects a code point of at most 0x10FFFF that is no surrogate; it checks neither. The lead byte
// carries the top bits and each later byte six more: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, that
// is C3 A9.
void AppendUtf8(KxUString8* out, char32_t c) {
    char bytes[4];
    int32_t n = 0;
    if (c < 0x80) {
        bytes[n++] = char(c);
    } else if (c < 0x800) {
        bytes[n++] = char(0xC0 | (c >> 6));
        bytes[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[n++] = char(0xE0 | (c >> 12));
        bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = char(0xF0 | (c >> 18));
        bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    }
    out->AppendN(bytes, n);
}

// One character of text or of an attribute value as XML 1.0 takes it: markup characters as
// entities, the characters it forbids dropped; in attribute values white space other than the
// blank as references, which attribute normalisation would otherwise turn into blanks.
void AppendEscaped(KxUString8* out, char32_t c, bool attribute) {
    switch (c) {
        case '<':
            out->Append("&lt;");
            return;
        case '>':
            out->Append("&gt;");
            return;
        case '&':
            out->Append("&amp;");
            return;
        case '"':
            out->Append("&quot;");
            return;
        case '\'':
            out->Append("&apos;");
            return;
        case '\t':
        case '\n':
        case '\r':
            if (attribute)
                out->AppendFormat("&#%d;", int32_t(c));
            else
                out->AppendChar(char(c));
            return;
        default:
            break;
    }
    // Tab, line feed and carriage return have returned above, so the first test drops only the
    // other control characters, zero included.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF) return;
    AppendUtf8(out, IsSurrogate(c) ? kReplacement : c);
}

// UTF-16 with its pairs joined; a lone surrogate is U+FFFD.
void AppendEscapedUtf16(KxUString8* out, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        // Reading p[1] stays inside the string: *p is not zero, so p[1] is at worst the
        // terminator. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step
        // skips the low half.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (IsSurrogate(c)) {
            c = kReplacement;
        }
        AppendEscaped(out, c, false);
    }
}

// The length of the well-formed UTF-8 character at text (shortest form, no surrogates, at most
// U+10FFFF) and the character; 0 when the bytes there are not one.
int32_t DecodeUtf8(const unsigned char* text, int32_t left, char32_t* out) {
    const unsigned char b = text[0];
    if (b < 0x80) {
        *out = b;
        return 1;
    }
    int32_t length = 0;
    // least is the smallest code point that needs this length: E0 80 80 decodes to 0, below 0x800,
    // and is refused.
    char32_t c = 0, least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (int32_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (text[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || IsSurrogate(c)) return 0;
    *out = c;
    return length;
}

void AppendEscapedUtf8(KxUString8* out, const KxUString8& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.GetData());
    const int32_t length = value.GetLength();
    for (int32_t i = 0; i < length;) {
        char32_t c = kReplacement;
        // On failure c keeps U+FFFD and the loop moves on one byte, so each bad byte gets its own
        // mark: the encoded surrogate ED A0 80 gives three. Stepping by n alone would never end.
        const int32_t n = DecodeUtf8(bytes + i, length - i, &c);
        AppendEscaped(out, c, true);
        i += n > 0 ? n : 1;
    }
}

}  // namespace

KxOpRedlineSvgDocument::KxOpRedlineSvgDocument(int32_t width, int32_t height) {
    m_text.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    BeginElement("svg", kSvgNamespace);
    SetStringAttribute("version", "1.1");
    SetIntegerAttribute("width", width > 0 ? width : 0);
    SetIntegerAttribute("height", height > 0 ? height : 0);
}

KxOpRedlineSvgDocument::~KxOpRedlineSvgDocument() = default;

void KxOpRedlineSvgDocument::WriteStartTag(Open& element) {
    element.tagWritten = true;
    m_text.AppendChar('<');
    m_text.Append(element.name.GetData());
    if (element.hasNamespace) {
        m_text.Append(" xmlns=\"");
        AppendEscapedUtf8(&m_text, element.ns);
        m_text.AppendChar('"');
    }
    for (size_t i = 0; i < element.attributeCount; ++i) {
        const Attr& a = *element.attributes[i];
        m_text.AppendChar(' ');
        m_text.Append(a.name.GetData());
        m_text.Append("=\"");
        AppendEscapedUtf8(&m_text, a.value);
        m_text.AppendChar('"');
    }
    m_text.AppendChar('>');
}

void KxOpRedlineSvgDocument::WriteText(const char16_t* text) {
    if (m_depth == 0 || !text) return;
    Open& top = Top();
    if (!top.tagWritten) WriteStartTag(top);
    AppendEscapedUtf16(&m_text, text);
}

void KxOpRedlineSvgDocument::BeginElement(const char* name, const char* ns) {
    if (m_finished || !name) return;
    if (m_depth > 0 && !Top().tagWritten) WriteStartTag(Top());
    // Slots above m_depth are left from closed elements and are taken again, so every field is
    // reset below; the attribute slots stay allocated and only their count goes to 0.
    if (m_depth == m_stack.size()) m_stack.push_back(std::make_unique<Open>());
    Open& element = *m_stack[m_depth++];
    element.name.Assign(name);
    element.hasNamespace = ns != nullptr;
    element.ns.Assign(ns ? ns : "");
    element.tagWritten = false;
    element.attributeCount = 0;
}

void KxOpRedlineSvgDocument::CloseTop() {
    Open& top = Top();
    if (!top.tagWritten) WriteStartTag(top);
    m_text.Append("</");
    m_text.Append(top.name.GetData());
    m_text.AppendChar('>');
    --m_depth;
}

void KxOpRedlineSvgDocument::EndElement(const char* name) {
    // Depth 1 is the root, which is not closed here. A name other than the top's leaves the stack
    // alone, so an unmatched call cannot close a parent early.
    if (m_depth < 2 || !name || std::strcmp(Top().name.GetData(), name) != 0) return;
    CloseTop();
}

KxUString8* KxOpRedlineSvgDocument::Attribute(const char* name, char separator) {
    if (m_depth == 0 || !name || Top().tagWritten) {
        m_lost.Assign("");
        return &m_lost;
    }
    Open& top = Top();
    for (size_t i = 0; i < top.attributeCount; ++i) {
        Attr& a = *top.attributes[i];
        // A second request for a name continues the first value, since XML allows a name just once
        // in a tag.
        if (std::strcmp(a.name.GetData(), name) == 0) return Separate(&a.value, separator);
    }
    // Each Attr has its own allocation, so pointers handed out earlier stay valid when the vector
    // grows.
    if (top.attributeCount == top.attributes.size()) top.attributes.push_back(std::make_unique<Attr>());
    Attr& a = *top.attributes[top.attributeCount++];
    a.name.Assign(name);
    a.value.Assign("");
    return &a.value;
}

void KxOpRedlineSvgDocument::AddRedlines(const KxOpRedlineList& list, KxOpKernelViewer& viewer) {
    int32_t width = 0, height = 0;
    viewer.GetWindowSize(&width, &height);
    double l, r, b, t;
    if (width <= 0 || height <= 0 || !KxOpRedlineGetWindow(viewer, &l, &r, &b, &t)) return;
    // Pixels per unit: 64 pixels over a window 4 units wide give 16. A window of no width makes
    // this infinite and a mirrored one negative, and both are turned away below.
    const double x = width / (r - l);
    if (!std::isfinite(x) || x <= 0.0) return;
    SetStrokeScale(1.0 / x);
    KxLVec3f origin{0.0, 0.0, 0.0};
    bool inGroup = false;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        const KxOpRedline& shape = *list.GetAt(i);
        const KxLVec3f own = KxOpRedlineGetOrigin(viewer, shape.world3d);
        if (inGroup && (own.x != origin.x || own.y != origin.y)) {
            EndElement("g");
            inGroup = false;
        }
        if (!inGroup) {
            origin = own;
            BeginGroup(nullptr);
            KxUString8* transform = Attribute("transform", 0);
            transform->Append("translate(");
            KxOpMarkupAppendReal(transform, -x * (l + origin.x));
            transform->AppendChar(',');
            // SVG counts y downwards, so the group flips y and this offset puts the window's
            // bottom edge at y = height. With height 64, x 16 and b + origin.y = -2 it is 64 - 32
            // = 32.
            KxOpMarkupAppendReal(transform, height + x * (b + origin.y));
            transform->Append(") scale(1,-1)");
            inGroup = true;
        }
        shape.WriteMarkup(*this, viewer, x);
    }
    if (inGroup) EndElement("g");
}

const KxUString8& KxOpRedlineSvgDocument::Finish() {
    if (!m_finished) {
        while (m_depth > 0) CloseTop();
        m_text.AppendChar('\n');
        m_finished = true;
    }
    return m_text;
}

bool KxOpRedlineSvgDocument::WriteToFile(const char16_t* path) {
    const KxUString8& text = Finish();
    FILE* file = KxUSysFile::Open(path, 1, 1, 1, 0, 0, 0x80);
    if (!file) return false;
    const size_t length = size_t(text.GetLength());
    const bool written = KxUSysFile::WriteBytes(text.GetData(), length, file) == length;
    // Close stands first so that the file is closed after a short write too, and a failure that
    // shows only at closing also gives false.
    return KxUSysFile::Close(file) && written;
}
