#pragma once
#include "runtime/api.h"

class KxUData;

// Receives the usage events of the engine; installed by code outside the engine.
class KX_API KxUCIPEventReporter {
public:
    virtual ~KxUCIPEventReporter();
    virtual bool Query(const char16_t* name, int32_t value) = 0;
    virtual void Post(const char16_t* eventText) = 0;
};

// Receives records, events and the files documents open, save and close; installed from outside.
// The meaning of the eleven file values and the three product ints belongs to the reporter.
class KX_API KxUCIPDataReporter {
public:
    virtual void BeginRecord(const char16_t* name) = 0;
    virtual void BeginGroup(const char16_t* name) = 0;
    virtual void AddDouble(const char16_t* name, double value) = 0;
    virtual void AddBool(const char16_t* name, bool value) = 0;
    virtual void AddInt64(const char16_t* name, int64_t value) = 0;
    virtual void AddInt32(const char16_t* name, int32_t value) = 0;
    virtual void AddString(const char16_t* name, const char16_t* value) = 0;
    virtual void EndGroup() = 0;
    virtual void EndRecord() = 0;
    virtual void BeginEvent(const char16_t* eventText, int32_t value) = 0;
    virtual void EndEvent(const char16_t* eventText) = 0;
    virtual int32_t FileOpened(const char16_t* extension, int64_t size, uint8_t flag,
                               const int32_t* values11) = 0;
    virtual int32_t FileSavedAs(const char16_t* extension, int64_t size, int32_t zero) = 0;
    virtual void FileClosed(int32_t fileId) = 0;
    virtual void PostValue(const char16_t* extension, const char16_t* text) = 0;
    virtual void SetProductInfo(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d,
                                int32_t e, int32_t f, int32_t g) = 0;
    virtual void Notify(const char16_t* name) = 0;

protected:
    ~KxUCIPDataReporter() = default;
};

// The holder of one begun A or P event: the event's name while it runs; destroying a non-empty
// holder ends the event.
class KX_API KxUCIPScopedAEvent {
public:
    KxUCIPScopedAEvent() = default;
    KxUCIPScopedAEvent(const char* name, int32_t value);
    ~KxUCIPScopedAEvent();
    KxUCIPScopedAEvent(const KxUCIPScopedAEvent&) = delete;
    KxUCIPScopedAEvent& operator=(const KxUCIPScopedAEvent&) = delete;
    const char* GetName() const { return m_name; }
    char*& Text() { return m_name; }

private:
    char* m_name = nullptr;
};

class KX_API KxUCIPScopedPEvent {
public:
    KxUCIPScopedPEvent() = default;
    KxUCIPScopedPEvent(const char* name, int32_t value);
    ~KxUCIPScopedPEvent();
    KxUCIPScopedPEvent(const KxUCIPScopedPEvent&) = delete;
    KxUCIPScopedPEvent& operator=(const KxUCIPScopedPEvent&) = delete;
    const char* GetName() const { return m_name; }
    char*& Text() { return m_name; }

private:
    char* m_name = nullptr;
};

// The engine's usage-event facade: forwards events, option changes and files to the two reporters.
// Every call does nothing without the reporter it needs, so the engine never depends on them.
// Used from the user-interface thread; the reporters are not owned.
class KX_API KxUCIP {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void SetEventReporter(KxUCIPEventReporter* reporter);
    static void SetDataReporter(KxUCIPDataReporter* reporter);  // receives product info saved before
    static bool HasEventReporter();
    static bool HasDataReporter();

    // Event names are UTF-8; the texts sent are "A.name", "C.name", "P.name" and "D.name".
    static void PostAEvent(const char* name, int32_t value);
    static void PostCEvent(const char* name, int32_t value);
    static void PostPEvent(const char* name, int32_t value);
    static void EndAEvent(const char* name);
    static void EndCEvent(const char* name);
    static void EndPEvent(const char* name);
    static void PostAEventOnce(KxUCIPScopedAEvent* holder, const char* name, int32_t value);
    static void PostPEventOnce(KxUCIPScopedPEvent* holder, const char* name, int32_t value);
    static bool QueryDEvent(const char* name, int32_t value);  // false without an event reporter

    static void PostOptionChange(const char16_t* optionName, const KxUData& value);
    static void PostUserInfo(const char16_t* userId);

    // A path is reported once until it is closed; size -1 asks the file system.
    static void RecordFileOpened(const char16_t* path, int64_t size, uint8_t flag, const int32_t* values11);
    static void RecordFileOpened(const char16_t* path);
    static void RecordFileOpened(const char16_t* path, int32_t fifthValue);
    static void RecordFileOpened(const char16_t* path, int64_t size, int32_t fifthValue);
    static void RecordFileClosed(const char16_t* path);
    static void RecordFileRenamed(const char16_t* oldPath, const char16_t* newPath);
    static void PostKeyValue(const char16_t* path, const char* asciiText);
    // Forwarded at once, or kept (replacing what was kept) until a data reporter is set.
    static void SetProductInfo(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d,
                               int32_t e, int32_t f, int32_t g);

    static void BeginRecord(const char16_t* name);
    static void BeginGroup(const char16_t* name);
    static void AddDouble(const char16_t* name, double value);
    static void AddBool(const char16_t* name, bool value);
    static void AddInt64(const char16_t* name, int64_t value);
    static void AddInt32(const char16_t* name, int32_t value);
    static void AddString(const char16_t* name, const char16_t* value);
    static void EndGroup();
    static void EndRecord();
    static void Notify(const char16_t* name);
};
