#pragma once
// The chemistry configuration on the sensor: read and written as one block.
#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_config.h"

namespace rivulet {

CommandStatus get_chemistry_config(HidLink& link, ChemistryConfig& out);
CommandStatus set_chemistry_config(HidLink& link, const ChemistryConfig& config);

}  // namespace rivulet
