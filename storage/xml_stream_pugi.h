#pragma once
#include "storage/xml_stream.h"

// The archive over pugixml: UTF-8 (or UTF-16/32 with a byte-order mark) read from a file or
// memory; written as UTF-8 with a declaration, tab indentation and LF. Malformed text, an empty
// source or nesting beyond 512 levels gives no stream, the parse error logged with its line.
// DOCTYPE and entity declarations are never processed.
KX_API const KxUXMLStreamFactory* KxUXMLStreamPugiFactory();
