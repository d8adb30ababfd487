#pragma once
#include <cstdint>

class KxOwDocument;
class KxUString;
class KxUVoidPtrVector;

// What the program hands the error-handling step.
struct KxOwErrorHandlingConfig {
    uint8_t readOnly = 0;                    // the engine's read-only switch: tools grey their editing
    uint8_t idleWindows = 1;                 // every document makes its hidden idle window
    uint8_t checkMemory = 0;                 // memory checking on, the environment no longer read for it
    const char16_t* logDirectory = nullptr;  // non-empty: the log file is written there
};

// What the program hands the application step; the first two bytes are not read.
struct KxOwApplicationConfig {
    uint8_t reserved[2] = {};
    uint8_t scanPlugins = 1;  // the plug-in folder's ".plugin" files are loaded at once
};

// The window layer's application object and its start-up and shutdown in four counted steps. Each
// step takes the process-wide API lock; only the initialise that takes its counter from 0 to 1 does
// the work, and a terminate that leaves it at 0 or below undoes it. The singleton lives from the
// first InitialiseResources to the last TerminateResources and lists the open documents (not owned).
class KxOwApplication {
public:
    static void InitialiseErrorHandling(const KxOwErrorHandlingConfig& config);
    // optionFiles: option XML files merged over the stored global options, null-terminated (or null).
    static void InitialiseOptions(const char16_t* const* optionFiles);
    // An empty language is looked for in the language folders and answered in it.
    static void InitialiseResources(KxUString* language);
    static void Initialise(const KxOwApplicationConfig& config);
    static void Terminate();
    static void TerminateResources();
    static void TerminateOptions();
    static void TerminateErrorHandling();

    static KxOwApplication* Get();  // null outside the resources step
    static int32_t GetIdleWindows();
    // The program file's folder: the installed cursors and the numbered string table sit there.
    static const char16_t* GetInstanceFolder();

    virtual ~KxOwApplication();

    void AddDocument(KxOwDocument* document);
    void RemoveDocument(KxOwDocument* document);
    int32_t GetDocumentCount() const;
    KxOwDocument* GetDocument(int32_t index) const;

    // Render windows compare it with the count of their last paint.
    uint32_t GetChangeCount() const { return m_changeCount; }
    void IncrementChangeCount() { ++m_changeCount; }

private:
    KxOwApplication();
    KxOwApplication(const KxOwApplication&) = delete;
    KxOwApplication& operator=(const KxOwApplication&) = delete;

    KxUVoidPtrVector* m_documents;
    uint32_t m_changeCount = 1;
};

// The API lock: one re-entrant process-wide mutex, held for the scope object's life.
class KxOwApiLock {
public:
    KxOwApiLock();
    ~KxOwApiLock();
    KxOwApiLock(const KxOwApiLock&) = delete;
    KxOwApiLock& operator=(const KxOwApiLock&) = delete;
};
