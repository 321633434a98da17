// Names for the cases of parametrised suites, as gtest and ctest list them: letters, digits and
// '_' only, so a case is named by what it holds instead of its place in the table.
#pragma once

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace param_name {

// -5 is "Minus5", 1.5 is "1_5".
inline std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value < 0 ? -value : value);
    std::string out = value < 0 ? "Minus" : "";
    for (const char* c = text; *c != '\0'; ++c) {
        out += *c == '.' ? '_' : *c;
    }
    return out;
}

// The parts joined by '_', each letter and digit kept and every run of anything else one '_'.
inline std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty() && out.back() != '_') {
            out += '_';
        }
        for (char c : part) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                out += c;
            } else if (!out.empty() && out.back() != '_') {
                out += '_';
            }
        }
    }
    while (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    return out;
}

} // namespace param_name
