#pragma once
#include <cstdint>
#include <vector>

#include "math/box.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxOglGraphics;
class KxOpKernelViewer;
class KxOpRedlineList;
class KxOpRedlineMarkupWriter;
class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;

// One markup drawn over a saved view, in redline coordinates (the plane one unit in front of the
// view's camera). The kinds derive from it; a list owns its entries and deletes them through the
// virtual destructor. Doubles compare exactly; world3d never takes part in equality.
class KX_API KxOpRedline {
public:
    // The type codes, as stored.
    enum KxOpRedlineType : int32_t {
        eLine,
        eEllipse,
        eCloud,
        eTag,
        eText,
        eArrow,
        ePath,
        eBox,
        eSvg,
        eTypeCount
    };
    using Creator = KxOpRedline* (*)();

    // The component "KxOpRedline".
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // A default shape of the code (a registered creator's answer when there is one); null
    // outside 0-8.
    static KxOpRedline* Create(int32_t type);
    static void RegisterCreator(int32_t type, Creator creator);
    static void UnregisterCreator(int32_t type);
    static const char16_t* GetTagNameOf(int32_t type);  // "" outside 0-8
    // The shape of the code reads the archive's current element and joins the list.
    static KxOpRedline* CreateFromXml(KxOpRedlineList& list, int32_t type, KxUXMLStream& archive);

    KxOpRedline() = default;
    virtual ~KxOpRedline();
    KxOpRedline& operator=(const KxOpRedline&) = delete;

    virtual int32_t GetType() const = 0;
    // Whether other is the same markup, so that one of the two is redundant.
    virtual bool IsEqual(const KxOpRedline& other) const = 0;
    // Draws the shape in the projection KxOpRedlineBeginDraw set for its world3d value, leaving
    // its stipple, width and colour set; nothing in a window without area.
    virtual void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const = 0;
    // The shape as SVG elements with a description of it beside them, every length times scale.
    virtual void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer,
                             double scale) const = 0;
    // The label text and where it is drawn; false for shapes without one.
    virtual bool GetLabel(KxUString* text, KxLVec2f* position) const;
    // The box the label took when last drawn; shapes without a label ignore it.
    virtual void SetLabelBounds(double minX, double minY, double maxX, double maxY);
    // The record after the type word, by the stream's format version.
    virtual void WriteBinary(KxUWriteStream& stream) const = 0;
    virtual void ReadBinary(KxUReadStream& stream) = 0;
    // A point test at a when b is null, else a rectangle test over a and b in any order; boundaries
    // count. The tolerance is not used by any shape.
    virtual bool HitTest(double tolerance, const KxLVec2f& a, const KxLVec2f* b) const = 0;
    // The content of the shape's element, either direction.
    virtual void Serialise(KxUXMLStream& archive) = 0;
    // A shape of its own through the binary record at the current version: every stored field.
    virtual KxOpRedline* Clone() const;

    const char16_t* GetTagName() const { return GetTagNameOf(GetType()); }
    // Whether documents of that format version know the shape's kind.
    bool IsWritableForVersion(int32_t version) const;
    // The shape inside one element named by its tag name.
    void SerialiseElement(KxUXMLStream& archive);

    uint16_t pattern = 0xFFFF;  // stipple, bit set = drawn
    int32_t thickness = 1;      // pixels
    double colour[3] = {1.0, 1.0, 1.0};
    bool world3d = false;

protected:
    KxOpRedline(const KxOpRedline& other) = default;
    bool IsEqualBase(const KxOpRedline& other) const;
    // The version a record's conditions are tested at: boxes and paths, which exist only from 449,
    // carry their whole record whatever the stream's version.
    int32_t TailVersion(int32_t streamVersion) const;
    // Thickness, colour and (above 408) pattern: the tail most records share.
    void WriteStyle(KxUWriteStream& stream) const;
    void ReadStyle(KxUReadStream& stream);
    // The common attributes, then the "colour" child.
    void SerialiseCommon(KxUXMLStream& archive);
    void SerialiseColour(KxUXMLStream& archive);
};

