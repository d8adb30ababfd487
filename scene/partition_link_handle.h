#pragma once
#include <cstdint>

#include "math/transform.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"

class KxOaInstanceLink;
class KxOaPartition;

// Something a holder hangs on a link handle; it goes with the handle.
class KX_API KxOaLinkHandleObject {
public:
    KxOaLinkHandleObject() = default;
    virtual ~KxOaLinkHandleObject();
    KxOaLinkHandleObject(const KxOaLinkHandleObject&) = delete;
    KxOaLinkHandleObject& operator=(const KxOaLinkHandleObject&) = delete;
};

// The record by which somebody outside the scene graph names one occurrence weakly: a weak
// reference to the record reads null once the partition has thrown its tree away. A record that
// nobody ever referenced weakly is free and serves the next link asked for; once referenced it
// stays with its link until the partition frees it. The partition that owns the link's tree keeps
// the records in a list and frees them.
class KX_API KxOaLinkHandle : public KxUWeakReferenceTarget {
public:
    explicit KxOaLinkHandle(KxOaInstanceLink* link) : link(link) {}
    ~KxOaLinkHandle();  // the object released
    KxOaLinkHandle(const KxOaLinkHandle&) = delete;
    KxOaLinkHandle& operator=(const KxOaLinkHandle&) = delete;

    bool IsFree() const { return !WasEverReferenced(); }
    // The object replaces (and releases) the one held before.
    void SetObject(KxOaLinkHandleObject* newObject);
    KxOaLinkHandleObject* GetObject() const { return object; }

    KxOaInstanceLink* link;
    KxOaLinkHandleObject* object = nullptr;  // owned
    KxOaLinkHandle* next = nullptr;
};

// What a handle tells of its occurrence. The colour and appearance answers come from the material
// of the first core shape of a geometry occurrence, the shape transforms from that shape; a group
// occurrence, or one without shapes, gives the defaults: colour (1, 1, 1), pair (0, 0), identity.
// The current appearance, or the original: the one an override replaced.
KX_API void KxOaLinkHandleGetColour(const KxOaLinkHandle* handle, float out[3]);
KX_API void KxOaLinkHandleGetOriginalColour(const KxOaLinkHandle* handle, float out[3]);
// The transparency and a second value, which the material does not hold: 0.
KX_API void KxOaLinkHandleGetAppearancePair(const KxOaLinkHandle* handle, double out[2]);
KX_API void KxOaLinkHandleGetOriginalAppearancePair(const KxOaLinkHandle* handle, double out[2]);
// From placement level 2 to 5, or to 4.
KX_API void KxOaLinkHandleGetShapeTransform(const KxOaLinkHandle* handle, KxLTransform3f* out);
KX_API void KxOaLinkHandleGetShapeTransformToLevel4(const KxOaLinkHandle* handle, KxLTransform3f* out);
// The class user name of the link's node; the empty text when it has none.
KX_API void KxOaLinkHandleGetClassUserText(const KxOaLinkHandle* handle, KxUString* out);
KX_API void KxOaLinkHandleGetClassInternalName(const KxOaLinkHandle* handle, KxUString8* out);
// The node's own placement (identity without one), and whether it has a transform attribute.
KX_API void KxOaLinkHandleGetNodeTransform(const KxOaLinkHandle* handle, KxLTransform3f* out);
KX_API bool KxOaLinkHandleHasNodeTransform(const KxOaLinkHandle* handle);
