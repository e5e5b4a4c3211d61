/*
 * Supplies converter codes and measurement results: nutrient and pH chemistries go to a shaped
 * model made on first use and cached, and every other chemistry falls back to the static generic
 * formulas built on lights_on and signal_noise.
 */
#include "emulator/signal_model.h"

#include <algorithm>

#include "emulator/chemistry_signals.h"
#include "params/chemistry_config.h"

namespace rivulet {

bool lights_on(const SignalInputs& in) {
    if (in.optics_test) return true;
    // No running state, or one with photodiode power off, counts as dark even when an LED field is
    // set.
    if (!in.record || in.record->photodiode_power == 0) return false;
    return std::any_of(in.record->led_on.begin(), in.record->led_on.end(), [](uint16_t v) { return v != 0; });
}

int signal_noise(uint32_t counter, int channel, uint8_t state, int amplitude) {
    if (amplitude <= 0) return 0;
    // Mixes counter, channel and state into one hash, so the same three inputs always give the
    // same deviation.
    uint32_t h = counter * 2654435761u ^ static_cast<uint32_t>(channel + 1) * 40503u ^ state * 97u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    // Folding by 2 × amplitude + 1 keeps the result in range: amplitude 20 gives span 41, so h %
    // 41 in 0..40 becomes -20..20.
    const auto span = static_cast<uint32_t>(2 * amplitude + 1);
    return static_cast<int>(h % span) - amplitude;
}

namespace {
// Chemistries whose sensors do not process their raw records on board.
double nominal(uint8_t chemistry) {
    switch (chemistry) {
        case kChemTa: return 2310.0;        // umol/kg
        case kChemDic: return 2050.0;       // umol/kg
        case kChemAmmonia: return 0.4;
        default: return 1.0;
    }
}
}  // namespace

SignalModel::SignalModel() = default;
SignalModel::~SignalModel() = default;

const SignalModel* SignalModel::shaped(uint8_t chemistry) const {
    if (!is_nutrient(chemistry) && chemistry != kChemPh) return nullptr;
    std::lock_guard lock(mutex_);
    // The map owns each model, so the returned pointer stays valid as long as this object.
    auto& model = shaped_[chemistry];
    if (!model) {
        if (chemistry == kChemPh)
            model = std::make_unique<PhSignalModel>(default_ph_signal_setup());
        else
            model = std::make_unique<NutrientSignalModel>(default_nutrient_signal_setup(chemistry));
    }
    return model.get();
}

std::array<uint16_t, 8> SignalModel::channels(const SignalInputs& in) const {
    if (const SignalModel* m = shaped(in.chemistry)) return m->channels(in);
    return generic_channels(in);
}

MeasurementResult SignalModel::result(uint8_t chemistry, uint32_t cycle) const {
    if (const SignalModel* m = shaped(chemistry)) return m->result(chemistry, cycle);
    return generic_result(chemistry, cycle);
}

std::array<uint16_t, 8> SignalModel::generic_channels(const SignalInputs& in) {
    std::array<uint16_t, 8> codes{};
    const bool on = lights_on(in);
    for (int ch = 0; ch < 8; ++ch) {
        // Lit, state 0: 52000 on channel 0 down to 44300 on channel 7, 1100 less per channel;
        // dark: 700 up to 980. Noise of ±20 is added, then the clamp keeps the code within 16
        // bits.
        int level = on ? 52000 - static_cast<int>((in.state * 7919u) % 20000u) - 1100 * ch : 700 + 40 * ch;
        level += signal_noise(in.counter, ch, in.state, 20);
        codes[static_cast<std::size_t>(ch)] = static_cast<uint16_t>(std::clamp(level, 0, 65535));
    }
    return codes;
}

MeasurementResult SignalModel::generic_result(uint8_t chemistry, uint32_t cycle) {
    const double base = nominal(chemistry);
    // (cycle × 37 mod 21) − 10 lies in −10..10, so the value moves by at most ±1%: cycle 1 gives
    // 16 − 10 = 6, and a TA value of 2310 × 1.006 = 2323.86.
    const double wobble = static_cast<double>(static_cast<int>((cycle * 37u) % 21u) - 10) / 1000.0;
    MeasurementResult r;
    r.value = base * (1.0 + wobble);
    if (chemistry == kChemTa) {
        r.p1 = 0.41f;
        r.p2 = 0.63f;
        r.p3 = 19.6f;
    } else if (chemistry == kChemDic) {
        r.p1 = 0.118f;
        r.p2 = 0.114f;
        r.p3 = 19.6f;
    }
    return r;
}

}  // namespace rivulet
