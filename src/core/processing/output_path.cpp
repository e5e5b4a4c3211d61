#include "processing/output_path.h"

#include <filesystem>
#include <system_error>

namespace rivulet {

namespace fs = std::filesystem;

std::string processed_output_name(const std::string& raw_path) {
    fs::path p(raw_path);
    p.replace_filename(p.stem().string() + "-processed.csv");
    return p.string();
}

namespace {

// Absolute first: weakly_canonical leaves a relative path relative when none of it exists.
fs::path canonical_name(const fs::path& p, std::error_code& ec) {
    const fs::path absolute = fs::absolute(p, ec);
    return ec ? fs::path() : fs::weakly_canonical(absolute, ec);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    // Where one does not exist (or cannot be looked at), the names decide.
    std::error_code ea, eb;
    const fs::path ca = canonical_name(a, ea);
    const fs::path cb = canonical_name(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace

std::optional<std::string> raw_file_named_by(const std::string& output, const std::vector<std::string>& raw_paths) {
    for (const std::string& raw : raw_paths)
        if (same_file(output, raw)) return raw;
    return std::nullopt;
}

}  // namespace rivulet