// A straight line from start to end.
class KX_API KxOpRedlineLine : public KxOpRedline {
public:
    int32_t GetType() const override { return eLine; }
    bool IsEqual(const KxOpRedline& other) const override;
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream) override;
    // Only a rectangle holding both points hits.
    bool HitTest(double tolerance, const KxLVec2f& a, const KxLVec2f* b) const override;
    void Serialise(KxUXMLStream& archive) override;

    KxLVec2f start{0.0, 0.0};
    KxLVec2f end{0.0, 0.0};
};

// A line whose end is the tip of an arrow.
class KX_API KxOpRedlineArrow : public KxOpRedlineLine {
public:
    int32_t GetType() const override { return eArrow; }
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
};

// The ellipse inside the box with opposite corners start and end.
class KX_API KxOpRedlineEllipse : public KxOpRedlineLine {
public:
    int32_t GetType() const override { return eEllipse; }
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
};

// A rectangle with opposite corners start ("bottom_left") and end ("top_right"), not reordered.
class KX_API KxOpRedlineBox : public KxOpRedlineLine {
public:
    int32_t GetType() const override { return eBox; }
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
    void Serialise(KxUXMLStream& archive) override;
};

// A revision cloud: vertices alternating with the bulges' control points.
class KX_API KxOpRedlineCloud : public KxOpRedline {
public:
    KxOpRedlineCloud() = default;
    // Each vertex followed by the control point bulging its edge to the next vertex outwards
    // (for a clockwise polygon): 2 x count points.
    KxOpRedlineCloud(const KxLVec2f* polygon, int32_t count, bool world3d);

    int32_t GetType() const override { return eCloud; }
    bool IsEqual(const KxOpRedline& other) const override;
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream) override;
    // Only a rectangle holding every even-indexed point hits; one without points always does.
    bool HitTest(double tolerance, const KxLVec2f& a, const KxLVec2f* b) const override;
    void Serialise(KxUXMLStream& archive) override;

    std::vector<KxLVec2f> points;
};

// A freehand open polyline.
class KX_API KxOpRedlinePath : public KxOpRedlineCloud {
public:
    KxOpRedlinePath() = default;
    KxOpRedlinePath(const KxLVec2f* source, int32_t count, bool world3d);  // copies the points

    int32_t GetType() const override { return ePath; }
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
};

// A numbered tag pointing at anchor, its label at labelPosition, optionally tied to a model point
// and box; commentId names the review comment it marks.
class KX_API KxOpRedlineTag : public KxOpRedline {
public:
    int32_t GetType() const override { return eTag; }
    bool IsEqual(const KxOpRedline& other) const override;
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter&, KxOpKernelViewer&, double) const override {}
    bool GetLabel(KxUString* text, KxLVec2f* position) const override;  // the id in decimal
    void SetLabelBounds(double minX, double minY, double maxX, double maxY) override;
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream) override;
    // The label box widened by 0.7 of its width each side and 0.45 of its height above and below.
    bool HitTest(double tolerance, const KxLVec2f& a, const KxLVec2f* b) const override;
    void Serialise(KxUXMLStream& archive) override;
    // The "id", (old archives) "status" and "commentid" attributes.
    void SerialiseIds(KxUXMLStream& archive);
    // "pos1", "pos2" and, when set, "pos3d" and "bounds".
    void SerialisePositions(KxUXMLStream& archive);

    uint64_t id = 0;
    uint64_t commentId = 0;
    KxLVec2f anchor{0.0, 0.0};
    KxLVec2f labelPosition{0.0, 0.0};
    KxLVec3f point3d{0.0, 0.0, 0.0};
    int32_t hasPoint3d = 0;
    int32_t hasBounds = 0;
    KxLBox3f bounds{{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    KxLBox2f labelBox{{1.0, 1.0}, {0.0, 0.0}};  // as last drawn; never stored
};

// A text note, lines separated by line feeds; scale is one pixel in redline units when placed.
class KX_API KxOpRedlineText : public KxOpRedline {
public:
    KxOpRedlineText() = default;
    KxOpRedlineText(const char16_t* text, const KxLVec2f& position, double scale, bool world3d);

    int32_t GetType() const override { return eText; }
    bool IsEqual(const KxOpRedline& other) const override;
    void Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const override;
    void WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double scale) const override;
    bool GetLabel(KxUString* text, KxLVec2f* position) const override;  // a copy of the text
    void SetLabelBounds(double minX, double minY, double maxX, double maxY) override;
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream) override;
    // Inside the label box as last drawn.
    bool HitTest(double tolerance, const KxLVec2f& a, const KxLVec2f* b) const override;
    void Serialise(KxUXMLStream& archive) override;

    KxLVec2f position{0.0, 0.0};
    double scale = 1.0;
    KxUString text;
    KxLBox2f labelBox{{1.0, 1.0}, {0.0, 0.0}};
};

