#pragma once
// Where a processed output file goes: the name Save proposes beside the raw file, and the check
// that keeps it from being written over a raw file that is being processed (which destroyed the
// raw data: a second run then found no records in it).
#include <optional>
#include <string>
#include <vector>

namespace rivulet {

// "<folder>/<name without its last extension>-processed.csv" for a raw file's path:
// "/d/nitrate.csv" gives "/d/nitrate-processed.csv". A name that starts with a dot keeps that dot
// (".nitrate" is its own stem), and dots in the folders do not count.
std::string processed_output_name(const std::string& raw_path);

// The path among `raw_paths` that names the same file as `output`, however either is spelt
// (relative, "dir/../file", through a symbolic link, a hard link): compared by file identity where
// both exist, else by their canonical paths. nullopt when `output` is none of them.
std::optional<std::string> raw_file_named_by(const std::string& output, const std::vector<std::string>& raw_paths);

inline constexpr const char* kOutputIsRawFormat =
    "%s is the raw file being processed. Choose another name for the processed output.";

}  // namespace rivulet
