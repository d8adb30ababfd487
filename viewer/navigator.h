#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "math/vector.h"
#include "runtime/api.h"
#include "viewer/nav_base.h"

class KxNvDriver;

// One navigator tool's bindings: from the input key (kind, modifiers, code) to a shared driver
// prototype, which the table does not own.
using KxNvBindingTable = std::unordered_map<uint32_t, KxNvDriver*>;

// The navigation base with input dispatch: each input selects a driver through the binding table
// of the current tool, and a private clone of it runs the gesture until its button or key is
// released (or, asked for, spins on after it through the host's ticks). Input that arrives while
// another input operation runs is not handled; the running drag ends when that operation leaves.
// Positions are unit window coordinates; a non-finite one stands for lastPosition, a non-finite
// time for 0.
class KX_API KxNvNavDriver : public KxNvNavBase {
public:
    enum InputKind : int32_t { eButton = 1, eKey = 2, eWheel = 3 };
    enum Modifier : uint8_t { eShift = 0x1, eControl = 0x2 };
    enum State : int32_t { eIdle = 0, eHeld = 1, eAnimating = 2 };
    static constexpr int32_t kToolCount = 13;

    using RequestAnimationFunction = void (*)(void* data);
    using DriverChangedFunction = void (*)(KxNvDriver* binding, KxNvNavDriver* nav, void* data);

    // Component "KxNvNavDriver": the navigation base, the time stamps and the allocator.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxNvNavDriver() = default;
    ~KxNvNavDriver() override;

    // Ends a drag that is still animating after its release.
    void OnViewPointReplaced() override;

    // kind 8 bits, modifiers 8 bits, code 16 bits.
    static uint32_t InputKey(uint32_t kind, uint32_t modifiers, uint32_t code);
    // A null driver removes the binding. A tool index outside 0-12 binds nothing.
    void Bind(int32_t toolIndex, uint32_t kind, uint32_t modifiers, uint32_t code, KxNvDriver* driver);
    KxNvDriver* Lookup(int32_t toolIndex, uint32_t kind, uint32_t modifiers, uint32_t code) const;
    KxNvDriver* LookupCurrent(uint32_t kind, uint32_t modifiers, uint32_t code) const;

    void KeyDown(uint32_t modifiers, uint32_t key, double time);
    void OnModifiersChanged(uint32_t modifiers, double time, double time2);
    void KeyUp(uint32_t modifiers, uint32_t key, double time);
    void ButtonDown(uint32_t modifiers, uint32_t button, const KxLVec2f& position, double time);
    void Move(uint32_t modifiers, uint32_t button, const KxLVec2f& position, double time);
    void ButtonUp(uint32_t modifiers, uint32_t button, const KxLVec2f& position, double time);
    void Wheel(uint32_t modifiers, const KxLVec2f& position, uint32_t code, double delta, double time);
    void Cancel(double time);
    // Called by the host after requestAnimation.
    void Tick(double time);

    // A running clone asks for ticks; the host is asked once per tick cycle.
    void RequestAnimation(KxNvDriver* driver);
    KxNvDriver* TakeAnimationRequest();

    // The point on the sphere of radius about the window centre under position (z 0 outside it).
    static KxLVec3f GetTrackballPoint(const KxLVec2f& position, double radius);

    KxNvBindingTable* tables[kToolCount] = {};
    RequestAnimationFunction requestAnimation = nullptr;
    void* requestAnimationData = nullptr;
    DriverChangedFunction driverChanged = nullptr;
    void* driverChangedData = nullptr;
    KxNvDriver* binding = nullptr;  // the shared prototype of the current drag
    KxNvDriver* active = nullptr;   // owned: its clone
    int32_t state = eIdle;
    int32_t inputKind = 0;
    KxLVec2f lastPosition = {-1.0, -1.0};
    uint16_t code = 0;
    uint8_t modifiers = 0;
    KxNvDriver* animating = nullptr;  // the binding whose animation request is pending
    uint32_t animatedTools = 0;       // bit i: drags under tool index i may spin on after release
    int32_t busy = 0;
    int32_t pending = 0;

private:
    // Answers whether a new drag was considered (false: the same held input goes on).
    bool Dispatch(uint32_t kind, uint32_t modifiers, uint32_t code, double time);
    void Finish(double time);
    void EndDrag(double time);
    bool Enter();
    void Leave();
    void Notify(KxNvDriver* driver);
    // Runs one operation of the clone; a clone ended meanwhile is deleted once the outermost of
    // these calls has returned, so no driver is freed under its own operation.
    template <class Driver, class Operation>
    void Run(KxNvDriver* target, Operation operation);
    KxLVec2f Sane(const KxLVec2f& position) const;

    int32_t m_driverDepth = 0;
    std::vector<KxNvDriver*> m_retired;
};

// The navigator of a view: the dispatch with its default bindings.
class KX_API KxNvNavigator : public KxNvNavDriver {
public:
    // Component "KxNvNavigator": the key, mouse and wheel drivers.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The default mouse, wheel and arrow-key bindings of every tool; the key codes are the host's.
    void SetDefaultBindings(uint32_t upKey, uint32_t downKey, uint32_t leftKey, uint32_t rightKey);
};
