/*
 * Provides the base for animation writers and an adapter that turns an image plug-in into one,
 * writing every frame as a numbered image file. BeginAnimation must come before AddFrame: it sets
 * the frame size and splits the path into a base, a first number and a digit count. AddFrame
 * builds each name from these and moves the number on. The digit count is also stored in the
 * registry, where GetDefaultFileName finds it when proposing the next name.
 */
#include "formats/plugins/animation_format_plugin.h"

#include <cstdio>
#include <limits>
#include <string>

#include "formats/plugins/image_format_plugin.h"
#include "graphics/appearance/image.h"
#include "runtime/registry.h"
#include "runtime/sys_file.h"
#include "views/anim_view.h"

namespace {

constexpr const char* kAdapterPrefix = "image_anim_adapter_";
constexpr uint32_t kDefaultFrameDigits = 3;
// The frame-digit setting is the user's; a missing one is no fault to report.
constexpr uint32_t kReadScope = KxURegistry::eUser | KxURegistry::eQuiet;
constexpr uint32_t kWriteScope = KxURegistry::eUser;

// Digit counts beyond this come from no file name: a stored one is taken for damaged.
constexpr uint32_t kMaxFrameDigits = 255;

// Keeps the adapter's registered name apart from the image plug-in's: "png" gives
// "image_anim_adapter_png". The adapter's GetName override still answers with the image plug-in's
// name.
std::string AdapterName(const KxOpImageFormatPlugin* image) {
    return std::string(kAdapterPrefix) + image->GetName();
}

// A new, empty file at path; false when it cannot be made.
bool CreateEmptyFile(const char16_t* path) {
    FILE* file = KxUSysFile::Open(path, 1, 1, 1, 0, 0, 0x80);
    return file && KxUSysFile::Close(file);
}

}  // namespace

KxOpAnimationFormatPlugin::KxOpAnimationFormatPlugin(uint32_t capabilities, const char* name, int32_t version)
    : KxOpPlugin(ePLUGIN_ANIM_FORMAT, capabilities, name, version) {}

KxOpAnimationFormatPlugin::~KxOpAnimationFormatPlugin() = default;

int32_t KxOpAnimationFormatPlugin::CanWrite() {
    return 1;
}

void KxOpAnimationFormatPlugin::GetDefaultFileName(KxOpKernel* kernel, KxOpAnimView* animation,
                                                   KxUString* out) {
    // Without an animation the name stays empty. Stem "house", name "Tour" and extension ".avi"
    // give "house-Tour.avi"; with no animation it is "house-.avi".
    KxUString name, extension;
    if (animation) animation->GetAnimationName(&name, kernel);
    GetExtension(&extension);
    KxOpGetDocumentStem(kernel, out);
    out->AppendChar(u'-');
    out->Append(name.GetData());
    out->Append(extension.GetData());
}

// The temporary name lives only until the base constructor returns, which is enough because the
// base copies it. The image plug-in is not copied and must outlive the adapter.
KxOpAnimFormatAdapterPlugin::KxOpAnimFormatAdapterPlugin(KxOpImageFormatPlugin* image)
    : KxOpAnimationFormatPlugin(image->GetCapabilities(), AdapterName(image).c_str(), image->GetVersion()),
      m_image(image) {}

KxOpAnimFormatAdapterPlugin::~KxOpAnimFormatAdapterPlugin() = default;

void KxOpAnimFormatAdapterPlugin::GetName(KxUString8* out) {
    m_image->GetName(out);
}

void KxOpAnimFormatAdapterPlugin::GetFormatName(KxUString* out) {
    m_image->GetFormatName(out);
}

void KxOpAnimFormatAdapterPlugin::GetExtension(KxUString* out) {
    m_image->GetExtension(out);
}

int32_t KxOpAnimFormatAdapterPlugin::CanWrite() {
    return m_image->CanWrite();
}

