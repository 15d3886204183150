// Test support for korvelin-info: a scratch folder, files written into it,
// and a run of the installed-style program with its output collected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/flicwriter/flic_writer.h"

namespace info_test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the test.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string slurp(const std::string& path);

struct result {
    int status = -1;
    std::string out, err;
};
// korvelin-info ARGS..., standard input from /dev/null.
result run_info(const std::vector<std::string>& args);

// The JSON text checked against docs/korvelin-info.schema.json with
// python3-jsonschema (draft 2020-12): empty when valid, else what is wrong.
std::string schema_errors(const std::string& json_text);

}  // namespace info_test
