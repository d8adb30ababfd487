/*
 * Keeps the view's background, paints it and moves it to and from streams by schema version.
 * References are replaced through Share and SetAttachment, and the on/off switch is derived from
 * the environment's JSON whenever an environment is set or assigned. Draw makes its context
 * current, lets a custom handler take the whole background or falls back to drawing by style, then
 * clears the context; DrawOpenGL makes the same choice of style without a context. Read and Write
 * have to agree on field order and version thresholds. The document element forwards its copying
 * and streaming to the background it holds.
 */
#include "kernel/background_element.h"

#include <cmath>

#include "geometry/plot_model.h"
#include "geometry/surface.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/json_asset_editor.h"
#include "graphics/opengl/background.h"
#include "graphics/opengl/graphics.h"
#include "kernel/element_context.h"
#include "storage/object_stream.h"
#include "viewer/camera.h"

namespace {

// The defaults as n/255 per component.
constexpr double kDefaultColours[KxOpBackground::eColourCount][3] = {
    {255, 255, 255}, {105, 140, 230}, {210, 240, 255}, {105, 140, 230},
    {210, 240, 255}, {120, 120, 120}, {220, 220, 220},
};

// Takes the new reference before dropping the old one and updates the slot in between, so the slot
// does not point at a released node. A null node just empties the slot.
template <typename Node>
void Share(Node** slot, Node* node) {
    if (node == *slot) return;
    if (node) node->AddRef();
    Node* old = *slot;
    *slot = node;
    if (old) KxOglNode::Release(old);
}

}  // namespace

KxOpBackground::KxOpBackground() {
    ResetColours();
}

KxOpBackground::~KxOpBackground() {
    // The cast is needed because Node cannot be deduced from a bare nullptr.
    Share(&m_paperStyle, static_cast<KxPlPaperStyle*>(nullptr));
    SetAttachment(nullptr);
    Share(&m_environment, static_cast<KxOglJsonLustreAsset*>(nullptr));
}

void KxOpBackground::Assign(const KxOpBackground& other) {
    if (&other == this) return;
    m_style = other.m_style;
    for (int32_t i = 0; i < eColourCount; ++i) m_colours[i] = other.m_colours[i];
    Share(&m_paperStyle, other.m_paperStyle);
    Share(&m_environment, other.m_environment);
    SetAttachment(other.m_attachment);
    // The switch is read from the shared asset, not copied from the other background. If the asset
    // is silent, this object keeps the value it had before the assignment.
    if (m_environment)
        ReadSwitch();
    else
        m_backgroundOn = false;
}

// Comparison is exact, without tolerance, and a NaN component makes a background unequal even to
// itself. Environment, attachment and switch are left out.
bool KxOpBackground::Equals(const KxOpBackground& other) const {
    if (m_style != other.m_style || m_paperStyle != other.m_paperStyle) return false;
    for (int32_t i = 0; i < eColourCount; ++i) {
        const KxLVec3f& a = m_colours[i];
        const KxLVec3f& b = other.m_colours[i];
        if (!(a.x == b.x && a.y == b.y && a.z == b.z)) return false;
    }
    return true;
}

KxLVec3f KxOpBackground::GetDefaultColour(int32_t index) {
    // The index is not checked. Index 1, for example, gives 105/255, 140/255 and 230/255, about
    // 0.412, 0.549 and 0.902.
    const double* n = kDefaultColours[index];
    return {n[0] / 255.0, n[1] / 255.0, n[2] / 255.0};
}

void KxOpBackground::ResetColours() {
    for (int32_t i = 0; i < eColourCount; ++i) m_colours[i] = GetDefaultColour(i);
}

void KxOpBackground::SetPaperStyle(KxPlPaperStyle* paper) {
    Share(&m_paperStyle, paper);
}

void KxOpBackground::SetEnvironment(KxOglJsonLustreAsset* asset) {
    Share(&m_environment, asset);
    if (m_environment)
        ReadSwitch();
    else
        m_backgroundOn = false;
}

// Follows the same order as Share, but KxOgBase is counted through its own count field and
// Release.
void KxOpBackground::SetAttachment(KxOgBase* entity) {
    if (entity == m_attachment) return;
    if (entity) ++entity->count;
    KxOgBase* old = m_attachment;
    m_attachment = entity;
    if (old) old->Release();
}

