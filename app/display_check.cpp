/*
 * Decides from the environment whether the platform Qt will pick has a display: DisplayNamed walks
 * QT_QPA_PLATFORM's semicolon list, and CheckDisplay feeds it the process environment and prints
 * the message when it fails.
 */
#include "app/display_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Set(const char* value) {
    return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayNamed(const char* platform, const char* x11Display, const char* waylandDisplay) {
    if (!Set(platform)) return Set(x11Display) || Set(waylandDisplay);
    // A list of platforms, tried in order, each with options after a colon: "wayland;xcb".
    bool usable = false;
    std::string_view rest(platform);
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find(';'));
        // The min handles the last entry, which has no ';' after it: for rest "xcb" it removes 3
        // bytes, not 4.
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        const std::string_view name = entry.substr(0, entry.find(':'));
        // Any other non-empty name returns true at once; empty entries, as in "xcb;;", are
        // skipped.
        if (name == "xcb")
            usable = usable || Set(x11Display);
        else if (name.starts_with("wayland"))
            usable = usable || Set(waylandDisplay);
        else if (!name.empty())
            return true;
    }
    return usable;
}

bool CheckDisplay() {
    if (DisplayNamed(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                     std::getenv("WAYLAND_DISPLAY")))
        return true;
    std::fwrite(kNoDisplayMessage.data(), 1, kNoDisplayMessage.size(), stderr);
    return false;
}
