#pragma once
#include <cstdint>

#include "runtime/option_validator.h"
#include "runtime/string.h"

class KxOmWin32Kernel;
class KxOwRenderer;

// The display option sets of the renderer choice, and its graphics-system enumeration.
constexpr const char* kKxOwGraphicsSet = "interface.display.graphics";
constexpr const char* kKxOwDriversEnabledSet = "interface.display.drivers.enabled";
constexpr const char* kKxOwGraphicsSystemOption = "interface.display.graphics.system2";
constexpr const char* kKxOwHwAccelOption = "interface.display.graphics.hw_accel";
constexpr const char* kKxOwGraphicsSystemType = "KxOwGraphicsSystem";

// A renderer's component as the manager drives it: its counted start and end, and its singleton
// (made on first use, deleted by the component's last end).
struct KxOwRendererComponent {
    void (*init)();
    void (*term)();
    KxOwRenderer* (*get)();
};

// The renderer manager's component "KxOwRendererManager": the display options, and one manager per
// process holding a table of four renderer entries (0 hardware OpenGL, 2 software OpenGL, 1 and 3
// empty in this program) from which the renderer of a document is chosen. Counted, so that each
// of its start-ups may call it. User-interface thread only.
class KxOwRendererManager {
public:
    enum : int32_t { eEntryCount = 4, eHardwareEntry = 0, eSoftwareEntry = 2 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // Counts the first Inits of the process: each defines the display set anew.
    static uint32_t GetGeneration();

    // The component whose renderer fills entry (null: none) in place of the program's own; read by
    // the first Init, which starts the component and takes its renderer when that is enabled.
    // Answers the component it replaces.
    static const KxOwRendererComponent* SetRendererComponent(int32_t entry,
                                                             const KxOwRendererComponent* component);

    // The manager while the component is initialised; null otherwise.
    static KxOwRendererManager* Get();

    // The renderer of an entry, activated when needed; null when empty, unusable or failing.
    KxOwRenderer* ActivateSlot(int32_t entry);
    // Chooses and activates the renderer for the kernel's document; null when none activates.
    KxOwRenderer* ChooseRenderer(KxOmWin32Kernel* kernel);
    KxOwRenderer* ChooseRenderer2D();

    KxOwRenderer* GetRenderer(int32_t entry) const;
    bool IsMessageGiven() const { return m_messageGiven; }
    const KxUString& GetMessage() const { return m_message; }

    // hw_accel as the choice reads it: false while its validator disables it.
    static bool ReadHwAccel();

private:
    KxOwRenderer* m_renderers[eEntryCount] = {};  // not owned
    bool m_messageGiven = false;
    KxUString m_message;
};

// Disables hw_accel, which then reads false, unless a renderer of the manager's table can offer
// hardware acceleration (flag 4). context, when not null, is the KxUData that receives the value
// a disabled option reads.
class KxOwHwAccelOptionValidator : public KxUOptionValidator {
public:
    bool IsDisabled(KxUOptionSet* set, int32_t index, void* context) override;
};
