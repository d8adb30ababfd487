// The pugixml archive. Reading keeps a stack of open elements; on each level the children already
// entered by name are remembered, so repeated elements come in order and different names in any
// order, and NextChildElement walks the children in document order. Writing builds the document
// and stores it at EndDocument, a file through a unique file in its folder renamed over it.
#include "storage/xml_stream_pugi.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/c_locale.h"
#include "runtime/error.h"
#include "runtime/number_text.h"
#include "runtime/option_set.h"
#include "runtime/sys_file.h"
#include "runtime/sys_os_path.h"

namespace {

// Counted from the root, which is depth 0: a node at depth 512 is accepted and one at 513 is
// refused.
constexpr int32_t kMaxDepth = 512;

// A string without data becomes an empty std::string, so callers can compare it or take c_str()
// without a null check.
std::string Utf8(const char16_t* text) {
    KxUString8 s;
    KxUString8::FromWideUtf8(text, &s, true);
    return s.GetData() ? std::string(s.GetData(), size_t(s.GetLength())) : std::string();
}

// The result is given an empty text when the conversion leaves no data, because callers pass
// GetData() straight on to Append or KxUWcsAssign.
void Wide(const char* text, KxUString* out) {
    KxUString::FromUtf8(text, -1, out);
    if (!out->GetData()) out->Assign(u"");
}

bool ReadFile(const char16_t* path, std::vector<char>* bytes) {
    const std::string os = Utf8(path);
    FILE* file = std::fopen(os.c_str(), "rb");
    if (!file) return false;
    // An empty file adds no bytes and still answers true; Load refuses it afterwards.
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + n);
    std::fclose(file);
    return true;
}

