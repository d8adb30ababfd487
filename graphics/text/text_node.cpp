// The text node: a string in a shared style as renderable geometry, its extent, box and stream
// form, and its glyphs emitted and drawn through the style's renderer.
#include "graphics/text/text_node.h"

#include <algorithm>

#include "graphics/geometry/render_device.h"
#include "graphics/geometry/sinks.h"
#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "math/matrix.h"
#include "runtime/component.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

int32_t KxOglTextNode::s_type = 0;

namespace {

KxUComponent g_text_node_component;

// From this version on the stream holds the scale and the rotation; before it, two unused zeros.
constexpr int32_t kTextNodePlacementVersion = 103;

}  // namespace

// Only the call for which KxUComponent::Init returns true registers the type. The geometry types
// are set up first because the parent type's id is passed to the registration.
void KxOglTextNode::Init() {
    if (!KxUComponent::Init(&g_text_node_component, "KxOglTextNode")) return;
    KxOglGeometry::Init();
    KxOglNode::RegisterType(&s_type, "KxOglTextNode", KxOglCachedVertexArray::GetClassType(),
                            KxOglNode::WriteAdapter, KxOglCreateNode<KxOglTextNode>, KxOglNode::ReadAdapter);
}

// Pairs with Init and undoes its steps in reverse, so this type is unregistered before the
// geometry types it derives from.
void KxOglTextNode::Term() {
    if (!KxUComponent::Term(&g_text_node_component)) return;
    KxOglNode::UnregisterType(&s_type);
    KxOglGeometry::Term();
}

int32_t KxOglTextNode::IsInitialised() {
    return g_text_node_component.initCount;
}

// Null and empty text are treated alike: both are assigned as null, and GetText turns a null back
// into an empty string.
KxOglTextNode::KxOglTextNode(const char16_t* text, KxOglTextStyle* style) {
    KxUWcsAssign(&m_text, text && text[0] ? text : nullptr);
    SetStyle(style);
}

// The rotation is kept as an angle and an axis, the form in which it is also compared, written and
// handed to the renderer.
KxOglTextNode::KxOglTextNode(const char16_t* text, KxOglTextStyle* style, const KxLRotation& rotation,
                             float scaleX, float scaleY)
    : KxOglTextNode(text, style) {
    KxLVec3f axis;
    m_angle = float(KxLRotationGetAxisAngle(&rotation, &axis));
    m_axis[0] = float(axis.x);
    m_axis[1] = float(axis.y);
    m_axis[2] = float(axis.z);
    m_scale[0] = scaleX;
    m_scale[1] = scaleY;
}

KxOglTextNode::~KxOglTextNode() {
    SetStyle(nullptr);
    KxUWcsFree(m_text);
}

// The new style is referenced before the old one is released, so setting the same style again
// can't destroy it when this node holds the last reference. Null just drops the current style.
void KxOglTextNode::SetStyle(KxOglTextStyle* style) {
    if (style) style->AddRef();
    if (m_style) KxOglNode::Release(m_style);
    m_style = style;
}

const char16_t* KxOglTextNode::GetText() const {
    return m_text ? m_text : u"";
}

// The cast is unchecked, so other must be a text node. Styles are compared by pointer: two
// separate styles with equal contents make the nodes unequal. The bounding box doesn't count.
bool KxOglTextNode::IsEqualTo(const KxOglNode* other) const {
    const auto* o = static_cast<const KxOglTextNode*>(other);
    return m_scale[0] == o->m_scale[0] && m_scale[1] == o->m_scale[1] && m_angle == o->m_angle &&
           std::equal(m_axis, m_axis + 3, o->m_axis) && KxUWcsEqual(GetText(), o->GetText()) &&
           m_style == o->m_style;
}

// A fixed 56 bytes plus two per character and terminator: a text of five characters gives 68. The
// style is shared and isn't counted.
uint64_t KxOglTextNode::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return 56 + 2 * (uint64_t(KxUWcsLen(m_text)) + 1);
}

