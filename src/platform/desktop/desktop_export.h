// What the desktop library lets other modules see. The project builds with hidden visibility:
// only the functions marked here leave liblmxdesktop.so, so that the library, a host and the
// tests share one desktop through one list of entry points. In the in-memory platform (a
// static library) and on win32 the mark is empty.
#pragma once

#if defined(LMX_DESKTOP_SHARED) && !defined(_WIN32)
#define LMX_DESKTOP_API __attribute__((visibility("default")))
#else
#define LMX_DESKTOP_API
#endif
