// The program's entry: the GDK environment is settled before wx starts GTK.
#include <wx/init.h>

#include "app/gdk_environment.h"
#include "app/quarlo_app.h"
#include "kx_product_version.h"
#include "win32/product_version.h"

KX_OW_DEFINE_PRODUCT_VERSION;

wxIMPLEMENT_APP_NO_MAIN(QuarloApp);

int main(int argc, char** argv) {
    QuarloSetGdkEnvironment();
    return wxEntry(argc, argv);
}
