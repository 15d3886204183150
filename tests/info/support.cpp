/*
 * Runs a child program with its output sent to files in a scratch directory, waits for it and
 * reads them back, for korvelin-info and for the Python validator alike.
 */
#include "tests/info/support.h"

namespace info_test {

result run_info(const std::vector<std::string>& args) {
    scratch_dir logs;
    std::vector<std::string> words{KORVELIN_INFO_EXE};
    words.insert(words.end(), args.begin(), args.end());
    result r;
    // The wait comes before the reads because the files are complete only once the program has
    // ended.
    r.status = wait_program(start_program(words, "/dev/null", logs / "out", logs / "err"));
    r.out = read_text(logs / "out");
    r.err = read_text(logs / "err");
    return r;
}

std::string schema_errors(const std::string& json_text) {
    scratch_dir dir;
    const std::string doc = dir / "doc.json";
    write_file(doc, std::vector<std::uint8_t>(json_text.begin(), json_text.end()));
    const std::string check =
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "errors = list(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2]))))\n"
        "for e in errors[:5]: print(list(e.absolute_path), e.message)\n"
        "sys.exit(1 if errors else 0)\n";
    const int status = wait_program(
        start_program({"python3", "-c", check, KORVELIN_INFO_SCHEMA, doc}, "/dev/null", dir / "out", dir / "err"));
    // A missing Python module also ends nonzero, so it is returned as an error and never passes
    // for valid JSON.
    if (status == 0) return {};
    return "status " + std::to_string(status) + ": " + read_text(dir / "out") + read_text(dir / "err");
}

}  // namespace info_test
