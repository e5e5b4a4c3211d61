// The replies of the identity commands: byte 0 picks the reply, the rest is its payload.
#include "fuzz_support.h"
#include "link/identity.h"
#include "shell/menu.h"
#include "shell/session.h"

using namespace rivulet;
using fuzz::Input;

// Byte 0 modulo 6 picks the reply, so values 6 and up wrap round (7 takes the GET_IDENTITY_LEGACY
// case); an empty input reads as 0 and takes the GET_IDENTITY case with zero-padded bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    switch (in.byte() % 6) {
        case 0: {  // GET_IDENTITY
            const auto r = fuzz::decode_checked<IdentityRecord>(in);
            const std::string name = r.name_text();
            FUZZ_CHECK(name.size() <= IdentityRecord::kNameLength);
            // Writing the name back from its own text must succeed and give the same text, so
            // set_name and name_text must agree on length and termination for every decodable
            // record.
            IdentityRecord copy = r;
            FUZZ_CHECK(copy.set_name(name) && copy.name_text() == name);
            FUZZ_CHECK(connected_title(r, DeviceInfo{}).size() <= 55);
            fuzz::touch(connected_status_text(r));
            break;
        }
        case 1: {  // GET_IDENTITY_LEGACY
            LegacyIdentityRecord legacy;
            // The legacy record skips decode_checked: its bytes are copied in as they come.
            legacy.bytes = in.bytes<LegacyIdentityRecord::kSize>();
            const uint16_t type = legacy_family_device_type(legacy.family_index());
            fuzz::touch(device_type_name(type));
            // A nonzero device type may come only from family indexes 1 to 12; every other index
            // must map to 0.
            FUZZ_CHECK(type == 0 || (legacy.family_index() >= 1 && legacy.family_index() <= 12));
            break;
        }
        case 2: {  // GET_DEVICE_INFO
            const auto r = fuzz::decode_checked<DeviceInfo>(in);
            const std::string name = device_type_name(r.device_type);
            FUZZ_CHECK(!name.empty() && name.size() <= 39);
            fuzz::touch(about_device_line(&r));
            break;
        }
        case 3: {  // GET_FIRMWARE_VERSION
            FirmwareVersion v;
            v.bytes = in.bytes<FirmwareVersion::kSize>();
            v.bytes.back() = 0;  // as get_firmware_version leaves it
            const std::string text = v.text();
            // With the last byte forced to zero, the text must stay shorter than kSize - 1 and
            // come back unchanged through from_text.
            FUZZ_CHECK(text.size() < FirmwareVersion::kSize - 1);
            FUZZ_CHECK(FirmwareVersion::from_text(text).text() == text);
            fuzz::touch(about_firmware_line(&v));
            break;
        }
        case 4: {  // GET_STATUS
            const auto r = fuzz::decode_checked<StatusSnapshot>(in);
            (void)r.has_driver_board();
            fuzz::touch(supply_status_text(r));
            break;
        }
        default: {  // GET_STATE_MACHINE_FILE, with the mode byte of the live record before it
            // The mode byte is read before the file name bytes, the order in which make_seeds
            // writes this case's seed.
            const uint8_t mode = in.byte();
            StateMachineFileName n;
            n.bytes = in.bytes<StateMachineFileName::kSize>();
            FUZZ_CHECK(n.text().size() <= 12);
            const SensorModeTexts texts = sensor_mode_texts(mode, n.text());
            fuzz::touch(texts.mode);
            fuzz::touch(texts.file);
            break;
        }
    }
    return 0;
}
