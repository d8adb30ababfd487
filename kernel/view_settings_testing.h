#pragma once
#include "kernel/background_element.h"
#include "kernel/view_settings.h"

// The classes of the view-setting elements and the background, up for the scope's life, as the
// kernel module starts them: the view-setting tests and the view-settings harness with its seeds.
namespace view_settings_testing {

class Classes {
public:
    Classes() {
        KxOpCullingElement::Init();
        KxOpHeadlightElement::Init();
        KxOpSpeedElement::Init();
        KxOpCurrentViewElement::Init();
        KxOpHomeViewElement::Init();
        KxOpCurrentAnimationElement::Init();
        KxOpBackgroundElement::Init();
        KxOpGraphicsSystemElement::Init();
    }
    ~Classes() {
        KxOpGraphicsSystemElement::Term();
        KxOpBackgroundElement::Term();
        KxOpCurrentAnimationElement::Term();
        KxOpHomeViewElement::Term();
        KxOpCurrentViewElement::Term();
        KxOpSpeedElement::Term();
        KxOpHeadlightElement::Term();
        KxOpCullingElement::Term();
    }
    Classes(const Classes&) = delete;
    Classes& operator=(const Classes&) = delete;
};

}  // namespace view_settings_testing
