#pragma once

// Links open through the desktop opener, a program given the target as its one argument and
// never a shell command line: "xdg-open" until a host names another (a path or a name on PATH).
void KxOmWin32SetLinkOpener(const char16_t* opener);

// Opens a link, modelFile (may be null) the file of the model holding its object, whose folder
// takes a relative link. A target that cannot be opened, an opener that cannot start or one that
// later exits with a status other than 0 beeps and shows "IDS_WIN32_FAILED_SHELL_EX", "\r\n" and
// the link through the message hook; false when that was already so before returning. The opener
// is reaped off the calling thread and a late failure is shown on the application's thread.
bool KxOmWin32OpenLink(const char16_t* link, const char16_t* modelFile);
