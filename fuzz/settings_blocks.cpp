// The settings blocks a get command reads (all but the chemistry's, see chemistry_blocks): byte 0
// picks the block, the rest is its reply. Each is decoded, shown in its dialog's controls and read
// back from them as Save would.
#include "fuzz_support.h"
#include "settings/clock_schedule.h"
#include "settings/optics_pump.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "settings/thermistors.h"
#include "shell/factory.h"

using namespace rivulet;
using fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    std::string problem;
    switch (in.byte() % 9) {
        case 0: {
            const auto c = fuzz::decode_checked<Rs232Config>(in);
            rs232_read_controls(rs232_fill_controls(c));
            break;
        }
        case 1: {
            // What the sensor holds, shown and saved unchanged, is never refused.
            const auto c = fuzz::decode_checked<Rs485Config>(in);
            FUZZ_CHECK(rs485_read_controls(rs485_fill_controls(c), problem).has_value());
            break;
        }
        case 2: {
            const auto t = fuzz::decode_checked<ClockTime>(in);
            fuzz::touch(clock_display_text(status::kOk, t));
            break;
        }
        case 3: {
            const auto s = fuzz::decode_checked<MeasurementSchedule>(in);
            const ScheduleControls c = schedule_fill_controls(s);
            schedule_enabling(c, s.version);
            schedule_read_controls(c, s.version);
            break;
        }
        case 4:
            fuzz::decode_checked<NextMeasurement>(in);
            break;
        case 5: {
            const auto d = fuzz::decode_checked<PlatformDefaults>(in);
            platform_read_controls(platform_fill_controls(d), problem);
            break;
        }
        case 6: {
            const auto cal = fuzz::decode_checked<ThermistorCalibration>(in);
            thermistor_read_row(thermistor_fill_row(cal), 0, problem);
            (void)cal.temperature(2.5);
            break;
        }
        case 7: {
            // The optics and pump dialog shows five blocks at once.
            const uint8_t flags = in.byte();
            OpticsPumpBlocks b;
            b.optics = fuzz::decode_checked<OpticsDefaults>(in);
            b.chemistry = fuzz::decode_checked<ChemistryConfig>(in);
            b.pump = fuzz::decode_checked<PumpDefaults>(in);
            b.pmt = fuzz::decode_checked<PmtDefaults>(in);
            b.conductivity = fuzz::decode_checked<ConductivityDefaults>(in);
            b.pmt_flag = (flags & 1) != 0;
            b.dic_flag = (flags & 2) != 0;
            OpticsPumpControls c = fill_optics_pump_controls(b);
            read_optics_pump_controls(c, b);
            break;
        }
        default:
            fuzz::decode_checked<FramFactoryBlock>(in);
            fuzz::decode_checked<DriverBoardBlock>(in);
            break;
    }
    return 0;
}
