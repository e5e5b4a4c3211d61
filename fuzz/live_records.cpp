// GET_LIVE_RECORD and GET_PLATFORM_DATA replies, as the raw views use them: the input is a mode
// byte, the platform data, then live records (newest first) up to its end. Each record becomes
// the raw list's cells, and all of them the raw strip chart with the platform data shown.
#include <vector>

#include "chart/raw_strip.h"
#include "fuzz_support.h"
#include "link/identity.h"
#include "monitor/raw_list.h"

using namespace rivulet;
using fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    const uint8_t options = in.byte();
    RawStripOptions o;
    o.platform = fuzz::decode_checked<PlatformSnapshot>(in);
    o.platform_data = (options & 1) != 0;
    o.thermistor_temps = (options & 2) != 0;
    for (int c = 0; c < 8; ++c) o.channel_visible[c] = ((options >> 2) + c) % 3 != 0;
    for (auto& t : o.thermistors) t = fuzz::decode_checked<ThermistorCalibration>(in);

    std::vector<RawRecord> records;
    while (in.size() > 0 && records.size() < 64) {
        records.push_back(fuzz::decode_checked<RawRecord>(in));
        fuzz::touch_all(raw_record_cells(records.back()));
    }
    const Scene scene = raw_strip_scene(400 + options, 300, records, o);
    (void)scene;
    return 0;
}