// Read takes the fields in this same order, so the two change together. Writing for an older
// version drops the scale and rotation but still puts two floats in their place.
void KxOglTextNode::Write(KxUWriteStream* stream) {
    stream->WriteWideString(GetText());
    if (stream->schemaVersion >= kTextNodePlacementVersion) {
        stream->WriteFloatArray(m_scale, 2);
        const float rotation[4] = {m_angle, m_axis[0], m_axis[1], m_axis[2]};
        stream->WriteFloatArray(rotation, 4);
    } else {
        const float unused[2] = {0, 0};
        stream->WriteFloatArray(unused, 2);
    }
    stream->WriteFloatArray(m_box, 3);
    stream->WriteFloatArray(m_box + 3, 3);
    KxOglNode::WriteTyped(stream, m_style);
}

// For older data the two floats are read only to keep the stream in step; the node's scale and
// rotation stay as they were.
void KxOglTextNode::Read(KxUReadStream* stream) {
    KxUString text;
    stream->ReadWideString(text);
    KxUWcsAssign(&m_text, text.GetLength() > 0 ? text.GetData() : nullptr);
    if (stream->dataVersion >= kTextNodePlacementVersion) {
        stream->ReadFloatArray(m_scale, 2);
        float rotation[4];
        stream->ReadFloatArray(rotation, 4);
        m_angle = rotation[0];
        std::copy(rotation + 1, rotation + 4, m_axis);
    } else {
        float unused[2];
        stream->ReadFloatArray(unused, 2);
    }
    stream->ReadFloatArray(m_box, 3);
    stream->ReadFloatArray(m_box + 3, 3);
    // Taken before ReadNode, since DisposeRefused needs the number as it stood before this
    // reference was read.
    const int32_t number = stream->NextObjectNumber();
    KxOglNode* style = KxOglNode::ReadNode(stream);
    if (style && !KxOglNode::IsTypeDerivedFrom(style->GetType(), KxOglTextStyle::GetClassType())) {
        // Not an error: the node is left without a style, and one this reference made is nobody's.
        KxOglNode::DisposeRefused(stream, number, style);
        style = nullptr;
    }
    SetStyle(static_cast<KxOglTextStyle*>(style));
}

bool KxOglTextNode::IsFilled() const {
    return m_style && m_style->GetMode() == KxOglTextStyle::kFilled;
}

// Only filled glyphs have normals; BuildGlyphGeometry removes them from the outlined ones.
uint32_t KxOglTextNode::GetAttributeFlags() {
    return IsFilled() ? eKxOglNormals : 0;
}

void KxOglTextNode::EmitPrimitives(KxOglSimplePrimitives* sink) {
    KxOglTextRenderer* renderer = m_style ? m_style->GetRenderer() : nullptr;
    if (!renderer) return;
    KxLAffine3f transform = {};
    // Only the linear part is filled in and the translation stays zero. When the function returns
    // false, the renderer is given no transform at all.
    const bool placed = KxOglTextRotationScale(m_angle, m_axis, m_scale, &transform.linear);
    renderer->EmitText(GetText(), placed ? &transform : nullptr, GetAttributeFlags(), sink);
}

// Returns the stored box and works nothing out: a change of text, style or placement needs a new
// SetBoundingBox call.
void KxOglTextNode::GetBoundingBox(float box[6]) {
    std::copy(m_box, m_box + 6, box);
}

void KxOglTextNode::Render(KxOglContext* context) {
    if (KxOglTextRenderer* renderer = m_style ? m_style->GetRenderer() : nullptr)
        renderer->RenderText(GetText(), m_angle, m_axis, m_scale, context);
}

void KxOglTextNode::RenderOnDevice(KxOglOGSDevice* device) {
    KxOglTextRenderer* renderer = m_style ? m_style->GetRenderer() : nullptr;
    if (!renderer) return;
    // Glyphs draw in text order, not sorted by appearance.
    const uint8_t sortKeys = device->sortKeys;
    device->sortKeys = 0;
    renderer->RenderTextOnDevice(GetText(), m_angle, m_axis, m_scale, device);
    // Put back so that what is drawn on the device afterwards is sorted as before.
    device->sortKeys = sortKeys;
}

void KxOglTextNode::SetBoundingBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
    const float box[6] = {minX, minY, minZ, maxX, maxY, maxZ};
    std::copy(box, box + 6, m_box);
}

// Both results are zeroed first, so a node without a style or renderer reports an empty extent.
// The renderer is given only the text, not this node's scale or rotation.
void KxOglTextNode::GetExtent(float* width, float* height) {
    *width = 0;
    *height = 0;
    if (KxOglTextRenderer* renderer = m_style ? m_style->GetRenderer() : nullptr)
        renderer->Measure(width, height, GetText());
}
