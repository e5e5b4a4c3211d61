#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>

#include "params/chemistry_config.h"
#include "processing/dic.h"
#include "processing/header_keys.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "processing/ta.h"

using namespace rivulet;

namespace {

// A value of its field's type that no other key of the table gets, and that a field too narrow or
// a text too short would change: beyond 8 bits for uint16_t, beyond 16 for uint32_t, every digit
// of a float for reals, thousandths of a micromolar for concentrations.
void assign_distinct(uint8_t& f, HeaderText, int n) { f = static_cast<uint8_t>(n); }
void assign_distinct(uint16_t& f, HeaderText, int n) { f = static_cast<uint16_t>(1000 + n); }
void assign_distinct(uint32_t& f, HeaderText text, int n) {
    f = static_cast<uint32_t>(text == HeaderText::micromolar ? n * 1000 + 125 : 70000 + n);
}
void assign_distinct(float& f, HeaderText, int n) { f = static_cast<float>(n) + 1.0f / 3.0f; }
void assign_distinct(std::optional<uint8_t>& f, HeaderText, int n) { f = static_cast<uint8_t>(n); }

template <typename H>
void assign_distinct(const HeaderKey<H>& k, H& h, int n) {
    std::visit([&](auto at) { assign_distinct(at(h, k.index), k.text, n); }, k.at);
}

template <typename H>
void expect_same_value(const HeaderKey<H>& k, H& a, H& b, const std::string& what) {
    std::visit([&](auto at) { EXPECT_EQ(at(a, k.index), at(b, k.index)) << what; }, k.at);
}

// Writes every key of `layout` with the writer's function, reads the text with the chemistry's
// reader and expects each key's value back in its place. Returns the rows written.
template <typename H, typename Read>
std::set<std::size_t> round_trip(std::span<const HeaderKey<H>> keys, HeaderLayout layout, Read read) {
    H sent{};
    std::set<std::size_t> written;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].layout != HeaderLayout::every && keys[i].layout != layout) continue;
        written.insert(i);
        assign_distinct(keys[i], sent, static_cast<int>(i) + 1);
    }
    for (std::size_t i : written) {
        H alone{};
        assign_distinct(keys[i], alone, static_cast<int>(i) + 1);
        expect_same_value(keys[i], sent, alone, std::string(keys[i].name) + ": another key has its place");
    }
    const std::string lines = header_key_lines(keys, sent, layout);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), std::ssize(written)) << lines;

    MemorySource source("%RIVULET.HEADER_START\n" + lines + "%RIVULET.HEADER_END\n");
    LineReader reader(source);
    H got = read(reader);
    EXPECT_TRUE(got.info.found);
    std::istringstream in(lines);
    std::string line;
    for (std::size_t i : written) {
        std::getline(in, line);
        expect_same_value(keys[i], got, sent, line);
    }
    return written;
}

// Every row is written in one of the layouts and read back.
template <typename H, typename Read>
void every_key_round_trips(std::span<const HeaderKey<H>> keys, Read read) {
    ASSERT_FALSE(keys.empty());
    std::set<std::size_t> covered;
    for (HeaderLayout layout : {HeaderLayout::current, HeaderLayout::legacy}) {
        SCOPED_TRACE(layout == HeaderLayout::current ? "current layout" : "older layout");
        covered.merge(round_trip(keys, layout, read));
    }
    EXPECT_EQ(covered.size(), keys.size());
}

// A reader that keeps thermistor calibrations for later files keeps those its header holds.
template <typename H>
auto keeping(H (*read)(LineReader&, KeptThermistors&)) {
    return [read](LineReader& lines) {
        KeptThermistors kept;
        H h = read(lines, kept);
        EXPECT_EQ(kept.cal, h.thermistors.cal) << "the calibrations read are kept for later files";
        return h;
    };
}

}  // namespace

// A table with one key in two rows, or concentration text for a field that is not nanomolar,
// does not compile; keys that differ only in their index are distinct.
namespace {
struct Probe {
    HeaderInfo info;
    uint32_t nanomolar = 0;
    std::array<uint8_t, 2> states{};
};
constexpr uint32_t& probe_nanomolar(Probe& p, std::size_t) { return p.nanomolar; }
constexpr uint8_t& probe_state(Probe& p, std::size_t i) { return p.states[i]; }
constexpr HeaderKey<Probe> kState{"STATE.", &probe_state};
constexpr HeaderKey<Probe> kConcentration{"C", &probe_nanomolar, HeaderLayout::every, HeaderText::micromolar};
}  // namespace
static_assert(header_keys_sound(
    join_keys(std::array{kConcentration}, indexed_keys<2>(HeaderIndex::digit, std::array{kState}))));
static_assert(!header_keys_sound(std::array{kState, kConcentration, kState}));
static_assert(!header_keys_sound(
    std::array{HeaderKey<Probe>{"S", &probe_state, HeaderLayout::every, HeaderText::micromolar}}));