// Non-recursive: a hostile file cannot exhaust the stack here.
bool DepthWithin(pugi::xml_node root, int32_t limit) {
    // Children of every kind count, so a text lies one level deeper than the element that holds
    // it.
    int32_t depth = 0;
    pugi::xml_node node = root;
    while (node) {
        if (node.first_child()) {
            node = node.first_child();
            if (++depth > limit) return false;
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor that has a next sibling, taking
        // back one depth for each step up. Stopping at root keeps the walk from running on into
        // the nodes that follow it.
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
            --depth;
        }
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return true;
}

int32_t LineOf(const std::vector<char>& bytes, ptrdiff_t offset) {
    if (offset < 0) return 0;
    const size_t end = std::min(bytes.size(), size_t(offset));
    return 1 + int32_t(std::count(bytes.begin(), bytes.begin() + ptrdiff_t(end), '\n'));
}

// The whole text must be one number that fits T; otherwise *value stays as it was. "12 " and "+5"
// are refused, as are "-1" for an unsigned type and "70000" for uint16_t. from_chars does not
// depend on the locale.
template <typename T>
bool ParseInteger(const char* text, T* value) {
    if (!text || !*text) return false;
    const char* end = text + std::strlen(text);
    T parsed;
    const std::from_chars_result r = std::from_chars(text, end, parsed);
    if (r.ec != std::errc() || r.ptr != end) return false;
    *value = parsed;
    return true;
}

bool ParseDouble(const char* text, double* value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const double parsed = KxUSysStrToDoubleC(text, &end);
    // Both checks are needed: end equals text when no number was found, and *end is not zero when
    // something follows it, as the x in "1.5x".
    if (end == text || *end) return false;
    *value = parsed;
    return true;
}

std::string ShortestDouble(double value) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// A reader turns the line ends of character data into line feeds, so a carriage return of an
// element's text is stored as a character reference. Attribute values come escaped already and
// layout uses line feeds only: every carriage return of the saved text is one of element text.
void EscapeCarriageReturns(std::string* text) {
    // Most texts hold no carriage return and are left without a copy.
    if (text->find('\r') == std::string::npos) return;
    std::string escaped;
    escaped.reserve(text->size() + 16);
    for (const char c : *text) {
        if (c == '\r')
            escaped += "&#13;";
        else
            escaped += c;
    }
    text->swap(escaped);
}

// One class serves both modes, fixed at construction. A reader is filled by Load and then moves
// through the tree with m_levels, whose last entry is the element that attributes and text are
// taken from. A writer is given its target, grows m_document at the last entry of m_write, and
// hands the result over in Store. In both modes BeginDocument has to come before the elements, and
// each element that was begun has to be ended before its parent is.
class PugiStream : public KxUXMLStream {
public:
    PugiStream(bool writing, int32_t version) : m_writing(writing) { m_version = version; }

    bool Load(const KxUXMLSource& source) {
        if (source.path) {
            m_fileName.Assign(source.path);
            if (!ReadFile(source.path, &m_bytes)) return false;
        } else if (source.data) {
            const char* data = static_cast<const char*>(source.data);
            m_bytes.assign(data, data + source.size);
        }
        // Covers an empty file as well as a source with neither path nor data.
        if (m_bytes.empty()) {
            KxUDebugPrintfW(u"XML parse error: empty source\n");
            return false;
        }
        // As a fragment, so that text after the root element stays in the tree and is refused below.
        // A text of blanks only is kept where it is an element's only content (as the writer writes
        // it); blanks between elements stay layout.
        const unsigned flags = (pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single) &
                               ~pugi::parse_doctype;
        // The document gets its own copy of the bytes; m_bytes is kept because error positions are
        // counted in it.
        const pugi::xml_parse_result result =
            m_document.load_buffer(m_bytes.data(), m_bytes.size(), flags, pugi::encoding_auto);
        if (!result) {
            KxUDebugPrintfW(u"XML parse error: %hs (line %d)\n", result.description(),
                            LineOf(m_bytes, result.offset));
            return false;
        }
        // Exactly one element may stand at the top. Text there sets the count to 2, and later
        // elements only raise it, so it can no longer come out as 1. Comments and processing
        // instructions are not counted.
        pugi::xml_node root;
        int32_t roots = 0;
        for (pugi::xml_node child : m_document.children()) {
            if (child.type() == pugi::node_element) {
                root = child;
                ++roots;
            } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                roots = 2;
            }
        }
        if (roots != 1) {
            KxUDebugPrintfW(u"XML parse error: the document must hold one root element and nothing else\n");
            return false;
        }
        if (!DepthWithin(root, kMaxDepth)) {
            KxUDebugPrintfW(u"XML parse error: elements nested deeper than %d levels (line %d)\n", kMaxDepth,
                            LineOf(m_bytes, root.offset_debug()));
            return false;
        }
        // The document itself is level 0, so m_levels is not empty once loading has succeeded, and
        // the functions that use its last entry can rely on that.
        m_levels.push_back(Level{m_document, {}, pugi::xml_node()});
        return true;
    }

    void SetValidate(bool on) { m_validate = on; }

    // Only the pointers are copied. Store uses them in EndDocument, so the caller's path or text
    // object must live until then.
    void SetTarget(const KxUXMLTarget& target) {
        m_target = target;
        if (target.path) m_fileName.Assign(target.path);
    }

    int32_t IsWriting() const override { return m_writing ? 1 : 0; }
    const char16_t* GetFileName() const override { return m_fileName.GetData() ? m_fileName.GetData() : u""; }

    void GetLocation(KxUString* out) const override {
        // A document being built has no lines yet, so the open elements serve as the position:
        // with "a" and "b" open it is "/a/b".
        if (m_writing) {
            out->Assign(u"");
            for (const std::string& name : m_path) {
                KxUString part;
                Wide(name.c_str(), &part);
                out->Append(u"/");
                out->Append(part.GetData());
            }
            return;
        }
        // The position is where the innermost open element starts, not the attribute or child that
        // caused the error.
        const pugi::xml_node node = m_levels.empty() ? pugi::xml_node() : m_levels.back().node;
        out->Format(u"line %d", LineOf(m_bytes, node ? node.offset_debug() : 0));
    }

    bool BeginDocument(const char16_t* root, int32_t) override {
        if (m_writing) {
            pugi::xml_node declaration = m_document.append_child(pugi::node_declaration);
            declaration.append_attribute("version") = "1.0";
            declaration.append_attribute("encoding") = "UTF-8";
            // From here on m_path has one entry fewer than m_write, because the document node has
            // no name in it.
            m_path.clear();
            m_write.clear();
            m_write.push_back(m_document);
            pugi::xml_node element = m_document.append_child(Utf8(root).c_str());
            element.append_attribute("version") = m_version;
            m_write.push_back(element);
            m_path.push_back(Utf8(root));
            return true;
        }
        pugi::xml_node element = m_document.document_element();
        // Validating (the default) refuses a root of another name: it leaves nothing to read.
        if (m_validate && Utf8(root) != element.name()) {
            SetError(1, u"Unexpected root element");
            return false;
        }
        // The stream takes over the version the file was written with; a root without the
        // attribute counts as 441.
        m_version = element.attribute("version").as_int(441);
        m_levels.push_back(Level{element, {}, pugi::xml_node()});
        return true;
    }

    bool EndDocument(const char16_t*) override {
        if (!m_writing) {
            // Drops every level above the document, including elements that were left open.
            if (m_levels.size() > 1) m_levels.resize(1);
            return m_errorCode == 0;
        }
        return Store();
    }

    // Reading takes the first child of that name not yet entered. With children a1, b1, a2, asking
    // for "a", "a" and "b" gives a1, a2 and b1, and a third "a" answers false.
    bool BeginElement(const char16_t* name, bool optional) override {
        const std::string key = Utf8(name);
        if (m_writing) {
            m_write.push_back(m_write.back().append_child(key.c_str()));
            m_path.push_back(key);
            return true;
        }
        Level& level = m_levels.back();
        for (pugi::xml_node child = level.node.child(key.c_str()); child;
             child = child.next_sibling(key.c_str())) {
            if (std::find(level.entered.begin(), level.entered.end(), child) != level.entered.end()) continue;
            // level refers into m_levels, and the push_back below can move the entries, so this
            // must be done before it.
            level.entered.push_back(child);
            m_levels.push_back(Level{child, {}, pugi::xml_node()});
            return true;
        }
        // An optional element that is absent answers false without an error; only a required one
        // records code 2.
        if (!optional) {
            KxUString text;
            text.Format(u"Missing element \"%ls\"", name);
            SetError(2, text.GetData());
        }
        return false;
    }

    // The child is also marked as entered, so BeginElement will not give it out again. The reverse
    // does not hold: BeginElement leaves walked alone, and the walk can still come to a child it
    // has entered.
    bool NextChildElement(KxUString* name) override {
        if (m_writing) return false;
        pugi::xml_node next = NextChild();
        if (!next) return false;
        Level& level = m_levels.back();
        level.walked = next;
        level.entered.push_back(next);
        Wide(next.name(), name);
        m_levels.push_back(Level{next, {}, pugi::xml_node()});
        return true;
    }

    bool EndElement(const char16_t* name) override {
        const std::string key = Utf8(name);
        if (m_writing) {
            // Two entries are the document and the root, and the root is left to EndDocument. The
            // size is tested first, so m_path is not touched while it may be empty. On an error
            // the element stays open.
            if (m_write.size() <= 2 || m_path.back() != key) {
                SetError(3, u"Unbalanced element end");
                return false;
            }
            m_write.pop_back();
            m_path.pop_back();
            return true;
        }
        // The level is left even when the name differs, and the answer is then false. It is also
        // false while any error is recorded, which is how a bad attribute value reaches a caller
        // that looks only at the end of the element.
        if (m_levels.size() <= 2) return false;
        const bool same = key == m_levels.back().node.name();
        m_levels.pop_back();
        return same && m_errorCode == 0;
    }

    bool TextAttribute(const char16_t* name, KxUString* value) override {
        return TextOf(name, value, nullptr);
    }

    bool WideAttribute(const char16_t* name, char16_t** value) override {
        if (m_writing) return Write(name, Utf8(*value));
        const char* text = Find(name);
        if (!text) return false;
        KxUString wide;
        Wide(text, &wide);
        // Replaces the caller's heap string; the early return above leaves it alone when the
        // attribute is missing.
        KxUWcsAssign(value, wide.GetData());
        return true;
    }

    bool String8Attribute(const char16_t* name, KxUString8* value) override {
        // A string without data is written as an empty attribute, the same as an empty string.
        if (m_writing) return Write(name, value->GetData() ? value->GetData() : "");
        const char* text = Find(name);
        if (!text) return false;
        value->Assign(text);
        return true;
    }

    bool IdAttribute(const char16_t* name, uint64_t* value) override { return Integer(name, value); }
    bool Int32Attribute(const char16_t* name, int32_t* value) override { return Integer(name, value); }
    bool UInt64Attribute(const char16_t* name, uint64_t* value) override { return Integer(name, value); }

    bool DoubleAttribute(const char16_t* name, double* value) override {
        if (m_writing) return Write(name, ShortestDouble(*value));
        const char* text = Find(name);
        if (!text) return false;
        // A missing attribute answers false silently, while a malformed one records error 4 as
        // well. Integer and BoolAttribute make the same distinction.
        if (ParseDouble(text, value)) return true;
        Unconvertible(name, text);
        return false;
    }

    bool BoolAttribute(const char16_t* name, bool* value) override {
        if (m_writing) return Write(name, *value ? "true" : "false");
        const char* text = Find(name);
        if (!text) return false;
        // The comparison is exact: "True" or "yes" is unconvertible.
        if (!std::strcmp(text, "true") || !std::strcmp(text, "1")) {
            *value = true;
        } else if (!std::strcmp(text, "false") || !std::strcmp(text, "0")) {
            *value = false;
        } else {
            Unconvertible(name, text);
            return false;
        }
        return true;
    }

    bool TextAttributeOr(const char16_t* name, KxUString* value, const char16_t* defaultText) override {
        // TextOf takes null to mean that there is no default, so a null default becomes an empty
        // text here.
        return TextOf(name, value, defaultText ? defaultText : u"");
    }

    bool String8AttributeOr(const char16_t* name, KxUString8* value, const char* defaultText) override {
        if (String8Attribute(name, value)) return true;
        value->Assign(defaultText);
        return false;
    }

    bool UInt32AttributeOr(const char16_t* name, uint32_t* value, uint32_t defaultValue) override {
        // A value that cannot be converted also ends in the default, but its error stays recorded.
        // False therefore means that the default was stored, not that the attribute was missing.
        return Or(Integer(name, value), value, defaultValue);
    }

    bool UInt16Attribute(const char16_t* name, uint16_t* value, uint16_t defaultValue) override {
        return Or(Integer(name, value), value, defaultValue);
    }

    bool DoubleAttributeOr(const char16_t* name, double* value, double defaultValue) override {
        return Or(DoubleAttribute(name, value), value, defaultValue);
    }

    bool FlagAttributeOr(const char16_t* name, bool* value, bool defaultValue) override {
        return Or(BoolAttribute(name, value), value, defaultValue);
    }

    bool Text(KxUString* value) override {
        if (m_writing) return WriteText(Utf8(value->GetData()));
        const char* text = ReadText();
        if (!text) return false;
        Wide(text, value);
        return true;
    }

    bool WideText(char16_t** value) override {
        if (m_writing) return WriteText(Utf8(*value));
        const char* text = ReadText();
        if (!text) return false;
        KxUString wide;
        Wide(text, &wide);
        KxUWcsAssign(value, wide.GetData());
        return true;
    }

    bool RealContent(double* value) override {
        if (m_writing) return WriteText(ShortestDouble(*value));
        const char* text = ReadText();
        if (!text) return false;
        if (ParseDouble(text, value)) return true;
        // An element's text has no attribute name, so "content" takes its place in the message.
        Unconvertible(u"content", text);
        return false;
    }

    // Only looks ahead: repeated calls give the same name until NextChildElement or SkipChild
    // moves the walk on.
    bool NextChildName(KxUString* name) override {
        if (m_writing) return false;
        pugi::xml_node next = NextChild();
        if (!next) return false;
        Wide(next.name(), name);
        return true;
    }

    // Passes the next child only if it has this name; otherwise nothing moves. No level is opened,
    // so no EndElement belongs to it.
    bool SkipChild(const char16_t* name) override {
        if (m_writing) return false;
        pugi::xml_node next = NextChild();
        if (!next || Utf8(name) != next.name()) return false;
        m_levels.back().walked = next;
        m_levels.back().entered.push_back(next);
        return true;
    }

private:
    struct Level {
        pugi::xml_node node;
        // Children already given out or skipped. The nodes are handles into m_document, and
        // comparing two of them tells whether they are the same node.
        std::vector<pugi::xml_node> entered;
        pugi::xml_node walked;  // the last child NextChildElement entered
    };

    // Starts after the last walked child, or at the first one when none was walked. Text and other
    // nodes between elements are passed over; a null node means the end.
    pugi::xml_node NextChild() const {
        const Level& level = m_levels.back();
        pugi::xml_node next = level.walked ? level.walked.next_sibling() : level.node.first_child();
        while (next && next.type() != pugi::node_element) next = next.next_sibling();
        return next;
    }

    // Null means missing, while an attribute with an empty value gives "". The pointer leads into
    // the document and stays valid as long as that is unchanged.
    const char* Find(const char16_t* name) const {
        if (m_levels.empty()) return nullptr;
        const pugi::xml_attribute attribute = m_levels.back().node.attribute(Utf8(name).c_str());
        return attribute ? attribute.value() : nullptr;
    }

    bool Write(const char16_t* name, const std::string& text) {
        // Fewer than two entries means that BeginDocument has not made a root yet. The caller has
        // to write each name once per element, since append_attribute does not look for an earlier
        // one.
        if (m_write.size() < 2) return false;
        m_write.back().append_attribute(Utf8(name).c_str()) = text.c_str();
        return true;
    }

    bool WriteText(const std::string& text) {
        if (m_write.size() < 2) return false;
        m_write.back().append_child(pugi::node_pcdata).set_value(text.c_str());
        return true;
    }

    // The element's text: its PCDATA and CDATA children joined; null when it has none.
    const char* ReadText() {
        if (m_levels.empty()) return nullptr;
        // The result lives in m_text, so the returned pointer is good only until the next call.
        // "ab<![CDATA[c]]>" gives "abc"; text inside child elements is not included.
        m_text.clear();
        bool found = false;
        for (pugi::xml_node child : m_levels.back().node.children())
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                m_text += child.value();
                found = true;
            }
        return found ? m_text.c_str() : nullptr;
    }

    // With a null default a missing attribute leaves the value alone; otherwise the default is
    // stored. The answer is false in both cases.
    bool TextOf(const char16_t* name, KxUString* value, const char16_t* defaultText) {
        if (m_writing) return Write(name, Utf8(value->GetData()));
        if (const char* text = Find(name)) {
            Wide(text, value);
            return true;
        }
        if (defaultText) value->Assign(defaultText);
        return false;
    }

    template <typename T>
    bool Integer(const char16_t* name, T* value) {
        if (m_writing) return Write(name, std::to_string(*value));
        const char* text = Find(name);
        if (!text) return false;
        if (ParseInteger(text, value)) return true;
        Unconvertible(name, text);
        return false;
    }

    template <typename T>
    static bool Or(bool found, T* value, T defaultValue) {
        if (!found) *value = defaultValue;
        return found;
    }

    // For "count" holding "12x" the message is: Attribute "count" has the unconvertible value
    // "12x". SetError adds the position and ignores it if an earlier error is still recorded.
    void Unconvertible(const char16_t* name, const char* text) {
        KxUString message;
        message.Format(u"Attribute \"%ls\" has the unconvertible value \"%hs\"", name, text);
        SetError(4, message.GetData());
    }

    bool Store() {
        struct Collect : pugi::xml_writer {
            std::string text;
            void write(const void* data, size_t size) override {
                text.append(static_cast<const char*>(data), size);
            }
        } out;
        m_document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
        // Done on the finished text, so that memory and file targets get the same bytes.
        EscapeCarriageReturns(&out.text);
        // A text target wins when a path is given as well.
        if (m_target.text) {
            m_target.text->Assign(out.text.c_str());
            return true;
        }
        if (!m_target.path) return false;
        KxUString folder;
        folder.Assign(m_target.path);
        // rename(2) cannot cross file systems, so the temporary file belongs in the target's
        // folder. For "out/a.xml" the slash is at index 3 and the folder is "out"; "a.xml" has no
        // slash, which leaves the folder empty and selects ".".
        const char16_t* slash = KxUWcsRChr(folder.GetData(), u'/');
        folder.AssignN(m_target.path, slash ? int32_t(slash - folder.GetData()) : 0);
        KxUString temporary;
        if (!KxUSysFile::CreateUniqueFile(folder.GetLength() ? folder.GetData() : u".", u"xml", u"tmp", 0,
                                          &temporary))
            return false;
        const std::string temporaryPath = Utf8(temporary.GetData());
        FILE* file = std::fopen(temporaryPath.c_str(), "wb");
        bool ok = file && std::fwrite(out.text.data(), 1, out.text.size(), file) == out.text.size();
        // The file is closed even after a failed write, and the result of closing counts, because
        // buffered data may fail only then.
        if (file) ok = std::fclose(file) == 0 && ok;
        // KxUSysFile::Rename refuses an existing target; rename(2) replaces it in one step.
        ok = ok && std::rename(temporaryPath.c_str(), Utf8(m_target.path).c_str()) == 0;
        // Whichever step failed, the temporary file is removed and an existing target still has
        // its old content.
        if (!ok) std::remove(temporaryPath.c_str());
        return ok;
    }

    bool m_writing;
    bool m_validate = true;
    KxUString m_fileName;
    // Holds the caller's pointers, not copies.
    KxUXMLTarget m_target;
    std::vector<char> m_bytes;
    pugi::xml_document m_document;
    std::vector<Level> m_levels;          // reading: the document, the root, then open elements
    std::vector<pugi::xml_node> m_write;  // writing: the document, the root, then open elements
    // Names of the open elements from the root down, for EndElement's check and for GetLocation.
    std::vector<std::string> m_path;
    std::string m_text;
};

// The caller owns the returned stream and deletes it. One that fails to load is deleted here, so
// its reason is found only in the debug output.
KxUXMLStream* OpenPugiReader(const KxUXMLSource& source, int32_t) {
    PugiStream* stream = new PugiStream(false, 441);
    // Read once per stream, so that a change of the option applies to streams opened after it.
    bool validate = true;
    if (KxUOptionSet::TryGetGlobalBool("general.xml.validate", &validate)) stream->SetValidate(validate);
    if (stream->Load(source)) return stream;
    delete stream;
    return nullptr;
}

KxUXMLStream* CreatePugiWriter(const KxUXMLTarget& target, int32_t version, int32_t, int32_t) {
    // Without a path or a text there is nowhere to store the document. An unusable path is not
    // noticed here but when EndDocument stores.
    if (!target.path && !target.text) return nullptr;
    PugiStream* stream = new PugiStream(true, version);
    stream->SetTarget(target);
    return stream;
}

// The entries are matched by position: the reader first, then the writer.
const KxUXMLStreamFactory g_pugiFactory = {OpenPugiReader, CreatePugiWriter};

}  // namespace

const KxUXMLStreamFactory* KxUXMLStreamPugiFactory() {
    return &g_pugiFactory;
}
