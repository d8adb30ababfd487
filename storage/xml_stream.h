#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxUName;
class KxUNameTable;
class KxUProgress;

// Where a reading stream takes its XML from: a file (path given) or bytes in memory.
struct KxUXMLSource {
    const char16_t* path = nullptr;
    const void* data = nullptr;
    size_t size = 0;
};

// Where a writing stream puts its XML: a file (path given) or a text in memory, at EndDocument.
struct KxUXMLTarget {
    const char16_t* path = nullptr;
    KxUString8* text = nullptr;
};

// Asked for a link text of a viewpoint value and a redline list; 1 when it made one.
class KxUXMLViewLinkResolver {
public:
    virtual ~KxUXMLViewLinkResolver() = default;
    virtual int32_t ResolveViewLink(const void* viewPoint, const void* redlines, KxUString* link) = 0;
};

class KxUXMLStream;

// The factory behind the hook: both answer null when the stream cannot be made.
struct KxUXMLStreamFactory {
    KxUXMLStream* (*openReader)(const KxUXMLSource& source, int32_t flags);
    KxUXMLStream* (*createWriter)(const KxUXMLTarget& target, int32_t version, int32_t, int32_t);
};

// The XML archive: the same calls read or write, as the stream's mode says, so each record has
// one serialise routine. Attribute and text operations read into or write from the variable they
// are given and answer whether that succeeded (reading: present and convertible). A missing
// attribute leaves the variable as it was; the "Or" forms then store their default. Errors are
// recorded once (the first) with the position where they happened.
class KX_API KxUXMLStream {
public:
    static void Init();  // component "KxUXMLStream"; the first one installs the pugixml factory
    static void Term();
    static int32_t IsInitialised();
    static void InitDOM();  // component "KxUXMLDOMStream"
    static void TermDOM();
    static int32_t IsDOMInitialised();

    static void SetFactory(const KxUXMLStreamFactory* factory);  // null empties the hook
    static const KxUXMLStreamFactory* GetFactory();
    static KxUXMLStream* OpenReader(const KxUXMLSource& source, int32_t flags);  // null without a factory
    static KxUXMLStream* OpenReader(const char16_t* path, int32_t flags);
    static KxUXMLStream* CreateWriter(const KxUXMLTarget& target, int32_t version, int32_t a, int32_t b);
    static KxUXMLStream* CreateWriter(const char16_t* path, int32_t version, int32_t a, int32_t b);
    static int32_t GetCurrentVersion() { return 441; }

    virtual ~KxUXMLStream();
    virtual int32_t IsWriting() const = 0;
    virtual const char16_t* GetFileName() const = 0;
    virtual void GetLocation(KxUString* out) const = 0;
    virtual bool BeginDocument(const char16_t* root, int32_t flag) = 0;
    virtual bool EndDocument(const char16_t* root) = 0;
    virtual bool BeginElement(const char16_t* name, bool optional) = 0;
    virtual bool NextChildElement(KxUString* name) = 0;
    virtual bool EndElement(const char16_t* name) = 0;
    virtual bool TextAttribute(const char16_t* name, KxUString* value) = 0;
    virtual bool WideAttribute(const char16_t* name, char16_t** value) = 0;  // a wide heap string
    virtual bool String8Attribute(const char16_t* name, KxUString8* value) = 0;
    virtual bool IdAttribute(const char16_t* name, uint64_t* value) = 0;
    virtual bool Int32Attribute(const char16_t* name, int32_t* value) = 0;
    virtual bool DoubleAttribute(const char16_t* name, double* value) = 0;
    virtual bool BoolAttribute(const char16_t* name, bool* value) = 0;
    virtual bool TextAttributeOr(const char16_t* name, KxUString* value, const char16_t* defaultText) = 0;
    virtual bool String8AttributeOr(const char16_t* name, KxUString8* value, const char* defaultText) = 0;
    virtual bool UInt32AttributeOr(const char16_t* name, uint32_t* value, uint32_t defaultValue) = 0;
    virtual bool DoubleAttributeOr(const char16_t* name, double* value, double defaultValue) = 0;
    virtual bool FlagAttributeOr(const char16_t* name, bool* value, bool defaultValue) = 0;
    virtual bool Text(KxUString* value) = 0;
    virtual bool WideText(char16_t** value) = 0;
    // Beyond the engine's own needs, for the value types of later subsystems.
    virtual bool NextChildName(KxUString* name) = 0;   // reading: the next child's name, not entered
    virtual bool SkipChild(const char16_t* name) = 0;  // reading: moves past that child
    virtual bool UInt64Attribute(const char16_t* name, uint64_t* value) = 0;
    virtual bool UInt16Attribute(const char16_t* name, uint16_t* value, uint16_t defaultValue) = 0;
    virtual bool RealContent(double* value) = 0;

    int32_t GetVersion() const { return m_version; }
    int32_t GetErrorCode() const { return m_errorCode; }
    const KxUString& GetErrorText() const { return m_errorText; }
    KxUProgress* GetProgress() const { return m_progress; }
    void SetProgress(KxUProgress* progress) { m_progress = progress; }
    KxUXMLViewLinkResolver* GetViewLinkResolver() const { return m_resolver; }
    static void SetViewLinkResolver(KxUXMLViewLinkResolver* resolver, KxUXMLStream* archive);

    // Code 0 clears; otherwise the first error is kept as text " (" location ")".
    void SetError(int32_t code, const char16_t* text);
    // Element "date": year, month (1-12), day, hour, minute, second of the UTC breakdown.
    bool SerialiseDate(int64_t* seconds, bool optional);
    // Element "name": attribute "internal" and the user name as text, interned through the table.
    bool SerialiseName(KxUName** name, KxUNameTable* table, bool optional);

protected:
    KxUXMLStream() = default;

    int32_t m_version = 441;
    int32_t m_errorCode = 0;
    KxUString m_errorText;
    KxUProgress* m_progress = nullptr;
    KxUXMLViewLinkResolver* m_resolver = nullptr;
};

// The names the value types of other subsystems use for this archive.
using KxUXMLDOMStream = KxUXMLStream;
using KxUStructuredStream = KxUXMLStream;
