#pragma once
#include <string>

#include "bridge/json_object.h"
#include "runtime/string.h"
#include "storage/json_stream.h"

namespace json_testing {

// A stream for one test step, deleted at the end of the scope.
class Stream {
public:
    Stream() : s(KxUJsonStream::CreateReader()) {}
    ~Stream() { s->Delete(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    KxUJsonStream* operator->() { return s; }
    operator KxUJsonStream*() { return s; }
    KxUJsonStream* s;
};

// The compact text of what was written, or "<error>".
inline std::string Printed(KxUJsonStream* stream) {
    KxUString8 out;
    if (!stream->Print(false, &out)) return "<error>";
    return out.GetData() ? out.GetData() : "";
}

// Reads the text into the object; false on a stream error.
inline bool ReadText(KxOpJsonObject* object, const std::string& text) {
    Stream stream;
    if (!stream->Parse(text.c_str())) return false;
    object->Read(stream);
    return stream->EndRead();
}

// The object written at version 1, or "<error>".
inline std::string WriteText(KxOpJsonObject* object) {
    Stream stream;
    object->Write(stream, 1);
    return Printed(stream);
}

// The text with its first "from" replaced.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Parses "{"v": value}" and selects "v", so that one value can be read.
inline bool SelectValue(KxUJsonStream* stream, const std::string& value) {
    const std::string text = "{\"v\":" + value + "}";
    if (!stream->Parse(text.c_str())) return false;
    stream->EnterObject();
    return stream->HasMember("v");
}

// What the write wrote as the value of "v" (or "<error>").
template <class Write>
std::string WrittenValue(Write write) {
    Stream stream;
    stream->BeginObject();
    stream->SetName("v");
    write(static_cast<KxUJsonStream*>(stream));
    stream->EndObject();
    const std::string text = Printed(stream);
    const std::string prefix = "{\"v\":";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size(), text.size() - prefix.size() - 1) : text;
}

}  // namespace json_testing
