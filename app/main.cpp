/*
 * Exits with status 1 when no display is named, otherwise runs the application.
 */
#include "app/display_check.h"
#include "ui/application.h"

int main(int argc, char** argv) {
    if (!CheckDisplay()) return 1;
    return RunApplication(argc, argv);
}
