#pragma once

// Qt aborts (status 134) with a message about reinstalling when its platform finds no display to
// connect to. The program looks first, and says what is missing.

#include <string_view>

// Whether the platform Qt will pick has a display named in the environment: with
// QT_QPA_PLATFORM unset, DISPLAY or WAYLAND_DISPLAY; with it naming xcb or wayland, that one's
// variable. A platform that needs neither (offscreen, vnc, eglfs ...) is taken at its word. Null
// and empty values count as unset.
bool DisplayNamed(const char* platform, const char* x11Display, const char* waylandDisplay);

// The one line printed on stderr, with status 1, when DisplayNamed fails for the environment.
inline constexpr std::string_view kNoDisplayMessage =
    "quenby: no display: set DISPLAY or WAYLAND_DISPLAY\n";

// Checks the process environment; prints kNoDisplayMessage and returns false when there is no
// display.
bool CheckDisplay();
