#pragma once
#include <cstdint>

#include "bridge/json_object.h"

class KxOpRedline;
class KxOpRedlineList;

// One redline shape as a JSON object: it owns a shape of its kind, made on construction.
class KX_API KxOpJsonRedlineShape : public KxOpJsonObject {
public:
    ~KxOpJsonRedlineShape() override;

    // The owned shape; the caller clones it to keep it. Null when no shape of the kind exists.
    KxOpRedline* GetShape() const { return m_shape; }
    // The owned shape becomes a clone of one of the object's kind.
    void SetShape(const KxOpRedline& shape);

protected:
    KxOpJsonRedlineShape(const char* typeName, int32_t kind);

private:
    KxOpRedline* m_shape;
};

// "RedlineLine", "RedlineEllipse" and "RedlineArrow", version 1: thickness, colour and two points
// under the keys of the type.
class KX_API KxOpJsonRedlineTwoPoints : public KxOpJsonRedlineShape {
public:
    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

protected:
    KxOpJsonRedlineTwoPoints(const char* typeName, int32_t kind, const char* firstKey, const char* secondKey)
        : KxOpJsonRedlineShape(typeName, kind), m_firstKey(firstKey), m_secondKey(secondKey) {}

private:
    const char* m_firstKey;
    const char* m_secondKey;
};

class KX_API KxOpJsonRedlineLine : public KxOpJsonRedlineTwoPoints {
public:
    KxOpJsonRedlineLine();
};

class KX_API KxOpJsonRedlineEllipse : public KxOpJsonRedlineTwoPoints {
public:
    KxOpJsonRedlineEllipse();
};

class KX_API KxOpJsonRedlineArrow : public KxOpJsonRedlineTwoPoints {
public:
    KxOpJsonRedlineArrow();
};

// "RedlineText", version 1: colour, origin and the text.
class KX_API KxOpJsonRedlineText : public KxOpJsonRedlineShape {
public:
    KxOpJsonRedlineText();
    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;
};

// "RedlineCollection", version 1: the line, ellipse, text and arrow shapes of a view. Items of
// other types are stepped over when read; shapes of other kinds are left out when written.
class KX_API KxOpJsonRedlineCollection : public KxOpJsonObject {
public:
    KxOpJsonRedlineCollection();
    ~KxOpJsonRedlineCollection() override;

    // Appends what it reads: a new collection starts empty.
    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    // The target's shapes are deleted and replaced by clones; the flag byte is copied.
    void CopyFrom(const KxOpRedlineList& list);
    void CopyTo(KxOpRedlineList* out) const;
    const KxOpRedlineList& GetList() const { return *m_list; }

    // The shape object of a "Type", or null when the type names none of the four.
    static KxOpJsonRedlineShape* CreateShapeObject(const char* type);

private:
    KxOpRedlineList* m_list;
};