void KxOpBackground::ReadSwitch() {
    const KxOglJsonAssetEditor editor(m_environment);
    int32_t value = 0;
    // Just the value 1 switches the background on; any other integer switches it off. The editor
    // is built over m_environment, so callers check that it is set first.
    if (editor.GetInt("backgroundOn", &value)) m_backgroundOn = value == 1;
}

KxLBox2f KxOpBackground::GetPaperBounds() const {
    // A minimum above the maximum marks the box as empty.
    KxLBox2f box = {{1.0, 1.0}, {0.0, 0.0}};
    if (!m_paperStyle) return box;
    const double w = m_paperStyle->width;
    const double h = m_paperStyle->height;
    // A size that is no number is no paper.
    if (!std::isfinite(w) || !std::isfinite(h)) return box;
    box = {{-w / 2.0, -h / 2.0}, {w / 2.0, h / 2.0}};
    if (!m_paperStyle->matrix.present) return box;
    const double* m = m_paperStyle->matrix.values.m;
    // The placement maps x to m[0]x + m[3]y + m[6] and y to m[1]x + m[4]y + m[7], so this is the
    // determinant of its linear part.
    const double det = m[0] * m[4] - m[1] * m[3];
    // Rows (1, 2) and (2, 4) give 1*4 - 2*2 = 0: there is no inverse, and the centred box is
    // returned as it is.
    if (det == 0.0 || !std::isfinite(det)) return box;
    // Inverts the linear part, then carries the negated translation through it. For a scale of 2
    // moved by (1, 1), det is 4, the inverse scales by 0.5 and its translation is -0.5; an x range
    // of -4.25 to 4.25 becomes -2.625 to 1.625.
    KxLAffine2f inverse;
    inverse.linear.m[0] = m[4] / det;
    inverse.linear.m[1] = -m[1] / det;
    inverse.linear.m[2] = -m[3] / det;
    inverse.linear.m[3] = m[0] / det;
    inverse.translation.x = -(inverse.linear.m[0] * m[6] + inverse.linear.m[2] * m[7]);
    inverse.translation.y = -(inverse.linear.m[1] * m[6] + inverse.linear.m[3] * m[7]);
    KxLBox2f mapped;
    KxLBox2fTransformAffine(&box, &mapped, &inverse);
    return mapped;
}

void KxOpBackground::Draw(KxOglGraphicsContext* context, int32_t width, int32_t height,
                          const KxNvCamera& camera, const KxLVec3f& view) const {
    KxOglBackgroundDrawer::SetCurrentContext(context);
    KxOglBackgroundHandler* handler = context ? context->backgroundHandler : nullptr;
    // The custom path needs a context, its flag, a handler and that handler's consent to this
    // size. If one is lacking, the style is drawn the usual way.
    if (context && context->customBackground && handler &&
        handler->AcceptsBackground(context, width, height)) {
        KxOglBackground whole;
        whole.kind = m_style;
        whole.plain = m_colours[0];
        whole.gradientTop = m_colours[1];
        whole.gradientBottom = m_colours[2];
        whole.zenith = m_colours[3];
        whole.skyHorizon = m_colours[4];
        whole.groundHorizon = m_colours[5];
        whole.nadir = m_colours[6];
        KxOglBackgroundDrawer::DrawCustom(whole, {0, 0, width, height}, view, camera);
    } else {
        DrawThroughDrawer(width, height, camera, view);
    }
    // Both paths end here, so the drawer keeps no pointer to the context after the call. The
    // current context is cleared, not put back to an earlier one.
    KxOglBackgroundDrawer::ClearCurrentContext();
}

void KxOpBackground::DrawThroughDrawer(int32_t width, int32_t height, const KxNvCamera& camera,
                                       const KxLVec3f& view) const {
    const KxOglViewportRect rect = {0, 0, width, height};
    switch (m_style) {
        case eBACKGROUND_PLAIN:
            KxOglBackgroundDrawer::DrawPlain(m_colours[0], rect);
            break;
        case eBACKGROUND_GRADUATED:
            KxOglBackgroundDrawer::DrawGradient(m_colours[1], m_colours[2], rect);
            break;
        case eBACKGROUND_HORIZON: {
            // An invalid camera has no ray; the horizon is still asked for, with a null one.
            KxLLine3f ray = {{0, 0, 0}, {0, 0, 0}};
            KxNvCamera::ScreenToWorldRay(camera, &ray, {0.0, 0.0});
            KxOglBackgroundDrawer::DrawHorizon(m_colours[3], m_colours[4], m_colours[5], m_colours[6], rect,
                                               view, ray, camera);
            break;
        }
        default:
            break;
    }
}

