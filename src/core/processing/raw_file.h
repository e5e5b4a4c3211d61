#pragma once
// The sensor's raw output file: a text header ("%RIVULET.KEY=value" lines) followed by one
// comma-separated record per sample. Read as a stream of line pieces, so that memory stays flat
// whatever the size of the file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/chemistry_params.h"

namespace rivulet {

// Where the bytes of a raw file come from: a file on disk, or text in memory for tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes; returns the count (0 at the end), or -1 on a read error.
    virtual long read(char* buf, std::size_t n) = 0;
    // Back to the first byte; false if that is impossible.
    virtual bool rewind() = 0;
};

class FileSource : public ByteSource {
public:
    // Opens the file for reading; is_open() tells whether that worked (errno then says why).
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool is_open() const { return f_ != nullptr; }
    long read(char* buf, std::size_t n) override;
    bool rewind() override;

private:
    std::FILE* f_ = nullptr;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string text) : text_(std::move(text)) {}
    long read(char* buf, std::size_t n) override;
    bool rewind() override {
        pos_ = 0;
        return true;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// Passes the reads of another source through and shows each to a watcher before it is made:
// the watcher sees the bytes read so far (for a progress display) and may stop the reading by
// answering false. A stopped source fails every later read, so a reader ends as on a read error
// (without the end marker); stopped() tells the two apart. Rewinding starts the count again.
class WatchedSource : public ByteSource {
public:
    using Watch = std::function<bool(uint64_t bytes_read)>;
    WatchedSource(ByteSource& inner, Watch watch) : inner_(inner), watch_(std::move(watch)) {}
    long read(char* buf, std::size_t n) override;
    bool rewind() override;
    bool stopped() const { return stopped_; }
    uint64_t bytes_read() const { return bytes_; }

private:
    ByteSource& inner_;
    Watch watch_;
    uint64_t bytes_ = 0;
    bool stopped_ = false;
};

// Splits the bytes into lines as a 200-byte line buffer reads them: the line end (LF or CR LF)
// is not part of the line, a line of up to 198 characters comes whole, and a longer one comes
// as pieces of 199 characters, each of which counts as a line of its own.
class LineReader {
public:
    static constexpr std::size_t kPiece = 199;

    explicit LineReader(ByteSource& source);
    // The next piece, valid until the next call. False at the end of the input or on a read error.
    bool next(std::string_view& piece);
    bool read_error() const { return error_; }
    // Back to the start of the input (clears a previous end or error).
    bool rewind();

private:
    bool fill();

    ByteSource& src_;
    std::vector<char> buf_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // one past the last byte read
    bool eof_ = false;
    bool error_ = false;
};

// One sample line. Fields 16-20 stay 0 on a 15-field line.
struct RawFileRecord {
    uint32_t counter = 0;
    uint8_t state = 0;  // low 8 bits of field 2
    std::array<double, 8> channel{};  // volts
    std::array<double, 2> aux_real{};
    std::array<uint32_t, 2> aux_uint{};
    uint32_t sensor_time = 0;  // field 15
    double salinity = 0;       // field 16
    double temperature = 0;    // field 17
    double oxygen = 0;         // field 18
    double depth = 0;          // field 19
    uint32_t platform_time = 0;  // field 20

    // The end-of-file marker: every number 0 and state 255.
    static RawFileRecord end_marker() {
        RawFileRecord r;
        r.state = kEndState;
        return r;
    }
    static constexpr uint8_t kEndState = 255;
};

// Scans a line as "%u,%u,%lf x10,%u,%u,%u,%lf x4,%u" and returns the number of fields converted
// (0 to 20). Lines with more fields count as 20. `r` is reset first.
int scan_raw_record(std::string_view line, RawFileRecord& r);

// Which field counts each chemistry takes as a record.
inline bool nutrient_accepts(int fields) { return fields == 15 || fields == 20; }
inline bool ph_accepts(int fields) { return fields == 20; }
inline bool ta_dic_accepts(int fields) { return fields >= 15; }

// Header line prefixes.
inline constexpr std::string_view kHeaderPrefix = "%RIVULET.";
inline constexpr std::string_view kHeaderStart = "%RIVULET.HEADER_START";
inline constexpr std::string_view kHeaderEnd = "%RIVULET.HEADER_END";
inline constexpr std::string_view kSensorNameKey = "CORE.SENSOR_NAME";
inline constexpr std::string_view kColumnHeading = "%Counter";
inline constexpr std::size_t kSensorNameMax = 20;

// What a header reader found: whether the header start line was seen, and the chemistry type.
struct HeaderInfo {
    bool found = false;
    uint8_t chemistry_type = 0;
};

// What a processing dialog does once it has read a file's header: fill its controls from it, stay
// open with empty controls for the user to type the parameters (no header found, whatever keys
// the file holds), or close (a header of a chemistry the dialog does not process).
enum class HeaderVerdict { fill, enter_by_hand, wrong_type };
inline HeaderVerdict header_verdict(const HeaderInfo& info, bool type_accepted) {
    if (!info.found) return HeaderVerdict::enter_by_hand;
    return type_accepted ? HeaderVerdict::fill : HeaderVerdict::wrong_type;
}

// Calls on_key(key, value) for every "%RIVULET.KEY=value" line of the header, where key is the
// text between "%RIVULET." and the first '=' and value the rest of the line, and returns whether
// the header start was seen. Stops after "%RIVULET.HEADER_END" or "%Counter" unless
// whole_file; then every line of the file is looked at and the start may stand anywhere.
template <typename OnKey>
bool scan_header(LineReader& lines, bool whole_file, OnKey&& on_key) {
    bool found = false;
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty() || line[0] != '%') continue;
        if (line.starts_with(kHeaderStart)) {
            found = true;
            continue;
        }
        if (!whole_file && (line.starts_with(kHeaderEnd) || line.starts_with(kColumnHeading))) break;
        if (!line.starts_with(kHeaderPrefix)) continue;
        const std::string_view rest = line.substr(kHeaderPrefix.size());
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) continue;
        on_key(rest.substr(0, eq), rest.substr(eq + 1));
    }
    return found;
}

// Header values with the semantics of "%u" (low bits kept by the caller) and "%f".
bool header_u32(std::string_view value, uint32_t& out);
bool header_f32(std::string_view value, float& out);

// The text of a sensor name line: the rest of the line up to a NUL, at most 20 characters.
std::string sensor_name_from_line(std::string_view line);

}  // namespace rivulet
