#pragma once
#include <string>

// The program's document type for the desktop: the shared-mime-info package
// "<data home>/mime/packages/Quarlo.Document.xml" (type application/x-quarlo-document, glob
// "*.vqd") and the desktop entry "<data home>/applications/Quarlo.desktop" that opens it with
// this program; data home is $XDG_DATA_HOME, else ~/.local/share. Paths and texts are UTF-8.

// The Exec value that starts program with one file: the path quoted and escaped as desktop
// entries require, so that no character of it can change the command.
std::string QuarloDesktopExec(const std::string& program);
std::string QuarloDesktopEntry(const std::string& program);
std::string QuarloMimePackage();
std::string QuarloDataHome();

// Writes both files, each only when its content differs, through a temporary file and a rename;
// false when one could not be written.
bool QuarloRegisterShellFileTypes(const std::string& program);
