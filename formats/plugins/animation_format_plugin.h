#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"
#include "runtime/string.h"

class KxOpAnimView;
class KxOpImageFormatPlugin;
class KxOpKernel;

// The base of animation-format writers (kind 17): frames of one size written into one animation.
class KX_API KxOpAnimationFormatPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_ANIM_FORMAT };

    KxOpAnimationFormatPlugin(uint32_t capabilities, const char* name,
                              int32_t version);  // the name is copied
    ~KxOpAnimationFormatPlugin() override;

    // The format's user text.
    virtual void GetFormatName(KxUString* out) = 0;
    // The file extension of the format, with its dot.
    virtual void GetExtension(KxUString* out) = 0;
    virtual int32_t CanWrite();  // 1 here
    // Starts an animation of frames of width x height pixels at path; 1 on success.
    virtual int32_t BeginAnimation(int32_t width, int32_t height, double frameRate, const char16_t* path) = 0;
    virtual int32_t EndAnimation() = 0;
    // One frame of height rows of width colour pixels (3 bytes, rows padded to 4); 1 on success.
    virtual int32_t AddFrame(const uint8_t* pixels) = 0;
    // The document's file name without its extension, "-", the animation's name and the extension.
    virtual void GetDefaultFileName(KxOpKernel* kernel, KxOpAnimView* animation, KxUString* out);
};

// The animation writer the registry makes for every image-format plug-in: each frame becomes one
// image file, numbered from the digits the first file name ends in. It neither owns the image
// plug-in nor has options of its own, and lives beside it in the registry.
class KX_API KxOpAnimFormatAdapterPlugin : public KxOpAnimationFormatPlugin {
public:
    // "Animation Export Settings"/"Frame Number Size" of the user hive: the digits of the last
    // animation's first file name.
    static constexpr const char* kSettingsKey = "Animation Export Settings";
    static constexpr const char* kFrameDigitsValue = "Frame Number Size";

    explicit KxOpAnimFormatAdapterPlugin(KxOpImageFormatPlugin* image);
    ~KxOpAnimFormatAdapterPlugin() override;

    using KxOpPlugin::GetName;
    void GetName(KxUString8* out) override;
    void GetFormatName(KxUString* out) override;
    void GetExtension(KxUString* out) override;
    int32_t CanWrite() override;
    // The frame rate is not used: image files have none. 0 when the first file cannot be made.
    int32_t BeginAnimation(int32_t width, int32_t height, double frameRate, const char16_t* path) override;
    int32_t EndAnimation() override;
    // Writes the current frame's file; the number moves on only when the image plug-in succeeded.
    int32_t AddFrame(const uint8_t* pixels) override;
    // With the number the next frame would get, in the digits last stored (3 when none are).
    void GetDefaultFileName(KxOpKernel* kernel, KxOpAnimView* animation, KxUString* out) override;

    // The decimal digits '0'-'9' that end base: cut off, with their count and value, when there are
    // any and their value fits an int32; else base stays, digits 0 and number 1.
    static void SplitFrameNumber(KxUString* base, int32_t* number, int32_t* digits);
    // base, the number (zero-padded to digits when they are not 0) and extension.
    static void FormatFrameName(const char16_t* base, int32_t number, int32_t digits,
                                const char16_t* extension, KxUString* out);

    KxOpImageFormatPlugin* GetImagePlugin() const { return m_image; }
    const char16_t* GetBasePath() const { return m_basePath.GetData(); }
    int32_t GetFrameNumber() const { return m_frameNumber; }
    int32_t GetFrameDigits() const { return m_frameDigits; }

private:
    void GetFrameFileName(KxUString* out);

    KxOpImageFormatPlugin* m_image;
    KxUString m_basePath;
    int32_t m_frameNumber = 1;
    int32_t m_frameDigits = 3;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
