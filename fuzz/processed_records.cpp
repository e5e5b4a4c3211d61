// READ_OUTPUT_RECORD replies as the processed views use them: the input is the chemistry type
// byte, then processed records up to its end. Each record becomes the list's twelve cells and a
// point of the processed chart, which is then laid out, clicked and zoomed.
#include "chart/processed_chart.h"
#include "fuzz_support.h"
#include "monitor/processed_record.h"

using namespace rivulet;
using fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    const uint8_t chemistry = in.byte();
    auto columns = processed_columns();
    set_processed_captions(columns, chemistry);

    ProcessedChart chart;
    chart.refresh_view(chemistry);
    int k = 0;
    while (in.size() > 0 && k++ < 64) {
        const auto r = fuzz::decode_checked<ProcessedRecord>(in);
        fuzz::touch_all(processed_record_cells(r));
        chart.add_point(r.platform_time, r.value);
    }
    FUZZ_CHECK(chart.size() <= ProcessedChart::kCapacity);
    chart.scene(640, 480);
    chart.pick({200, 200});
    chart.pick_second({400, 300});
    chart.zoom_in({100, 100}, {300, 250});
    chart.scene(640, 480);
    chart.zoom_out();
    chart.reset_zoom();
    return 0;
}
