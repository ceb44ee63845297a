// The assistant's process-wide values for test programs, which have no main window of their own
// unless a test makes one.
#include "ui/window.h"

HWND window;
HWND fields[3];
HWND button;
HWND status;
bool busy;
