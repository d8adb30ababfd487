#pragma once
#include "runtime/string_vector.h"
#include "storage/object_stream.h"

// Strings through an object stream, in the stream's own string encodings. Reads follow the
// stream's sticky error: after one, a heap string reads as null and a vector as empty.
KX_API KxUReadStream& KxUStreamReadString8(KxUReadStream& stream, KxUString8& text);
KX_API KxUReadStream& KxUStreamReadString(KxUReadStream& stream, KxUString& text);
// Replace the heap string (null when the stream holds a null string).
KX_API KxUReadStream& KxUStreamReadCStr(KxUReadStream& stream, char*& text);
KX_API KxUReadStream& KxUStreamReadWStr(KxUReadStream& stream, char16_t*& text);
KX_API KxUWriteStream& KxUStreamWriteCStr(KxUWriteStream& stream, const char* text);
KX_API KxUWriteStream& KxUStreamWriteWStr(KxUWriteStream& stream, const char16_t* text);

// A signed 32-bit count, then each string. Reading deletes the vector's holders first; a negative
// count, a count above 16,777,216 or a failed string is error 16 (or the failure's own error) and
// leaves the vector empty.
KX_API KxUReadStream& KxUStreamReadStrVector(KxUReadStream& stream, KxUStringPtrVector& vector);
KX_API KxUReadStream& KxUStreamReadWStrVector(KxUReadStream& stream, KxUWStringPtrVector& vector);
KX_API KxUWriteStream& KxUStreamWriteStrVector(KxUWriteStream& stream, const KxUStringPtrVector& vector);
KX_API KxUWriteStream& KxUStreamWriteWStrVector(KxUWriteStream& stream, const KxUWStringPtrVector& vector);
