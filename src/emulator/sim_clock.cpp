/*
 * Reads the wall clock as whole seconds since 1970, dropping any fraction.
 */
#include "emulator/sim_clock.h"

#include <chrono>

namespace rivulet {

int64_t SystemClock::now() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace rivulet
