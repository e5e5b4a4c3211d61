/*
 * Turns a byte source into line pieces and the pieces into records. The sources hand out bytes;
 * LineReader keeps them in a 1 MiB buffer that it compacts and refills, and next() cuts pieces
 * from that buffer. scan_raw_record and the header helpers then convert the fields of those
 * pieces. A WatchedSource wraps another source and can stop it, and LineReader treats that like a
 * read error. Rewinding a reader also rewinds its source and drops whatever was buffered.
 */
#include "processing/raw_file.h"

#include <cstring>

#include "util/scan.h"

namespace rivulet {

FileSource::FileSource(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}

FileSource::~FileSource() {
    if (f_ != nullptr) std::fclose(f_);
}

long FileSource::read(char* buf, std::size_t n) {
    if (f_ == nullptr) return -1;
    // A short read with no stream error is the end of the file and is returned as a count below n;
    // only ferror turns it into -1.
    const std::size_t got = std::fread(buf, 1, n, f_);
    if (got < n && std::ferror(f_)) return -1;
    return static_cast<long>(got);
}

bool FileSource::rewind() {
    if (f_ == nullptr) return false;
    // clearerr also drops an error flag left by an earlier read, so the first short read after the
    // seek is not reported as -1 because of it.
    std::clearerr(f_);
    return std::fseek(f_, 0, SEEK_SET) == 0;
}

long MemorySource::read(char* buf, std::size_t n) {
    // pos_ never passes text_.size(), so the subtraction cannot wrap; at the end k is 0, which
    // LineReader takes as end of input.
    const std::size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
}

long WatchedSource::read(char* buf, std::size_t n) {
    // The watcher is asked before each read, with the bytes counted so far. Once it answers false
    // the source stays stopped: every later read fails and rewind is refused.
    if (stopped_ || !watch_(bytes_)) {
        stopped_ = true;
        return -1;
    }
    const long got = inner_.read(buf, n);
    if (got > 0) bytes_ += static_cast<uint64_t>(got);
    return got;
}

bool WatchedSource::rewind() {
    if (stopped_) return false;
    bytes_ = 0;
    return inner_.rewind();
}

namespace {
// 1 MiB is far more than a piece, so next() can cut many pieces between refills.
constexpr std::size_t kBufferSize = 1 << 20;
}

LineReader::LineReader(ByteSource& source) : src_(source), buf_(kBufferSize) {}

bool LineReader::rewind() {
    begin_ = end_ = 0;
    eof_ = error_ = false;
    return src_.rewind();
}

bool LineReader::fill() {
    if (eof_ || error_) return false;
    if (begin_ > 0) {
        // Moves the unread tail to the front before reading, so that all the free space lies after
        // end_.
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const long got = src_.read(buf_.data() + end_, buf_.size() - end_);
    if (got < 0) {
        error_ = true;
        return false;
    }
    // A read of 0 is the end of input; eof_ then makes later fills return false without reading.
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

bool LineReader::next(std::string_view& piece) {
    for (;;) {
        if (error_) return false;
        const char* base = buf_.data();
        const std::size_t avail = end_ - begin_;
        const void* nl = std::memchr(base + begin_, '\n', avail);
        if (nl != nullptr) {
            const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - (base + begin_));
            std::size_t content = len;
            // Example: "12,3\r\n" gives len 5 and content 4; a bare LF gives len 0 and an empty
            // piece.
            if (content > 0 && base[begin_ + content - 1] == '\r') --content;
            // Example: a 250-character line goes out as a 199-character piece here, and its
            // remaining 51 characters come out on the next call.
            if (content > kPiece) {
                // The first piece of a long line; the rest stays for the next call.
                piece = std::string_view(base + begin_, kPiece);
                begin_ += kPiece;
                return true;
            }
            piece = std::string_view(base + begin_, content);
            // Skips the content, the CR if there is one, and the LF.
            begin_ += len + 1;
            return true;
        }
        // No line end in the buffer. A piece can go out once more than a piece and a CR are
        // waiting, since the CR of a CR LF can only be the last byte read so far.
        if (avail > kPiece + 1) {
            piece = std::string_view(base + begin_, kPiece);
            begin_ += kPiece;
            return true;
        }
        // After a refill the search starts over, because the new bytes may hold the line end.
        if (fill()) continue;
        if (error_) return false;
        // End of input: what is left is the last line, without a line end.
        if (begin_ == end_) return false;
        // At most 200 bytes can be left here, so an unterminated last line gives at most two
        // pieces.
        const std::size_t take = std::min(avail, kPiece);
        piece = std::string_view(base + begin_, take);
        begin_ += take;
        return true;
    }
}

int scan_raw_record(std::string_view line, RawFileRecord& r) {
    // The reset keeps every field after the last converted one at 0, which is how a 15-field line
    // leaves fields 16-20 at 0.
    r = RawFileRecord{};
    scan::FieldScanner s(line);
    uint32_t state = 0;
    // Each early return gives the number of fields converted before the failure. Example: a line
    // whose 16th field fails returns 15.
    if (!s.u32(r.counter)) return s.count();
    if (!s.u32(state)) return s.count();
    // Only the low 8 bits of the state field are kept, so a state of 256 reads as 0.
    r.state = static_cast<uint8_t>(state);
    for (double& c : r.channel)
        if (!s.f64(c)) return s.count();
    for (double& a : r.aux_real)
        if (!s.f64(a)) return s.count();
    for (uint32_t& a : r.aux_uint)
        if (!s.u32(a)) return s.count();
    if (!s.u32(r.sensor_time)) return s.count();
    if (!s.f64(r.salinity) || !s.f64(r.temperature) || !s.f64(r.oxygen) || !s.f64(r.depth) ||
        !s.u32(r.platform_time))
        return s.count();
    return s.count();
}

bool header_u32(std::string_view value, uint32_t& out) {
    // The end pointer is passed explicitly, so the view does not need a terminating NUL. A null
    // return from scan::u32 means the conversion failed.
    return scan::u32(value.data(), value.data() + value.size(), out) != nullptr;
}

bool header_f32(std::string_view value, float& out) {
    return scan::f32(value.data(), value.data() + value.size(), out) != nullptr;
}

std::string sensor_name_from_line(std::string_view value) {
    // Cuts at the first NUL, then at 20 characters; a 30-character name keeps its first 20.
    const std::size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    return std::string(value.substr(0, kSensorNameMax));
}

}  // namespace rivulet