// An embedded SVG document (UTF-8) with the length, anchor and factor it was placed with.
class KX_API KxOpRedlineSvg : public KxOpRedline {
public:
    int32_t GetType() const override { return eSvg; }
    bool IsEqual(const KxOpRedline& other) const override;
    void Draw(KxOglGraphics&, KxOpKernelViewer&) const override {}
    void WriteMarkup(KxOpRedlineMarkupWriter&, KxOpKernelViewer&, double) const override {}
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream) override;
    bool HitTest(double, const KxLVec2f&, const KxLVec2f*) const override { return false; }
    void Serialise(KxUXMLStream& archive) override;
    // The same length and text: the first length bytes, or up to the terminator for a negative one.
    bool HasDocument(const char* text, int32_t length) const;

    KxUString8 document;
    int32_t length = 0;
    KxLVec2f anchor{0.0, 0.0};
    double factor = 0.0;
};

// The element "points" holding one "pos2f" per point; reading skips other children.
KX_API void KxOpRedlineSerialisePoints(std::vector<KxLVec2f>* points, KxUXMLStream& archive);

// The redlines of one view, in drawing order, owned; the flag tells whether they lie in the 3D
// world rather than on the screen.
class KX_API KxOpRedlineList {
public:
    KxOpRedlineList() = default;
    KxOpRedlineList(const KxOpRedlineList& other);  // clones of the entries
    KxOpRedlineList& operator=(const KxOpRedlineList&) = delete;
    ~KxOpRedlineList();

    void Clear();  // every entry deleted
    // Entries and flag change places.
    void Swap(KxOpRedlineList& other);
    // The entries leave for out, which owns them from now on; the flag stays.
    void TakeAll(KxUPtrVector<KxOpRedline>* out);
    void Append(KxOpRedline* redline) { m_entries.PushBack(redline); }  // owned from now on
    // Deletes the entries the predicate names, in one pass; the others keep their order.
    template <typename Predicate>
    void DeleteWhere(Predicate doomed) {
        KxUDeleteOwnedWhere(m_entries, doomed);
    }
    int32_t GetCount() const { return m_entries.GetLength(); }
    KxOpRedline* GetAt(int32_t index) const { return m_entries[index]; }

    // Other's entries join the end, but those equal to one held before are deleted; other ends empty.
    void MergeUnique(KxOpRedlineList& other);
    bool Contains(const KxOpRedline& redline) const;
    KxOpRedlineTag* FindTagByComment(uint64_t commentId) const;  // the first; null when none

    // Above 448 the flag, then the count of the shapes the version knows and each with its type
    // word. At 448, a list holding what 448 cannot say (the newer kinds, a world3d flag, a text's
    // scale) writes -1 and then its 449 form. Reading: a negative count (but that -1 at 448) or an
    // unknown type is error 16, what was read is kept.
    void WriteBinary(KxUWriteStream& stream) const;
    void ReadBinary(KxUReadStream& stream);
    // The element "redlines" (none for an empty list when writing), its flag and SerialiseItems.
    void Serialise(KxUXMLStream& archive);
    // One element per shape; reading skips elements of no shape.
    void SerialiseItems(KxUXMLStream& archive);

    uint8_t world3d = 0;

private:
    bool NeedsWorldForm() const;
    void WriteEntries(KxUWriteStream& stream) const;
    void ReadEntries(KxUReadStream& stream, int32_t count);

    KxUPtrVector<KxOpRedline> m_entries;
};
