#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"

// One value of an in-memory JSON document. Containers hold their children as a doubly linked
// list from child, in insertion or document order; an object may hold one name several times and
// look-ups find the first. A node owns its children, its string value and its name. Everything
// comes from the C heap and is UTF-8 text, passed through unchecked; numbers are read and printed
// in "C" conventions, whatever the caller's locale, and non-finite ones print as null. Nodes and
// their texts are released only through this module, since parsed ones share blocks; a text a
// caller puts into a node in place of another must come from malloc, and the old one is left alone.
// One tree is changed and deleted by one thread at a time; separate trees may live on any threads.
struct KxUJsonNode {
    enum : int32_t { eFalse = 0, eTrue = 1, eNull = 2, eNumber = 3, eString = 4, eArray = 5, eObject = 6 };

    KxUJsonNode* next;
    KxUJsonNode* prev;
    KxUJsonNode* child;
    int32_t type;
    char* stringValue;
    int32_t intValue;  // the number truncated toward zero; 1 for a parsed true
    double numberValue;
    char* name;  // of an object member
};

// Containers nested deeper than this fail the parse, so that no text can exhaust the stack.
constexpr int32_t kKxUJsonMaxDepth = 512;

// The root of the first value of the text (what follows it is ignored), or null on any failure.
KX_API KxUJsonNode* KxUJsonParse(const char* text);
// New texts for free(): laid out with newlines and tabs, or compact; null when memory runs out.
KX_API char* KxUJsonPrint(const KxUJsonNode* node);
KX_API char* KxUJsonPrintCompact(const KxUJsonNode* node);
KX_API void KxUJsonDelete(KxUJsonNode* node);  // the node, its following siblings and all below

// Deleted parsed trees leave their large blocks for later parses, up to twice the block bytes of
// the largest of the last few parses. Releasing gives them all back to the heap (what page-out
// does) and answers the bytes released.
KX_API size_t KxUJsonReleaseKeptBlocks();
KX_API size_t KxUJsonGetKeptBytes();

// Creation gives null when memory runs out.
KX_API KxUJsonNode* KxUJsonNewObject();
KX_API KxUJsonNode* KxUJsonNewArray();
KX_API KxUJsonNode* KxUJsonNewString(const char* text);  // text must not be null
KX_API KxUJsonNode* KxUJsonNewNumber(double value);
KX_API KxUJsonNode* KxUJsonNewBool(int32_t value);
KX_API KxUJsonNode* KxUJsonNewTrue();
KX_API KxUJsonNode* KxUJsonNewFalse();

KX_API void KxUJsonAppend(KxUJsonNode* container, KxUJsonNode* node);  // a null node is ignored
// The node takes a copy of name (not null) and is appended; false when the copy failed.
KX_API bool KxUJsonAddMember(KxUJsonNode* object, const char* name, KxUJsonNode* node);
KX_API int32_t KxUJsonGetSize(const KxUJsonNode* container);
KX_API KxUJsonNode* KxUJsonGetItem(const KxUJsonNode* container, int32_t index);     // negative: the first
KX_API KxUJsonNode* KxUJsonFindMember(const KxUJsonNode* object, const char* name);  // ASCII case folded
KX_API void KxUJsonReplaceItem(KxUJsonNode* container, int32_t index, KxUJsonNode* node);
KX_API void KxUJsonReplaceMember(KxUJsonNode* object, const char* name, KxUJsonNode* node);
