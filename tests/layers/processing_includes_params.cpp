// Must compile: processing uses its parameter records and the utilities.
#include "params/chemistry_config.h"
#include "params/chemistry_params.h"
#include "processing/nutrient.h"
#include "util/format.h"

int layer_check_processing_includes_params() { return rivulet::kChemNitrate; }
