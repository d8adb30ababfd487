#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/api.h"
#include "runtime/string.h"
#include "tools/redline_markup.h"

class KxOpKernelViewer;
class KxOpRedlineList;

// One UTF-8 SVG 1.1 document of redline markup: a root "svg" the size of the view, then the
// elements the shapes write, each with its attributes in the order they were first asked for.
// Text and attribute values are escaped, characters XML forbids are dropped and broken UTF-16 or
// UTF-8 becomes U+FFFD, so no redline text can add elements or make the file unreadable.
class KX_API KxOpRedlineSvgDocument : public KxOpRedlineMarkupWriter {
public:
    static constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

    KxOpRedlineSvgDocument(int32_t width, int32_t height);
    ~KxOpRedlineSvgDocument() override;

    double GetStrokeScale() override { return m_strokeScale; }
    void WriteText(const char16_t* text) override;
    void BeginElement(const char* name, const char* ns) override;
    // Closes the open element when it has that name; the root stays open until Finish.
    void EndElement(const char* name) override;
    // Once the element has a child or text its start tag is written: what is appended then is lost.
    KxUString8* Attribute(const char* name, char separator) override;

    void SetStrokeScale(double scale) { m_strokeScale = scale; }
    // The redlines as the viewer shows them: pixels of its window, y downwards, one group per run
    // of shapes with the same redline origin. A window without area gets no shapes.
    void AddRedlines(const KxOpRedlineList& list, KxOpKernelViewer& viewer);
    // The elements still open are closed; the document's text.
    const KxUString8& Finish();
    // Finish, then the text written to the file (replaced when present); false when it could not be.
    bool WriteToFile(const char16_t* path);

private:
    struct Attr {
        KxUString8 name;
        KxUString8 value;
    };
    // An open element: its start tag is written when its first child or text comes, or at its end.
    struct Open {
        KxUString8 name;
        KxUString8 ns;
        bool hasNamespace = false;
        bool tagWritten = false;
        std::vector<std::unique_ptr<Attr>> attributes;  // the first attributeCount are in use
        size_t attributeCount = 0;
    };

    Open& Top() { return *m_stack[m_depth - 1]; }
    void WriteStartTag(Open& element);
    void CloseTop();

    KxUString8 m_text;
    std::vector<std::unique_ptr<Open>> m_stack;  // the first m_depth are open; the others kept for reuse
    KxUString8 m_lost;
    size_t m_depth = 0;
    double m_strokeScale = 1.0;
    bool m_finished = false;
};
