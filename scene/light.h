#pragma once
#include <cstddef>
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"
#include "scene/base.h"

class KxLTransform3f;
class KxOglGraphics;
class KxOglJsonLustreAsset;

// What a graphics back end derives from a light asset and a light keeps: an object with its own
// count. A back end that answers GetBackendLight with an object answers with one of these.
class KX_API KxOaLightSource {
public:
    KxOaLightSource() = default;
    virtual ~KxOaLightSource() = default;
    KxOaLightSource(const KxOaLightSource&) = delete;
    KxOaLightSource& operator=(const KxOaLightSource&) = delete;

    int32_t refCount = 0;
};

// A light of a model: switched on or off, with an optional light asset and the source a graphics
// back end made from it (both counted).
class KX_API KxOaLight : public KxOaRunBase {
public:
    // Component "KxOaLight": the run base and the six light classes.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOaLight() = default;
    ~KxOaLight() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaLight); }
    // On as a bool word; from version 252 the asset reference.
    void Write(KxUWriteStream* stream) override;
    // The asset is replaced only from version 252.
    void Read(KxUReadStream* stream) override;

    // Hands the light to the graphics layer; called for lights that are on.
    virtual void Apply(KxOglGraphics* graphics) = 0;
    virtual void Transform(const KxLTransform3f* t) = 0;
    // Every double compared exactly: a NaN equals nothing.
    virtual bool Equals(const KxOaLight* other) const;

    // Same registered type, and a's equality.
    static bool IsSameLight(const KxOaLight* a, const KxOaLight* b);
    void SetAsset(KxOglJsonLustreAsset* asset);  // counted; the old one released
    void SetSource(KxOaLightSource* source);     // counted; the old one deleted below a count of 2
    KxOglJsonLustreAsset* GetAsset() const { return m_asset; }
    KxOaLightSource* GetSource() const { return m_source; }

    static int32_t s_type;

    int32_t on = 1;

private:
    KxOglJsonLustreAsset* m_asset = nullptr;
    KxOaLightSource* m_source = nullptr;
};

// The part every kind shares: the three colours and two flags. With the eye flag the light is
// defined in eye space and moves with the camera; the second flag is only stored and compared.
class KX_API KxOaCommonLight : public KxOaLight {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaCommonLight); }
    // From version 5 both flags in one word (eye 1, second 2); before, the eye flag as a bool.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // The colours, the asset's source, then the light itself.
    void Apply(KxOglGraphics* graphics) override;
    bool Equals(const KxOaLight* other) const override;

    virtual void ApplySource(KxOglGraphics* graphics) = 0;

    static int32_t s_type;

    int32_t eyeFlag = 0;
    int32_t secondFlag = 0;
    KxLVec3f ambient = {0, 0, 0};
    KxLVec3f diffuse = {1, 1, 1};
    KxLVec3f specular = {1, 1, 1};
};

// A light from a direction.
class KX_API KxOaDistantLight : public KxOaCommonLight {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaDistantLight() = default;
    explicit KxOaDistantLight(const KxLVec3f& direction);  // normalised

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaDistantLight); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void Transform(const KxLTransform3f* t) override;  // the direction, renormalised
    bool Equals(const KxOaLight* other) const override;
    void ApplySource(KxOglGraphics* graphics) override;

    static int32_t s_type;

    KxLVec3f direction = {0, 0, -1};
};

// A light at a point, with constant, linear and quadratic attenuation.
class KX_API KxOaPositionLight : public KxOaCommonLight {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPositionLight); }
    // The further real in every version.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void Transform(const KxLTransform3f* t) override;  // the position
    bool Equals(const KxOaLight* other) const override;

    static int32_t s_type;

    KxLVec3f position = {0, 0, 0};
    KxLVec3f attenuation = {1, 0, 0};
    double furtherReal = 0;  // stored and compared only

protected:
    void WritePositionPart(KxUWriteStream* stream, bool withFurtherReal);
    void ReadPositionPart(KxUReadStream* stream, bool withFurtherReal);
};

class KX_API KxOaPointLight : public KxOaPositionLight {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPointLight); }
    // The further real from version 5; older streams read it as 0.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void ApplySource(KxOglGraphics* graphics) override;

    static int32_t s_type;
};

// A point light shining into a cone about a direction.
class KX_API KxOaSpotLight : public KxOaPositionLight {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaSpotLight); }
    // Before version 5: position, direction, attenuation; from 5: position, attenuation, further
    // real, direction. Then exponent and cutoff.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void Transform(const KxLTransform3f* t) override;  // position and direction
    bool Equals(const KxOaLight* other) const override;
    void ApplySource(KxOglGraphics* graphics) override;

    static int32_t s_type;

    KxLVec3f direction = {0, 0, -1};
    double exponent = 0;                 // 0..1; GL takes 128 times it
    double cutoff = 0.7853981633974483;  // radians
};
