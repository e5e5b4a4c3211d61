// Must not compile: see CMakeLists.txt.
#include "link/hid_link.h"
