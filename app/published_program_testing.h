#pragma once
// Published program files as a writer of them makes them: program bytes, the document, then the
// trailer, whose every field a test may set to a damaged value.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace published_testing {

// The trailer's fields; the defaults give a sound trailer of version 1 for the document's place.
struct Trailer {
    uint32_t version = 1;
    std::optional<uint64_t> documentOffset;  // where the document begins unless set
    std::string password;                    // 8-bit text, as stored
    std::optional<uint32_t> passwordLength;  // the password's size unless set
    uint32_t reservedWord = 0;
    bool reservedValue = true;  // the 8 bytes that follow a reserved word of 1
    std::u16string title;
    std::optional<uint32_t> titleLength;  // the title's units unless set
    size_t titleBytesCut = 0;             // bytes of the title's end left out
    std::optional<uint64_t> trailerOffset;
};

inline void PutInteger(std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(char((value >> (8 * i)) & 0xff));
}

// The trailer's bytes for a document at documentAt and a trailer at trailerAt.
inline std::string TrailerBytes(const Trailer& t, uint64_t documentAt, uint64_t trailerAt) {
    std::string out;
    PutInteger(&out, t.version, 4);
    PutInteger(&out, t.documentOffset.value_or(documentAt), 8);
    PutInteger(&out, t.passwordLength.value_or(uint32_t(t.password.size())), 4);
    out += t.password;
    PutInteger(&out, t.reservedWord, 4);
    if (t.reservedWord == 1 && t.reservedValue) PutInteger(&out, 0x0123456789abcdefull, 8);
    PutInteger(&out, t.titleLength.value_or(uint32_t(t.title.size())), 4);
    std::string title;
    for (char16_t unit : t.title) PutInteger(&title, unit, 2);
    out += title.substr(0, title.size() - std::min(title.size(), t.titleBytesCut));
    PutInteger(&out, t.trailerOffset.value_or(trailerAt), 8);
    return out;
}

// The program's bytes with the document and the trailer after them.
inline std::string Publish(const std::string& program, const std::string& document, const Trailer& trailer) {
    const uint64_t documentAt = program.size(), trailerAt = documentAt + document.size();
    return program + document + TrailerBytes(trailer, documentAt, trailerAt);
}

// One program file's bytes and what they are.
struct Named {
    const char* name;
    std::string bytes;
};

// Sound trailers: everything set, nothing set, and 8-bit and wide texts beyond ASCII.
inline std::vector<Named> SoundPrograms(const std::string& program, const std::string& document) {
    Trailer full;
    full.password = "secret";
    full.reservedWord = 1;
    full.title = u"Plant handover";
    Trailer wide;
    wide.password = "\xe5\xaf\x86\xe7\xa0\x81";
    wide.reservedWord = 7;
    wide.title = u"\u53d1\u5e03 \U0001F3ED";
    return {
        {"password, reserved value and title", Publish(program, document, full)},
        {"neither password nor title", Publish(program, document, Trailer{})},
        {"UTF-8 password, other reserved word, a supplementary character", Publish(program, document, wide)}};
}

// Program files whose trailer is missing, cut or damaged, around a trailer with a password and a title:
// each one a start in normal mode.
inline std::vector<Named> DamagedPrograms(const std::string& program, const std::string& document) {
    const uint64_t trailerAt = program.size() + document.size();
    const auto with = [&](auto change) {
        Trailer t;
        t.password = "secret";
        t.title = u"Plant handover";
        change(t);
        return Publish(program, document, t);
    };
    const std::string sound = with([](Trailer&) {});
    const uint64_t size = sound.size();
    return {
        {"no trailer: T = 0", with([](Trailer& t) { t.trailerOffset = 0; })},
        {"T beyond S - 8", with([&](Trailer& t) { t.trailerOffset = size - 7; })},
        {"T far beyond the file", with([](Trailer& t) { t.trailerOffset = ~uint64_t(0); })},
        {"T = S - 8", with([&](Trailer& t) { t.trailerOffset = size - 8; })},
        {"a file shorter than 8 bytes", std::string("\x01\x00\x00\x00\x00\x00\x00", 7)},
        {"an empty file", std::string()},
        {"the program without a trailer", program},
        {"version 2", with([](Trailer& t) { t.version = 2; })},
        {"version 0", with([](Trailer& t) { t.version = 0; })},
        {"D = 0", with([](Trailer& t) { t.documentOffset = 0; })},
        {"D > S - 20", with([&](Trailer& t) { t.documentOffset = size - 19; })},
        {"D = T", with([&](Trailer& t) { t.documentOffset = trailerAt; })},
        {"D > T", with([&](Trailer& t) { t.documentOffset = trailerAt + 1; })},
        {"D far beyond the file", with([](Trailer& t) { t.documentOffset = ~uint64_t(0); })},
        {"P = 2^32 - 1", with([](Trailer& t) { t.passwordLength = 0xffffffffu; })},
        // The password, W, N and the title leave 42 bytes before S - 8.
        {"P one beyond the trailer", with([](Trailer& t) { t.passwordLength = 43; })},
        {"N = 2^31", with([](Trailer& t) { t.titleLength = 0x80000000u; })},
        {"N = 2^32 - 1", with([](Trailer& t) { t.titleLength = 0xffffffffu; })},
        {"W = 1 without its 8 bytes", with([](Trailer& t) {
             t.reservedWord = 1;
             t.reservedValue = false;
             t.title.clear();
         })},
        {"a title cut short", with([](Trailer& t) { t.titleBytesCut = 1; })},
        {"a title cut to nothing", with([](Trailer& t) { t.titleBytesCut = 28; })},
        {"the trailer's last byte gone", sound.substr(0, sound.size() - 1)},
    };
}

}  // namespace published_testing
