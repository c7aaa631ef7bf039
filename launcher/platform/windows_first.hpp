#pragma once
// Forced first into the window code of the Windows build (cmake/libraries.cmake): the system's
// headers once, without those of their macros that take names the launcher uses (wingdi.h's
// ERROR is the palette's error colour).
#include <winsock2.h>  // before windows.h, as it asks
#include <windows.h>
#undef ERROR
