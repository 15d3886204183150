// Names of table cases as GoogleTest lists them. A case described in words
// ("count 0 replaces all 256 entries") is named in CamelCase
// (Count0ReplacesAll256Entries), so that a failing case can be read, and run
// again with --gtest_filter, by the name it was given in the table.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace test_support {

// Every run of letters and digits becomes a word with its first letter in
// upper case; an apostrophe is dropped ("row's end" gives RowsEnd), anything
// else only separates words. Numbers on both sides of a separator run
// together, so a description puts a word between them.
inline std::string camel_case(std::string_view words) {
    std::string name;
    bool word_start = true;
    for (const char c : words) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'') continue;
        if (std::isalnum(u) == 0) {
            word_start = true;
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(u)) : c;
        word_start = false;
    }
    return name;
}

// The name generator for a table whose cases carry their description in a
// member `name`.
struct case_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return camel_case(info.param.name);
    }
};

}  // namespace test_support
