// Where the shared test corpus lives, and whether its absence may be skipped.
// The corpus sits beside the repository, not in it, so a clone on its own
// skips the tests that read it; in CI (CI=true) a missing corpus is a failure,
// so that a moved folder cannot silently turn those tests off.
#pragma once

#include <cstdlib>
#include <string_view>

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
