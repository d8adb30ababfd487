// Measure labels: single boxes of text, rows of two and stacks. Layout widths and heights count in
// whole pixels (truncated), so that boxes laid side by side or on top of each other meet exactly.
#include "tools/measure_label.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/opengl/graphics.h"

namespace {

// Truncates towards zero: 10.7 gives 10 and -3.2 gives -3, not -4. NaN becomes 0, because casting
// it to an integer is undefined.
int32_t LabelWhole(double value) {
    // Far outside any window a label stays a label: the box is clamped before the cast.
    if (std::isnan(value)) return 0;
    // The limit of 1e9 fits an int32_t, and infinities end there too, so the cast is defined for
    // every value that reaches it.
    return int32_t(std::clamp(value, -1e9, 1e9));
}

int32_t LabelWholeWidth(const KxOpMeasureLabel& label) {
    return LabelWhole(label.GetRect().Width());
}

int32_t LabelWholeHeight(const KxOpMeasureLabel& label) {
    return LabelWhole(label.GetRect().Height());
}

// Starts again from the empty rectangle, so the result can shrink as well as grow. Without
// children it stays empty.
template <class Children>
void LabelUnite(const Children& children, KxOpMeasureRect* rect) {
    *rect = KxOpMeasureRect();
    for (const KxOpMeasureLabelRef& child : children) rect->Extend(child->GetRect());
}

// Shifts all children by one offset, so their places relative to each other survive. rect is their
// present union: with its minimum at (0, 0), a target of (10.7, -3.2) gives the offset (10, -3).
// The caller's own rectangle is not updated here, so callers unite again afterwards.
template <class Children>
void LabelMoveChildren(const Children& children, const KxOpMeasureRect& rect, const KxLVec2f& pixel) {
    const KxLVec2f offset = {double(LabelWhole(pixel.x)) - rect.minX,
                             double(LabelWhole(pixel.y)) - rect.minY};
    for (const KxOpMeasureLabelRef& child : children) child->MoveBy(offset);
}

}  // namespace

