// Where the shared test corpus lives, and whether its absence may be skipped.
// The corpus sits beside the repository, not in it, so a clone on its own
// skips the tests that read it; in CI (CI=true) a missing corpus is a failure,
// so that a moved folder cannot silently turn those tests off.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

inline bool corpus_is_required() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// Skips the test (or fails it in CI) when the corpus is absent.
#define KORVELIN_SKIP_WITHOUT_CORPUS(message)                               \
    do {                                                                    \
        if (corpus_is_required()) FAIL() << message << " (required in CI)"; \
        GTEST_SKIP() << message;                                            \
    } while (0)

// The manifests of the corpus's reference frames (refs/NAME/manifest.json),
// in name order, so that a failure names the same file on every machine.
inline std::vector<std::filesystem::path> corpus_manifests(const std::filesystem::path& corpus) {
    std::vector<std::filesystem::path> manifests;
    for (const auto& e : std::filesystem::directory_iterator(corpus / "refs"))
        if (std::filesystem::exists(e.path() / "manifest.json")) manifests.push_back(e.path() / "manifest.json");
    std::sort(manifests.begin(), manifests.end());
    return manifests;
}
