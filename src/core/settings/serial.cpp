#include "settings/serial.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_rs232_config(HidLink& link, Rs232Config& out) { return command_get(link, GET_RS232_CONFIG, out); }

CommandStatus set_rs232_config(HidLink& link, const Rs232Config& config) {
    return command_set(link, SET_RS232_CONFIG, config);
}

CommandStatus get_rs485_config(HidLink& link, Rs485Config& out) { return command_get(link, GET_RS485_CONFIG, out); }

CommandStatus set_rs485_config(HidLink& link, const Rs485Config& config) {
    return command_set(link, SET_RS485_CONFIG, config);
}

}  // namespace rivulet