void KxOpMeasureRect::Extend(const KxOpMeasureRect& other) {
    // The corners of an empty rectangle are no real coordinates; taking their minimum and maximum
    // would pull the bounds towards (1, 1) and (0, 0).
    if (other.IsEmpty()) return;
    if (IsEmpty()) {
        *this = other;
        return;
    }
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

// MoveTo truncates the corner, so the true centre can lie up to a pixel off. A box of 50 x 22
// centred at (100, 100) gets its corner at (75, 89).
void KxOpMeasureLabel::CentreAt(const KxLVec2f& pixel) {
    const KxOpMeasureRect r = GetRect();
    MoveTo({pixel.x - r.Width() / 2, pixel.y - r.Height() / 2});
}

// Goes through MoveTo and is therefore truncated as well: a label at x = 10 moved by 0.6 stays at
// 10, so repeated small steps do not add up.
void KxOpMeasureLabel::MoveBy(const KxLVec2f& offset) {
    const KxOpMeasureRect r = GetRect();
    MoveTo({r.minX + offset.x, r.minY + offset.y});
}

KxOpMeasureSingleLabel::KxOpMeasureSingleLabel(const KxOglTextFont* font, const char16_t* text, bool centred,
                                               const KxOpMeasureRect& rect, int32_t margin,
                                               const KxLVec3f& textColour, const KxLVec3f& background,
                                               bool fixed)
    : m_font(font),
      m_centred(centred ? 1 : 0),
      m_rect(rect),
      m_margin(margin),
      m_textColour(textColour),
      m_background(background),
      m_fixed(fixed ? 1 : 0) {
    m_text.Assign(text ? text : u"");
}

// Only the corner is truncated. Width and height are read from the old rectangle before the
// assignment replaces it, so a fractional size is kept.
void KxOpMeasureSingleLabel::MoveTo(const KxLVec2f& pixel) {
    const double x = LabelWhole(pixel.x);
    const double y = LabelWhole(pixel.y);
    m_rect = {x, y, x + m_rect.Width(), y + m_rect.Height()};
}

void KxOpMeasureSingleLabel::Draw(KxOglGraphics* graphics) {
    // Returns before the screen pass begins, so that begin and end stay paired.
    if (!graphics) return;
    graphics->BeginScreenPass();
    // The background is filled first; the text drawn afterwards would otherwise be covered.
    graphics->SetColour(m_background, 1.0);
    graphics->DrawRectangle2D({m_rect.minX, m_rect.minY}, {m_rect.maxX, m_rect.maxY}, true);
    KxLVec3f at = {m_rect.minX, m_rect.minY, 0};
    if (m_centred) {
        KxOglTextBox box;
        graphics->GetTextBox(&box, m_font, GetText());
        // An inverted box, as for a text without extent, counts as width 0.
        const int32_t textWidth = box.maxX < box.minX ? 0 : LabelWhole(box.maxX) - LabelWhole(box.minX);
        // The margin comes off because the draw call below is given it again. With a box 50 wide,
        // a text of 40 and a margin of 5 the shift is 5 - 5 = 0.
        at.x += (m_rect.Width() - textWidth) * 0.5 - m_margin;
    }
    graphics->SetColour(m_textColour, 1.0);
    graphics->DrawBitmapText3D(m_font, GetText(), at, m_margin, m_margin);
    graphics->EndScreenPass();
}

// Neither label may be null, as both are dereferenced at once. Heights are compared in whole
// pixels and a tie keeps the left one. Children of height 22 and 30 both become 30.
KxOpMeasureRowLabel::KxOpMeasureRowLabel(KxOpMeasureLabelRef left, KxOpMeasureLabelRef right) {
    m_children.push_back(std::move(left));
    m_children.push_back(std::move(right));
    int32_t tallest = 0;
    for (size_t i = 1; i < m_children.size(); ++i)
        if (LabelWholeHeight(*m_children[i]) > LabelWholeHeight(*m_children[size_t(tallest)]))
            tallest = int32_t(i);
    const double height = LabelWholeHeight(*m_children[size_t(tallest)]);
    for (const KxOpMeasureLabelRef& child : m_children) child->SetHeight(height);
    // Layout starts at the minimum corner of m_rect, which has to come from the children first;
    // the default rectangle would put the row at (1, 1).
    Reunite();
    Layout();
}

void KxOpMeasureRowLabel::Reunite() {
    LabelUnite(m_children, &m_rect);
}

// Places the children from left to right, each starting where the whole-pixel width of the one
// before ends: after a child 20 wide at x = 0 the next starts at 20.
void KxOpMeasureRowLabel::Layout() {
    KxLVec2f cursor = {m_rect.minX, m_rect.minY};
    for (const KxOpMeasureLabelRef& child : m_children) {
        child->MoveTo(cursor);
        cursor.x += LabelWholeWidth(*child);
    }
    Reunite();
}

void KxOpMeasureRowLabel::MoveTo(const KxLVec2f& pixel) {
    LabelMoveChildren(m_children, m_rect, pixel);
    Reunite();
}

void KxOpMeasureRowLabel::SetWidth(double width) {
    int32_t loose = 0;
    for (const KxOpMeasureLabelRef& child : m_children) loose += child->IsFixedWidth() ? 0 : 1;
    // Also keeps the division below from dividing by zero.
    if (loose == 0) return;
    // Integer division drops the remainder: going from 30 to 35 with two loose children gives each
    // 5 / 2 = 2. A smaller target width gives a negative share.
    const int32_t share = (LabelWhole(width) - LabelWhole(m_rect.Width())) / loose;
    for (const KxOpMeasureLabelRef& child : m_children)
        if (!child->IsFixedWidth()) child->SetWidth(LabelWholeWidth(*child) + share);
    Reunite();
}

void KxOpMeasureRowLabel::SetHeight(double height) {
    for (const KxOpMeasureLabelRef& child : m_children) child->SetHeight(height);
    Reunite();
}

// One fixed child is enough to report the row as fixed, yet SetWidth still stretches its loose
// children.
bool KxOpMeasureRowLabel::IsFixedWidth() const {
    return std::any_of(m_children.begin(), m_children.end(),
                       [](const KxOpMeasureLabelRef& child) { return child->IsFixedWidth(); });
}

void KxOpMeasureRowLabel::Draw(KxOglGraphics* graphics) {
    for (const KxOpMeasureLabelRef& child : m_children) child->Draw(graphics);
}

double KxOpMeasureRowLabel::GetItemWidth(int32_t index) const {
    if (index < 0 || size_t(index) >= m_children.size()) return 0;
    return m_children[size_t(index)]->GetRect().Width();
}

void KxOpMeasureRowLabel::SetItemWidth(int32_t index, double width) {
    if (index < 0 || size_t(index) >= m_children.size()) return;
    m_children[size_t(index)]->SetWidth(width);
    // The children after the changed one have to move, so the whole row is laid out again.
    Layout();
}

void KxOpMeasureStackLabel::Add(KxOpMeasureLabelRef label) {
    if (!label) return;
    // The stack moves to the corner of the newly added label, and Layout places all children from
    // there. The rectangle has to be read before the reference is moved away.
    m_rect = label->GetRect();
    m_children.push_back(std::move(label));
    Layout();
}

// Works in two passes: columns first, then total widths. Rows of (20, 50) and (30, 40) both get
// columns of 30 and 50 and so a width of 80. A single label counts one item and is left out of the
// column pass when the stack holds a row.
void KxOpMeasureStackLabel::Equalise() {
    // The children with the most items give their columns the widest width among them.
    int32_t items = 0;
    for (const KxOpMeasureLabelRef& child : m_children) items = std::max(items, child->GetItemCount());
    for (int32_t column = 0; column < items; ++column) {
        double widest = 0;
        bool found = false;
        for (const KxOpMeasureLabelRef& child : m_children) {
            if (child->GetItemCount() != items) continue;
            const double w = child->GetItemWidth(column);
            // The first width is taken whatever its value, so a negative one is not replaced by
            // the initial 0.
            if (!found || w > widest) widest = w;
            found = true;
        }
        for (const KxOpMeasureLabelRef& child : m_children)
            if (child->GetItemCount() == items) child->SetItemWidth(column, widest);
    }
    int32_t widest = 0;
    for (const KxOpMeasureLabelRef& child : m_children) widest = std::max(widest, LabelWholeWidth(*child));
    for (const KxOpMeasureLabelRef& child : m_children) child->SetWidth(widest);
}

// Stacks upward from the minimum corner. The spacing follows each child but the union ends at the
// last one: two children 22 high with spacing 4 start at 0 and 26, and the stack ends at 48.
void KxOpMeasureStackLabel::Layout() {
    if (m_equalise) Equalise();
    KxLVec2f cursor = {m_rect.minX, m_rect.minY};
    for (const KxOpMeasureLabelRef& child : m_children) {
        child->MoveTo(cursor);
        cursor.y += LabelWholeHeight(*child) + m_spacing;
    }
    LabelUnite(m_children, &m_rect);
}

void KxOpMeasureStackLabel::MoveTo(const KxLVec2f& pixel) {
    LabelMoveChildren(m_children, m_rect, pixel);
    LabelUnite(m_children, &m_rect);
}

void KxOpMeasureStackLabel::Draw(KxOglGraphics* graphics) {
    for (const KxOpMeasureLabelRef& child : m_children) child->Draw(graphics);
}
