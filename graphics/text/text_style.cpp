// The text style node: its values, its stream form and its lazily made renderer.
#include "graphics/text/text_style.h"

#include "graphics/text/text_renderer.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

int32_t KxOglTextStyle::s_type = 0;

void KxOglTextStyle::Init() {
    // The base starts first because the registration reads its class type; Term undoes the two
    // steps in reverse.
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxOglTextStyle", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglTextStyle>, KxOglNode::ReadAdapter);
}

void KxOglTextStyle::Term() {
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
}

KxOglTextStyle::~KxOglTextStyle() {
    delete m_renderer;
    KxUWcsFree(m_fontName);
}

bool KxOglTextStyle::IsEqualTo(const KxOglNode*) const {
    return false;
}

uint64_t KxOglTextStyle::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    // Two bytes per character plus the terminator: the name "Hg" gives 24 + 2 * 3 = 30.
    return 24 + 2 * (uint64_t(KxUWcsLen(m_fontName)) + 1);
}

// Read takes the values back in exactly this order, so a change here needs the same change there.
void KxOglTextStyle::Write(KxUWriteStream* stream) {
    stream->WriteWideString(m_fontName);
    stream->WriteReal(m_size);
    stream->WriteInt32Value(m_pointSize);
    stream->WriteInt32Value(m_weight);
    stream->WriteInt32Value(m_flags);
    stream->WriteInt32Value(m_mode);
}

void KxOglTextStyle::Read(KxUReadStream* stream) {
    KxUString name;
    stream->ReadWideString(name);
    // Going through the setter stores an empty name from the stream as null.
    SetFontName(name.GetData());
    m_size = stream->ReadReal();
    m_pointSize = stream->ReadInt32();
    m_weight = stream->ReadInt32();
    m_flags = stream->ReadInt32();
    m_mode = stream->ReadInt32();
}

void KxOglTextStyle::SetFontName(const char16_t* name) {
    // Null and "" both end as null, which GetFontName turns back into "".
    KxUWcsAssign(&m_fontName, name && name[0] ? name : nullptr);
}

void KxOglTextStyle::SetSize(double size) {
    m_size = size;
}

void KxOglTextStyle::SetPointSize(int32_t pointSize) {
    m_pointSize = pointSize;
}

void KxOglTextStyle::SetWeight(int32_t weight) {
    m_weight = weight;
}

void KxOglTextStyle::SetFlags(int32_t flags) {
    m_flags = flags;
}

void KxOglTextStyle::SetMode(int32_t mode) {
    m_mode = mode;
}

const char16_t* KxOglTextStyle::GetFontName() const {
    return m_fontName ? m_fontName : u"";
}

KxOglTextRenderer* KxOglTextStyle::GetRenderer() {
    // A renderer once made is returned as it is, so set the values before the first call.
    if (m_renderer) return m_renderer;
    // Without a factory nothing is remembered, and a later call tries again.
    if (KxOglTextRendererFactory* factory = KxOglGetTextRendererFactory()) m_renderer = factory->Create(this);
    return m_renderer;
}