// Unlike Draw, this needs no context, and the horizon is asked for without a ray. A style outside
// the three draws nothing.
void KxOpBackground::DrawOpenGL(int32_t width, int32_t height, const KxNvCamera& camera,
                                const KxLVec3f& view) const {
    const KxOglViewportRect rect = {0, 0, width, height};
    switch (m_style) {
        case eBACKGROUND_PLAIN:
            KxOglBackgroundOpenGL::DrawPlain(m_colours[0]);
            break;
        case eBACKGROUND_GRADUATED:
            KxOglBackgroundOpenGL::DrawGradient(m_colours[1], m_colours[2], rect);
            break;
        case eBACKGROUND_HORIZON:
            KxOglBackgroundOpenGL::DrawHorizon(m_colours[3], m_colours[4], m_colours[5], m_colours[6], rect,
                                               view, camera);
            break;
        default:
            break;
    }
}

// Nothing is reset first: colours and references that the version does not store keep what the
// object already held, so older records give the defaults only in a fresh background.
void KxOpBackground::Read(KxUReadStream* stream) {
    const int32_t version = stream->schemaVersion;
    if (version >= eStyleVersion) {
        // Read into a local so that a failed read leaves m_style alone.
        const int32_t style = stream->ReadInt32();
        if (stream->error) return;
        m_style = style;
    }
    // Version 100 holds the plain colour only, 111 holds colours 0 to 3, and 112 onwards holds all
    // seven. Write has the same expression, and the two must change together.
    const int32_t colours = version >= eAllColoursVersion ? eColourCount : version >= eStyleVersion ? 4 : 1;
    for (int32_t i = 0; i < colours; ++i) {
        // Read aside: a failed read would leave zeros in place of the colour.
        double rgb[3];
        stream->ReadRealArray(rgb, 3);
        if (stream->error) return;
        m_colours[i] = {rgb[0], rgb[1], rgb[2]};
    }
    // A reference of another type reads as none (error 24).
    if (version >= ePaperVersion)
        SetPaperStyle(
            static_cast<KxPlPaperStyle*>(KxOglNode::ReadTyped(stream, KxPlPaperStyle::GetClassType())));
    // Stops after a failed paper read, before the environment and its switch are touched.
    if (stream->error) return;
    // A stored null environment also turns the switch off, through SetEnvironment.
    if (version >= eEnvironmentVersion)
        SetEnvironment(static_cast<KxOglJsonLustreAsset*>(
            KxOglNode::ReadTyped(stream, KxOglJsonLustreAsset::GetClassType())));
}

void KxOpBackground::Write(KxUWriteStream* stream) const {
    const int32_t version = stream->schemaVersion;
    if (version >= eStyleVersion) stream->WriteInt32Value(m_style);
    const int32_t colours = version >= eAllColoursVersion ? eColourCount : version >= eStyleVersion ? 4 : 1;
    // Passes x as the start of three doubles, which relies on x, y and z lying next to each other.
    for (int32_t i = 0; i < colours; ++i) stream->WriteRealArray(&m_colours[i].x, 3);
    if (version >= ePaperVersion) KxOglNode::WriteTyped(stream, m_paperStyle);
    if (version >= eEnvironmentVersion) KxOglNode::WriteTyped(stream, m_environment);
}

// The cast is unchecked, so other must be a background element too.
void KxOpBackgroundElement::CopyFrom(const KxOpElement& other) {
    m_background.Assign(static_cast<const KxOpBackgroundElement&>(other).m_background);
}

void KxOpBackgroundElement::Write(KxOpElementWriteContext& context, int32_t) {
    // Without a stream in the context nothing is written; Read treats that case the same way.
    if (KxUWriteStream* stream = context.GetStream()) m_background.Write(stream);
}

void KxOpBackgroundElement::Read(KxOpElementReadContext& context, int32_t) {
    if (KxUReadStream* stream = context.GetStream()) m_background.Read(stream);
}

// Only colour 0 and the style change, so the gradient and horizon colours are still there if the
// style is switched back.
void KxOpBackgroundElement::SetPlainColour(const KxLVec3f& colour) {
    m_background.SetColour(0, colour);
    m_background.SetStyle(KxOpBackground::eBACKGROUND_PLAIN);
}
