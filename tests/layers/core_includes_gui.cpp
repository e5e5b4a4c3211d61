// Must not compile: see CMakeLists.txt.
#include "gui/ui/dialogs.h"
