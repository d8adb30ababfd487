#pragma once
#include <cstdint>

#include "kernel/input_handler.h"

class KxNvNavigator;
class KxOaViewer;

// The input operations a host calls on a view: window pixels from the lower left, modifier flags,
// buttons and the host's time. Answers are non-zero when the event was consumed.
class KX_API KxOpNavInput : public KxOpInputEnum {
public:
    KxOpNavInput() = default;
    KxOpNavInput(const KxOpNavInput&) = delete;
    KxOpNavInput& operator=(const KxOpNavInput&) = delete;
    virtual ~KxOpNavInput() = default;

    virtual int32_t OnMouseMove(uint32_t flags, int32_t x, int32_t y, double time) = 0;
    virtual int32_t OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) = 0;
    virtual int32_t OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) = 0;
    virtual int32_t OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) = 0;
    virtual int32_t WasInputSeen() = 0;
    virtual int32_t OnKeyDown(uint32_t flags, uint32_t key, double time) = 0;
    virtual int32_t OnKeyModifiers(uint32_t flags, double time) = 0;
    virtual int32_t OnKeyUp(uint32_t flags, uint32_t key, double time) = 0;
    virtual int32_t OnModifierDown(uint32_t modifier, double time) = 0;
    virtual int32_t OnModifierUp(uint32_t modifier, double time) = 0;
    virtual int32_t OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t wheel, double delta,
                                 double time) = 0;
    virtual int32_t GetCursor(uint32_t flags) = 0;
};

// Input straight to a navigator: positions divided by the viewport size, the modifiers folded to
// Shift 1 and Control 2. A viewport with a side below one pixel takes no press, drag or wheel (a
// position there would be infinite); a release still ends the navigator's drag, at its last
// position.
class KX_API KxOpNavDirectInput : public KxOpNavInput {
public:
    explicit KxOpNavDirectInput(KxNvNavigator* navigator) : m_navigator(navigator) {}  // not owned

    int32_t OnMouseMove(uint32_t flags, int32_t x, int32_t y, double time) override;
    int32_t OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) override;
    int32_t OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) override;
    int32_t OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) override;
    int32_t WasInputSeen() override { return 1; }
    int32_t OnKeyDown(uint32_t flags, uint32_t key, double time) override;
    int32_t OnKeyModifiers(uint32_t flags, double time) override;
    int32_t OnKeyUp(uint32_t flags, uint32_t key, double time) override;
    int32_t OnModifierDown(uint32_t modifier, double time) override;
    int32_t OnModifierUp(uint32_t modifier, double time) override;
    int32_t OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t wheel, double delta,
                         double time) override;
    // The cursor of the navigation that a left press would start, by its driver's kind.
    int32_t GetCursor(uint32_t flags) override;
    virtual void GetViewportSize(int32_t* width, int32_t* height) = 0;

    // The navigator's modifiers of input flags: Shift 1, and Control 2 from either form.
    static uint32_t NavigatorModifiers(uint32_t flags);
    // The cursor shown for a driver of the kind; 11 for a kind outside the table.
    static int32_t CursorOfDriverKind(int32_t kind);

    KxNvNavigator* GetNavigator() const { return m_navigator; }
    bool IsButtonHeld() const { return m_buttonHeld != 0; }

private:
    // The pixel as a unit window position; false when the viewport has a side below one pixel.
    bool Normalise(int32_t x, int32_t y, double* u, double* v);

    KxNvNavigator* m_navigator;
    int32_t m_buttonHeld = 0;
};

// The direct input of a tool viewer: the viewport is the viewer's window.
class KX_API KxOpKernelToolViewerNavInput : public KxOpNavDirectInput {
public:
    // The viewer is not owned; its navigator is the one driven.
    KxOpKernelToolViewerNavInput(KxOaViewer* viewer, KxNvNavigator* navigator)
        : KxOpNavDirectInput(navigator), m_viewer(viewer) {}
    void GetViewportSize(int32_t* width, int32_t* height) override;

private:
    KxOaViewer* m_viewer;
};
