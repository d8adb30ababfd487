// Colours and points kept as small option sub-sets. The global forms hold the options lock for
// their whole run (it is re-entrant: the tree operations they call take it again), so that
// nobody sees a half-written colour.
#include "math/option_forms.h"

#include <string>

#include "runtime/option_global.h"

namespace {

// The order matches the x, y, z of the vector that carries a colour: index 0 is red from x, index
// 1 green from y, index 2 blue from z. Another order here would store the components under the
// wrong names.
const char* const kColour[] = {"red", "green", "blue"};
// The 2D forms pass a count of 2 and so stop before "z".
const char* const kPoint[] = {"x", "y", "z"};

// Definition, reader and writer have to agree on the kind: colours go through the double calls,
// points through the linear ones, and a read by the other kind gives 0.
enum class Kind { eDouble, eLinear };

// Defines the options of the template, then the template at path. The extra reference keeps the
// template alive across a definition that drops it, so that it is known whether the tree took it.
KxUExOptionSet* Define(KxUExOptionSet* parent, const char* path, const char* const* names,
                       const double* values, int32_t count, Kind kind, const char* className, int32_t level,
                       uint32_t flags, KxUOptionValidator* validator) {
    KxUExOptionSet* templateSet = new KxUExOptionSet();
    for (int32_t i = 0; i < count; ++i) {
        if (kind == Kind::eDouble)
            templateSet->DefineDouble(names[i], values[i], level, 0, nullptr, validator);
        else
            templateSet->DefineLinear(names[i], values[i], level, 0, nullptr, validator);
    }
    templateSet->AddRef();
    if (parent) {
        parent->MergeSet(path, templateSet, level, flags | kKxUOptionSingle, className);
    } else {
        // Only this branch takes the lock; with a parent, guarding that set is left to the caller.
        KxUOptionGlobalLock lock;
        KxUOptionSet::DefineGlobalSet(path, templateSet, level, flags | kKxUOptionSingle, className);
    }
    // With the reference added above, the count is 1 when nothing else holds the template and at
    // least 2 when the tree took it. It has to be read before the Release, which at a count of 1
    // gives up the last reference; null is answered then instead of a dangling pointer.
    const bool taken = templateSet->GetRefCount() > 1;
    templateSet->Release();
    // The pointer carries no reference for the caller: it lives as long as the tree holds the
    // template.
    return taken ? templateSet : nullptr;
}

// Answers null for a null set and also for a sub-set that is not a KxUExOptionSet, so Read and
// Write treat such a sub-set as missing.
KxUExOptionSet* SubSet(KxUOptionSet* set) {
    return dynamic_cast<KxUExOptionSet*>(set);
}

// Fills all count slots of out in every case, so callers can pass an uninitialised array and copy
// it without a check.
void Read(KxUExOptionSet* set, const char* path, const char* const* names, double* out, int32_t count,
          Kind kind) {
    KxUExOptionSet* sub = set ? SubSet(set->FindSubSet(path)) : nullptr;
    for (int32_t i = 0; i < count; ++i)
        out[i] = !sub ? 0.0 : (kind == Kind::eDouble ? sub->GetDouble(names[i]) : sub->GetLinear(names[i]));
}

// Sets one component per call, so between two calls the sub-set holds a mix of old and new values;
// whoever shares the set has to hold a lock around the whole run.
void Write(KxUExOptionSet* set, const char* path, const char* const* names, const double* values,
           int32_t count, Kind kind) {
    KxUExOptionSet* sub = set ? SubSet(set->FindSubSet(path)) : nullptr;
    if (!sub) return;
    for (int32_t i = 0; i < count; ++i) {
        if (kind == Kind::eDouble)
            sub->SetDouble(names[i], values[i]);
        else
            sub->SetLinear(names[i], values[i]);
    }
}

}  // namespace

KxUExOptionSet* KxLDefineColourOptions(KxUExOptionSet* parent, const char* path, const KxLVec3f& colour,
                                       int32_t level, uint32_t flags, KxUOptionValidator* validator) {
    const double values[3] = {colour.x, colour.y, colour.z};
    return Define(parent, path, kColour, values, 3, Kind::eDouble, "color", level, flags, validator);
}

// The null parent is what sends Define down its global branch.
KxUExOptionSet* KxLDefineColourOptions(const char* path, const KxLVec3f& colour, int32_t level,
                                       uint32_t flags, KxUOptionValidator* validator) {
    return KxLDefineColourOptions(nullptr, path, colour, level, flags, validator);
}

