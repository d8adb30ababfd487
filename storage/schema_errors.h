#pragma once
#include "runtime/api.h"

// What the schema code throws: one message-less class per cause, all under one base so that
// readers of outside data can turn any of them into a stream error.
class KX_API KxUSchemaException {};

// Reading a Guid field's definition into a field that is already compiled.
class KX_API KxUSchemaCompiledException : public KxUSchemaException {};
// Using an uncompiled field, structure or schema.
class KX_API KxUSchemaNotCompiledException : public KxUSchemaException {};
// An accessor whose layout is not the field's compiled layout.
class KX_API KxUSchemaInvalidAccessorException : public KxUSchemaException {};
// A path naming no child, or a malformed index.
class KX_API KxUSchemaInvalidFieldIDException : public KxUSchemaException {};
// Making an accessor without a layout.
class KX_API KxUSchemaNullStorageDefinitionException : public KxUSchemaException {};
// Copying or freeing a record through another schema.
class KX_API KxUSchemaInvalidException : public KxUSchemaException {};
// An unknown kind code in a stored definition.
class KX_API KxUSchemaMissingSerialisationEnum : public KxUSchemaException {};
// Using a layout, a slot or a reference that is not finished.
class KX_API KxUSchemaStorageNotCompiledException : public KxUSchemaException {};
// Allocating, copying or freeing with a reference slot that has no resolver.
class KX_API KxUSchemaRefStorageNoResolverException : public KxUSchemaException {};
// A resolver reporting 0 elements for a non-null reference.
class KX_API KxUSchemaRefStorageResolveFailureException : public KxUSchemaException {};
// A vector index outside 0 to count - 1.
class KX_API KxUOutOfRangeException : public KxUSchemaException {};
