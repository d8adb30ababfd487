#include "app/quarlo_app.h"

#include "kx_product_version.h"

namespace {

constexpr int kVersion[4] = KX_PRODUCT_VERSION_PARTS;

}  // namespace

QuarloApp::QuarloApp() {
    m_applicationId = wxString::Format("Quarlo.%d.%d.%d", kVersion[0], kVersion[1], kVersion[2]);
    SetClassName(m_applicationId);
}
