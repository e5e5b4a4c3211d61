// Must not compile: see CMakeLists.txt.
#include "emulator/sim_clock.h"
