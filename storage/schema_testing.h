#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "storage/guid.h"
#include "storage/object_stream.h"

// Schema definitions written the way a file of the given format version stores them, for tests,
// seeds and benchmarks, independently of the code that reads them. Members that a version has
// other than the root's are given recognisable values: attributes {"attr"}, key name + "_key", defaults true,
// 7, the field's double, "dflt" and a fixed GUID, tags 9 (GUID) and 5 (vector), label "label".
struct KxTestField {
    uint32_t kind;
    std::string name;
    std::vector<KxTestField> children = {};  // a structure's, or a vector's element structure's
    double dflt = 0;
    uint32_t quantity = 0;
};

inline KxUGuid KxTestGuid() {
    KxUGuid guid;
    const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    guid.FromFields(0x12345678, 0x9abc, 0xdef0, tail);
    return guid;
}

inline void KxTestWriteFieldBody(KxUWriteStream& w, const KxTestField& f) {
    const int32_t v = w.schemaVersion;
    w.WriteString(f.name.c_str());
    if (v < 419) w.WriteWideString(u"");
    // A schema's root has an empty name and key and no attributes.
    const bool root = f.name.empty();
    if (v >= 413) {
        w.WriteInt32Value(root ? 0 : 1);
        if (!root) w.WriteWideString(u"attr");
    }
    if (v >= 419) w.WriteString(root ? "" : (f.name + "_key").c_str());
    switch (f.kind) {
        case 0:
            if (v >= 418) {
                w.WriteDoubleValue(f.dflt);
                w.WriteKind11Word(f.quantity);
            }
            break;
        case 1:
            w.WriteKind11Word(9);
            w.WriteWideString(u"label");
            if (v >= 418) KxTestGuid().Write(w);
            break;
        case 2:
            if (v >= 418) w.WriteInt32Value(7);
            break;
        case 3:
            if (v >= 418) w.WriteBoolWord(1);
            break;
        case 4:
            if (v >= 418) w.WriteWideString(u"dflt");
            break;
        case 20:
            w.WriteInt32Value(int32_t(f.children.size()));
            for (const KxTestField& child : f.children) {
                w.WriteKind11Word(child.kind);
                KxTestWriteFieldBody(w, child);
            }
            break;
        case 21:
            w.WriteKind11Word(20);
            KxTestWriteFieldBody(w, KxTestField{20, "element", f.children});
            if (v >= 418) w.WriteKind11Word(5);
            break;
        default:
            break;
    }
}

// A schema: the name list, then the root structure (named "").
inline void KxTestWriteSchema(KxUWriteStream& w, const std::vector<KxTestField>& children,
                              const std::vector<std::u16string>& names = {u"schema"}) {
    w.WriteInt32Value(int32_t(names.size()));
    for (const std::u16string& name : names) w.WriteWideString(name.c_str());
    KxTestWriteFieldBody(w, KxTestField{20, "", children});
}
