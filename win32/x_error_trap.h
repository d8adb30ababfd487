#pragma once
#include <cstdint>

// An X error trap around GLX calls that can fail: without it GDK ends the program on the error.
// Pop answers the X error code of the calls since the push (0 for none); the destructor pops when
// Pop was not called. Only while there is an X display.
class KxOwXErrorTrap {
public:
    KxOwXErrorTrap();
    ~KxOwXErrorTrap();
    KxOwXErrorTrap(const KxOwXErrorTrap&) = delete;
    KxOwXErrorTrap& operator=(const KxOwXErrorTrap&) = delete;
    int32_t Pop();

private:
    bool m_pushed = false;
};