TEST(HeaderKeys, EveryNutrientKeyIsReadBackWhereTheWriterTookIt) {
    every_key_round_trips(nutrient_header_keys(), [](LineReader& l) { return read_nutrient_header(l); });
}

TEST(HeaderKeys, EveryPhKeyIsReadBackWhereTheWriterTookIt) {
    every_key_round_trips(ph_header_keys(), keeping(read_ph_header));
}

TEST(HeaderKeys, EveryTaKeyIsReadBackWhereTheWriterTookIt) {
    every_key_round_trips(ta_header_keys(), [](LineReader& l) { return read_ta_header(l); });
}

TEST(HeaderKeys, EveryDicKeyIsReadBackWhereTheWriterTookIt) {
    every_key_round_trips(dic_header_keys(), keeping(read_dic_header));
}

TEST(HeaderKeys, WrittenAsTheSensorWritesThem) {
    PhHeader h;
    h.info.chemistry_type = kChemPh;
    h.params.blank_start_offset_s = 65535;
    h.params.dph_dt = -0.01582f;
    h.params.r_adjust_offset = 1e-7f;
    h.thermistors.cal[1].c = -15.95f;
    NutrientHeader n;
    n.params.standard1_nanomolar = 4350;
    n.params.standard2_nanomolar = 7;
    n.legacy_input_channel = 2;
    const std::string ph = header_key_lines(ph_header_keys(), h, HeaderLayout::current);
    const std::string nutrient = header_key_lines(nutrient_header_keys(), n, HeaderLayout::legacy);
    const char* expected[] = {
        "%RIVULET.CHEMISTRY.TYPE=4\n",
        "%RIVULET.CHEMISTRY.BLANK_START_OFFSET=65535\n",
        "%RIVULET.CHEMISTRY.DPH_BY_DT=-0.01582\n",
        "%RIVULET.CHEMISTRY.R_ADJUSTMENT_OFFSET=0.0000001\n",
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.1=-15.95\n",
        "%RIVULET.CHEMISTRY.STANDARD1_CONCENTRATION=4.350\n",
        "%RIVULET.CHEMISTRY.STANDARD2_CONCENTRATION=0.007\n",
        "%RIVULET.CHEMISTRY.INPUT_CHANNEL=2\n",
    };
    for (const char* line : expected) EXPECT_NE((ph + nutrient).find(line), std::string::npos) << line;
    EXPECT_EQ(nutrient.find("MEASUREMENT_CHANNEL"), std::string::npos) << "no key of the current layout";
}

// How a key names the index of a record held several times, as the readers have always read it.
TEST(HeaderKeys, IndexedKeysAreSpelledAsTheReadersRead) {
    struct Case {
        const char* line;
        int inlet;       // the DIC inlet whose type the line sets to 2, or -1
        int thermistor;  // the thermistor whose input channel the line sets to 2, or -1
    };
    const Case cases[] = {
        {"%RIVULET.CHEMISTRY.INLET.1.TYPE=2", 1, -1},
        // The inlet number is read as "%u": blanks, a sign and leading zeros, low 32 bits.
        {"%RIVULET.CHEMISTRY.INLET.01.TYPE=2", 1, -1},
        {"%RIVULET.CHEMISTRY.INLET.+2.TYPE=2", 2, -1},
        {"%RIVULET.CHEMISTRY.INLET. 0.TYPE=2", 0, -1},
        {"%RIVULET.CHEMISTRY.INLET.4294967297.TYPE=2", 1, -1},
        {"%RIVULET.CHEMISTRY.INLET.3.TYPE=2", -1, -1},
        {"%RIVULET.CHEMISTRY.INLET.1.TYPES=2", -1, -1},
        {"%RIVULET.CHEMISTRY.INLET.1TYPE=2", -1, -1},
        {"%RIVULET.CHEMISTRY.INLET..TYPE=2", -1, -1},
        // A thermistor is one digit, nothing else.
        {"%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.1=2", -1, 1},
        {"%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.01=2", -1, -1},
        {"%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.+1=2", -1, -1},
        {"%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.2=2", -1, -1},
        {"%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL=2", -1, -1},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("%RIVULET.HEADER_START\n") + c.line + "\n";
        MemorySource dic_source(text);
        LineReader dic_lines(dic_source);
        KeptThermistors dic_kept;
        const DicHeader d = read_dic_header(dic_lines, dic_kept);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.params.inlets[i].type, i == c.inlet ? 2 : 0) << c.line;

        MemorySource ph_source(text);
        LineReader ph_lines(ph_source);
        KeptThermistors kept;
        read_ph_header(ph_lines, kept);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(kept.cal[k].input_channel, k == c.thermistor ? 2 : 0) << c.line;
    }
}