KxUExOptionSet* KxLDefinePoint2Options(KxUExOptionSet* parent, const char* path, const KxLVec2f& p,
                                       int32_t level, uint32_t flags, KxUOptionValidator* validator) {
    const double values[2] = {p.x, p.y};
    return Define(parent, path, kPoint, values, 2, Kind::eLinear, "point2d", level, flags, validator);
}

KxUExOptionSet* KxLDefinePoint2Options(const char* path, const KxLVec2f& p, int32_t level, uint32_t flags,
                                       KxUOptionValidator* validator) {
    return KxLDefinePoint2Options(nullptr, path, p, level, flags, validator);
}

KxUExOptionSet* KxLDefinePoint3Options(KxUExOptionSet* parent, const char* path, const KxLVec3f& p,
                                       int32_t level, uint32_t flags, KxUOptionValidator* validator) {
    const double values[3] = {p.x, p.y, p.z};
    return Define(parent, path, kPoint, values, 3, Kind::eLinear, "point3d", level, flags, validator);
}

KxUExOptionSet* KxLDefinePoint3Options(const char* path, const KxLVec3f& p, int32_t level, uint32_t flags,
                                       KxUOptionValidator* validator) {
    return KxLDefinePoint3Options(nullptr, path, p, level, flags, validator);
}

KxLVec3f* KxLColor3fFromOptions(KxLVec3f* out, const char* path) {
    KxUOptionGlobalLock lock;
    double values[3];
    Read(KxUOptionSet::GetGlobalSet(), path, kColour, values, 3, Kind::eDouble);
    *out = {values[0], values[1], values[2]};
    return out;
}

void KxLColor3fToOptions(const char* path, const KxLVec3f& colour) {
    KxUOptionGlobalLock lock;
    const double values[3] = {colour.x, colour.y, colour.z};
    Write(KxUOptionSet::GetGlobalSet(), path, kColour, values, 3, Kind::eDouble);
}

// Takes no lock of its own: a set shared between threads needs the caller's guard.
KxLVec2f* KxLPoint2FromOptions(KxLVec2f* out, KxUExOptionSet* set, const char* path) {
    double values[2];
    Read(set, path, kPoint, values, 2, Kind::eLinear);
    *out = {values[0], values[1]};
    return out;
}

KxLVec2f* KxLPoint2FromOptions(KxLVec2f* out, const char* path) {
    // Declared first, so that the lock is already held when GetGlobalSet is evaluated as an
    // argument.
    KxUOptionGlobalLock lock;
    return KxLPoint2FromOptions(out, KxUOptionSet::GetGlobalSet(), path);
}

KxLVec3f* KxLPoint3FromOptions(KxLVec3f* out, KxUExOptionSet* set, const char* path) {
    double values[3];
    Read(set, path, kPoint, values, 3, Kind::eLinear);
    *out = {values[0], values[1], values[2]};
    return out;
}

KxLVec3f* KxLPoint3FromOptions(KxLVec3f* out, const char* path) {
    KxUOptionGlobalLock lock;
    return KxLPoint3FromOptions(out, KxUOptionSet::GetGlobalSet(), path);
}

// Gives no sign when the path has no sub-set, so a caller cannot tell a skipped write from a
// finished one.
void KxLPoint2ToOptions(KxUExOptionSet* set, const char* path, const KxLVec2f& p) {
    const double values[2] = {p.x, p.y};
    Write(set, path, kPoint, values, 2, Kind::eLinear);
}

void KxLPoint2ToOptions(const char* path, const KxLVec2f& p) {
    KxUOptionGlobalLock lock;
    KxLPoint2ToOptions(KxUOptionSet::GetGlobalSet(), path, p);
}

void KxLPoint3ToOptions(KxUExOptionSet* set, const char* path, const KxLVec3f& p) {
    const double values[3] = {p.x, p.y, p.z};
    Write(set, path, kPoint, values, 3, Kind::eLinear);
}

void KxLPoint3ToOptions(const char* path, const KxLVec3f& p) {
    KxUOptionGlobalLock lock;
    KxLPoint3ToOptions(KxUOptionSet::GetGlobalSet(), path, p);
}

void KxLResetColourOptions(const char* path) {
    KxUOptionGlobalLock lock;
    // For the path "a.b" the first name is "a.b.red". The temporary string lives until the reset
    // call has returned, so the pointer from c_str stays valid throughout it.
    for (const char* name : kColour)
        KxUOptionSet::ResetGlobalOption((std::string(path) + "." + name).c_str());
}
