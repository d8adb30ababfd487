// An HTTP answer head as a server may send it, fed line by line as libcurl hands it over, then the
// fields the HTTP protocol reads from it: status, Content-Range, Content-Length, ETag.
#include <string>

#include "fuzz/fuzz_setup.h"
#include "storage/http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    KxUHttpHeaders headers;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        if (end < size) ++end;
        if (!headers.AddLine(text + at, end - at)) break;
        at = end;
    }
    headers.GetStatus();
    headers.IsComplete();
    uint64_t first = 0, last = 0, total = 0, length = 0;
    bool known = false;
    if (const std::string* range = headers.Find("Content-Range"))
        KxUHttpParseContentRange(*range, &first, &last, &total, &known);
    if (const std::string* value = headers.Find("Content-Length"))
        KxUHttpParseNumber(value->data(), value->size(), &length);
    headers.Find("ETag");
    headers.Find("Last-Modified");
    return 0;
}