// "shot_007" becomes base "shot_", number 7, digits 3, so leading zeros survive as the count.
void KxOpAnimFormatAdapterPlugin::SplitFrameNumber(KxUString* base, int32_t* number, int32_t* digits) {
    *number = 1;
    *digits = 0;
    const char16_t* text = base->GetData();
    int32_t start = base->GetLength();
    while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9') --start;
    if (start == base->GetLength()) return;
    int64_t value = 0;
    for (int32_t i = start; i < base->GetLength(); ++i) {
        value = value * 10 + (text[i] - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the run is.
        // The return comes before any result is changed, leaving the whole name as base.
        if (value > std::numeric_limits<int32_t>::max()) return;
    }
    *number = int32_t(value);
    *digits = base->GetLength() - start;
    base->Mid(0, start, base);
}

void KxOpAnimFormatAdapterPlugin::FormatFrameName(const char16_t* base, int32_t number, int32_t digits,
                                                  const char16_t* extension, KxUString* out) {
    KxUString format, numberText;
    // Digits 3 gives the format "%03d", so 7 becomes "007". The width is a minimum: 1000 still
    // prints in full as "1000".
    if (digits != 0)
        format.Format(u"%%0%dd", digits);
    else
        format.Assign(u"%d");
    numberText.Format(format.GetData(), number);
    out->Assign(base);
    out->Append(numberText.GetData());
    out->Append(extension);
}

void KxOpAnimFormatAdapterPlugin::GetFrameFileName(KxUString* out) {
    KxUString extension;
    m_image->GetExtension(&extension);
    FormatFrameName(m_basePath.GetData(), m_frameNumber, m_frameDigits, extension.GetData(), out);
}

int32_t KxOpAnimFormatAdapterPlugin::BeginAnimation(int32_t width, int32_t height, double,
                                                    const char16_t* path) {
    m_width = width;
    m_height = height;
    // "a08.png" starts at "a08" and "a.png" at "a1", each with the image plug-in's extension,
    // whatever the path had.
    KxUSysFile::RemoveExtension(path, &m_basePath);
    SplitFrameNumber(&m_basePath, &m_frameNumber, &m_frameDigits);
    KxURegistry::WriteDWord8(kSettingsKey, kFrameDigitsValue, uint32_t(m_frameDigits), kWriteScope);
    KxUString first;
    GetFrameFileName(&first);
    // An unwritable path shows up before any frame is made. The number has not moved, so the first
    // AddFrame writes to this same name.
    return CreateEmptyFile(first.GetData()) ? 1 : 0;
}

int32_t KxOpAnimFormatAdapterPlugin::EndAnimation() {
    // Default names offered after this start at 1 again.
    m_frameNumber = 1;
    return 1;
}

int32_t KxOpAnimFormatAdapterPlugin::AddFrame(const uint8_t* pixels) {
    // The last number an int32 holds cannot move on: later frames would overwrite its file.
    if (m_frameNumber == std::numeric_limits<int32_t>::max()) return 0;
    const KxOglImageHeader header(uint32_t(m_height), uint32_t(m_width), kColor);
    KxUString name;
    GetFrameFileName(&name);
    // The image plug-in reports success as 0, the reverse of this method. After a failure the
    // number stays, so a repeated call targets the same file.
    if (m_image->WriteImage(header, pixels, name.GetData(), 0) != 0) return 0;
    ++m_frameNumber;
    return 1;
}

void KxOpAnimFormatAdapterPlugin::GetDefaultFileName(KxOpKernel* kernel, KxOpAnimView* animation,
                                                     KxUString* out) {
    uint32_t digits =
        KxURegistry::ReadDWord8(kSettingsKey, kFrameDigitsValue, kDefaultFrameDigits, kReadScope);
    // A stored 0 is valid and means no padding; 256 or more falls back to 3.
    if (digits > kMaxFrameDigits) digits = kDefaultFrameDigits;
    KxUString name, extension, numbered;
    if (animation) animation->GetAnimationName(&name, kernel);
    m_image->GetExtension(&extension);
    KxOpGetDocumentStem(kernel, out);
    out->AppendChar(u'-');
    out->Append(name.GetData());
    out->AppendChar(u'-');
    // The text built so far is passed as the base, so the result needs a string of its own:
    // FormatFrameName assigns to its output while still reading the base. "house-Tour-", 1, 3 and
    // ".png" give "house-Tour-001.png".
    FormatFrameName(out->GetData(), m_frameNumber, int32_t(digits), extension.GetData(), &numbered);
    out->Swap(numbered);
}
