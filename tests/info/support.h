// Test support for korvelin-info: a run of the installed-style program with
// its output collected, and its JSON checked against the published schema.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/flicwriter/flic_writer.h"

namespace info_test {

namespace fs = std::filesystem;

using ::scratch_dir;
using ::write_file;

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
