#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxOpJsonObjectFactory;
class KxUJsonStream;

// An engine value that reads itself from and writes itself to a JSON stream as one object, headed
// by its "Type" and "Version". Failures surface only through the stream's sticky error; what a
// failed read stored stays in the object, which the caller then discards.
class KX_API KxOpJsonObject {
public:
    KxOpJsonObject(const char* typeName, int32_t maxVersion);
    KxOpJsonObject(const KxOpJsonObject&) = delete;
    KxOpJsonObject& operator=(const KxOpJsonObject&) = delete;

    // Reads the next value of the stream: it must be an object of this type.
    virtual void Read(KxUJsonStream* stream) = 0;
    // Writes one object value at the stream's current place; versions outside 0..max fail.
    virtual void Write(KxUJsonStream* stream, int32_t version) = 0;
    virtual ~KxOpJsonObject();

    const char* GetTypeName() const { return m_typeName.GetData() ? m_typeName.GetData() : ""; }
    int32_t GetMaxVersion() const { return m_maxVersion; }

    // Inside the entered object: "Type" must equal the type name exactly; "Version" outside
    // 1..max sets the error and gives 0. The version read.
    int32_t ReadHeader(KxUJsonStream* stream);
    // Inside the begun object: "Type" and "Version"; a version outside 0..max sets the error.
    void WriteHeader(KxUJsonStream* stream, int32_t version);

    // The component "KxOpJsonObject": the stream and vector components and the factory registry.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // A new object (the caller's) from the first factory whose name equals type exactly; null
    // when none does or the registry is down.
    static KxOpJsonObject* CreateByType(const char* type);
    // The registry owns the factory; a later one of a name already there is never found. A
    // factory offered while the registry is down is deleted.
    static void RegisterFactory(KxOpJsonObjectFactory* factory);
    // Deletes the first factory of that name; nothing when none has it.
    static void UnregisterFactory(const char* type);

private:
    KxUString8 m_typeName;
    int32_t m_maxVersion;
};

// Makes objects of one JSON type for the registry.
class KX_API KxOpJsonObjectFactory {
public:
    virtual ~KxOpJsonObjectFactory();
    virtual KxOpJsonObject* Create() = 0;  // owned by the caller
    virtual const char* GetTypeName() = 0;
};

// The factory of a default-constructed T under its type name.
template <class T>
class KxOpJsonObjectFactoryEx : public KxOpJsonObjectFactory {
public:
    explicit KxOpJsonObjectFactoryEx(const char* typeName) { m_typeName.Assign(typeName); }
    KxOpJsonObject* Create() override { return new T; }
    const char* GetTypeName() override { return m_typeName.GetData() ? m_typeName.GetData() : ""; }

private:
    KxUString8 m_typeName;
};
