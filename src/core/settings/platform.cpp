#include "settings/platform.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_platform_defaults(HidLink& link, PlatformDefaults& out) {
    return command_get(link, GET_PLATFORM_DEFAULTS, out);
}

CommandStatus set_platform_defaults(HidLink& link, const PlatformDefaults& defaults) {
    return command_set(link, SET_PLATFORM_DEFAULTS, defaults);
}

}  // namespace rivulet
