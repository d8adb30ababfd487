# wxWidgets 3.2 on GTK 3 for the window layer (win32/) and the program (app/), and the GUI test programs.
# xml: the XRC reader parses through wx's XML document, whose library xrc does not bring along.
# ribbon and aui: the main frame's ribbon and its docked client area.
# propgrid: the properties pane's grid.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS ribbon aui propgrid gl xrc xml core base)
find_package(PkgConfig REQUIRED)
# GDK's X11 backend and Xlib for the _x11 sources; GLib for its Unicode tables.
pkg_check_modules(KX_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0 gdk-x11-3.0 x11 glib-2.0)
pkg_check_modules(KX_XTST REQUIRED IMPORTED_TARGET xtst)

# wx's headers are included as system headers: their warnings are not ours.
add_library(kx_wx INTERFACE)
target_include_directories(kx_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(kx_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_link_libraries(kx_wx INTERFACE ${wxWidgets_LIBRARIES})
foreach(flag ${wxWidgets_CXX_FLAGS})
    if(NOT flag MATCHES "^-[DI]")
        target_compile_options(kx_wx INTERFACE ${flag})
    endif()
endforeach()

find_program(KX_XVFB_RUN xvfb-run REQUIRED)
set(KX_GUI_ENV ${CMAKE_SOURCE_DIR}/testing/gui_test_env)
# Leaks inside GTK, GLib, Pango and Fontconfig (type registries, caches made once per process) are
# theirs; the leak checker still reports every other leak of a GUI test.
if(KX_SANITIZE MATCHES "address")
    set(KX_GUI_LSAN LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testing/lsan_gui.supp:print_suppressions=0)
endif()

# A test program that starts wx: its own main (testing/gui_test_main.cpp) instead of GoogleTest's,
# all its tests in ONE CTest test labelled gui (a wx start under Xvfb costs more than most tests),
# run under a fresh virtual display: kx_add_gui_tests(<name> <library> <sources>...).
function(kx_add_gui_tests name library)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE ${library} kx_testing_gui kx_testing GTest::gtest)
    target_compile_options(${name} PRIVATE ${KX_TEST_OPTIMISATION})
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <algorithm> <cstdint> <cstring> <memory>
                              <string> <vector>)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow
                               -Wno-restrict)
    endif()
    add_test(NAME ${name} COMMAND ${KX_GUI_ENV} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT 600 ENVIRONMENT "${KX_GUI_LSAN}")
endfunction()

# The product version a program file carries, from the project's version: kx_product_version.h.
configure_file(${CMAKE_SOURCE_DIR}/cmake/product_version.h.in ${CMAKE_BINARY_DIR}/generated/kx_product_version.h
               @ONLY)
