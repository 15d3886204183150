#include "tests/info/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace info_test {

scratch_dir::scratch_dir() {
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("korvelin-info-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

namespace {

int run_program(std::vector<std::string> argv_words, const std::string& in, const std::string& out,
                const std::string& err) {
    std::vector<char*> argv;
    argv.reserve(argv_words.size() + 1);
    for (auto& a : argv_words) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(i, 0), ::dup2(o, 1), ::dup2(e, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

result run_info(const std::vector<std::string>& args) {
    scratch_dir logs;
    std::vector<std::string> words{KORVELIN_INFO_EXE};
    words.insert(words.end(), args.begin(), args.end());
    result r;
    r.status = run_program(words, "/dev/null", logs / "out", logs / "err");
    r.out = slurp(logs / "out");
    r.err = slurp(logs / "err");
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
    const int status =
        run_program({"python3", "-c", check, KORVELIN_INFO_SCHEMA, doc}, "/dev/null", dir / "out", dir / "err");
    if (status == 0) return {};
    return "status " + std::to_string(status) + ": " + slurp(dir / "out") + slurp(dir / "err");
}

}  // namespace info_test
