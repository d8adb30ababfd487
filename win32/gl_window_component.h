#pragma once

class KxUComponent;

// The record the GL window raises its errors with (component "KxOmGLWnd").
KxUComponent* KxOmGLWndComponent();
