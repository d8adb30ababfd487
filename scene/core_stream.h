#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaCoreShape;
class KxOcBaseTraversable;
class KxOcDynamicGroup;
class KxOcSingleLeaf;
class KxOcTraversable;
class KxUDict;
class KxUReadStream;
class KxUWriteStream;

// The stored forms of a partition's culling hierarchy, written after the partition's shapes so
// that the hierarchy names them by number: the writer takes a shape's number from the stream
// context's object index, the reader resolves it against the partition's fragment list in read
// order. From version 28 objects are tagged inline (0 none, 1 shape, 2 static leaf, 3 static
// group, and from 77 4 single leaf, 5 dynamic group); before, children are object references of
// the stream types "KxOa_KxOcStaticGroup", "KxOa_KxOcStaticLeaf" and "KxOaCoreShape".
//
// Every read error is stream error 16, and whatever a failed read made is freed again: a shape
// already held by a group (also one read twice), a count beyond its limit, groups nested deeper
// than kMaxNestedGroups, a reference to a group still being read, a dynamic tree that breaks its
// invariants. Shapes of the fragment list are pinned and never freed by a failed read.
//
// Component "KxOaCoreStream" (initialises "KxUError" and "KxOcStaticBase").
class KX_API KxOaCoreStream {
public:
    // The fixed stream types of the two static group kinds and of core shapes.
    static constexpr int32_t kGroupStreamType = 1;
    static constexpr int32_t kLeafStreamType = 2;
    static constexpr int32_t kCoreShapeStreamType = 13;
    // Where ReadObject reads: the root, a dynamic group's child, a static group's or leaf's child.
    static constexpr int32_t kRootContext = 0;
    static constexpr int32_t kDynamicChildContext = 3;
    static constexpr int32_t kStaticChildContext = 5;
    static constexpr int32_t kMaxNestedGroups = 4096;
    static constexpr int32_t kMaxReservedChildren = 100000;

    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // The form of dynamic roots from version 77 (single leaves by their shape, dynamic groups with
    // at most seven children); below, WriteHierarchyOld.
    static void WriteHierarchy(KxUWriteStream* stream, KxOcBaseTraversable* root);
    // Every other hierarchy: before 28 an object reference, from 28 tags 0 to 3 (any leaf as a
    // static leaf, any other group as a static group).
    static void WriteHierarchyOld(KxUWriteStream* stream, KxOcBaseTraversable* root);
    // The shape's number in the stream context; error 16 for a shape it does not number.
    static void WriteShapeIndex(KxUWriteStream* stream, const KxOaCoreShape* shape);
    // The stream function of both static kinds: the child count, then each child.
    static bool WriteChildren(KxUWriteStream* stream, int32_t streamType, void* object);

    // The hierarchy read at the root; null for none and on errors. The caller owns it, unless it is
    // a bare shape, which stays the fragment list's (pinned).
    static KxOcBaseTraversable* ReadHierarchy(KxUReadStream* stream);
    static KxOcBaseTraversable* ReadObject(KxUReadStream* stream, int32_t context);
    static KxOaCoreShape* ReadShapeIndex(KxUReadStream* stream);
    static KxOcSingleLeaf* ReadSingleLeaf(KxUReadStream* stream);
    static KxOcDynamicGroup* ReadDynamicGroup(KxUReadStream* stream);
    // The stream function of both static kinds: fills object (a static group, or a static leaf for
    // kLeafStreamType) with the children read; a core shape below a group comes in a leaf of its
    // own. False after an error, the children read so far freed.
    static bool ReadChildren(KxUReadStream* stream, int32_t streamType, void* object);
    static void* CreateGroup(KxUReadStream* stream, int32_t streamType, int32_t dataType, int32_t* created);
    static void* CreateLeaf(KxUReadStream* stream, int32_t streamType, int32_t dataType, int32_t* created);

    // The group's box, primitive count, kind mask, weight and display bits from its children, with
    // the change bits they call for; an empty group gets the empty box, count 0 and the largest
    // double as weight.
    static void Summarise(KxOcTraversable* group);

    // Bytes held by a hierarchy by category (core shapes by theirs; the groups themselves for 0,
    // -1 and -2, with flag 4 as 4 bytes per child plus 4); shared objects once per dictionary.
    static uint64_t GetMemoryUsage(KxOcBaseTraversable* hierarchy, KxUDict* visited, int32_t category,
                                   uint32_t flags);
};
