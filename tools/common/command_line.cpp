// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifndef ZAVEX_VERSION
// Printed by --version when the build supplies no version of its own.
#define ZAVEX_VERSION "0"
#endif

namespace zavex::cli {

// Digits only: no sign, no spaces, no empty text. The check keeps v * 10 + digit within int64, so
// "9223372036854775807" is taken and "9223372036854775808" is refused. On failure value is left
// untouched.
bool parseDecimalInteger(const char* text, std::int64_t& value) {
    if (!text || !*text) return false;
    std::int64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const int digit = *p - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// Splits at the first point. The whole part goes through parseDecimalInteger, so ".5" and "-1" are
// refused, and a second point in the fraction fails that same digit check.
bool parseDecimalNumber(const char* text, double& value) {
    if (!text) return false;
    const char* point = std::strchr(text, '.');
    const std::string whole = point ? std::string(text, point) : std::string(text);
    std::int64_t integral = 0;
    if (!parseDecimalInteger(whole.c_str(), integral)) return false;
    // Thousandths are exact in an integer, so "0.001" compares with a
    // minimum of 0.001 the way the user reads it.
    std::int64_t thousandths = 0;
    if (point) {
        const char* fraction = point + 1;
        const std::size_t places = std::strlen(fraction);
        // "5." has no places and "1.2345" has four; both are refused.
        if (places == 0 || places > 3) return false;
        std::int64_t digits = 0;
        if (!parseDecimalInteger(fraction, digits)) return false;
        // The fraction is padded to three places: "2.5" gives digits 5, then 500, so the value
        // becomes 2500 / 1000 = 2.5.
        for (std::size_t i = places; i < 3; ++i) digits *= 10;
        thousandths = digits;
    }
    // Keeps integral * 1000 plus up to 999 thousandths within int64.
    if (integral > std::numeric_limits<std::int64_t>::max() / 1000 - 1) return false;
    value = static_cast<double>(integral * 1000 + thousandths) / 1000.0;
    return true;
}

int fail(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    return kExitFailure;
}

CommandLine::CommandLine(std::string program, std::string synopsis, std::string summary)
    : program_(std::move(program)), synopsis_(std::move(synopsis)), summary_(std::move(summary)) {}

// The braces fill Option in its declared order; a flag has no value name and no range.
void CommandLine::flag(const char* longName, char shortName, bool* target, const char* help) {
    options_.push_back({longName, shortName, nullptr, help, Kind::kFlag, target, 0, 0, 0, 0, ""});
}

void CommandLine::text(const char* longName, char shortName, const char* valueName,
                       std::string* target, const char* help) {
    options_.push_back({longName, shortName, valueName, help, Kind::kText, target, 0, 0, 0, 0, ""});
}

// Numeric options have no short name (0), so they are reached only as --name or --name=value.
void CommandLine::integer(const char* longName, const char* valueName, std::int64_t* target,
                          std::int64_t min, std::int64_t max, const char* unit, const char* help) {
    options_.push_back(
        {longName, 0, valueName, help, Kind::kInteger, target, min, max, 0, 0, unit});
}

void CommandLine::decimal(const char* longName, const char* valueName, double* target, double min,
                          double max, const char* unit, const char* help) {
    options_.push_back(
        {longName, 0, valueName, help, Kind::kDecimal, target, 0, 0, min, max, unit});
}

void CommandLine::positional(const char* valueName, std::string* target, bool required,
                             const char* help) {
    positionals_.push_back({valueName, target, required, help});
}

// The names are copied into strings; take checks the groups when an option first appears.
void CommandLine::exclusive(std::initializer_list<const char*> longNames) {
    exclusive_.emplace_back(longNames.begin(), longNames.end());
}

void CommandLine::notes(std::string text) {
    notes_ = std::move(text);
}

// Compares with the name as spelled after "--" and before any '='.
CommandLine::Option* CommandLine::findLong(const std::string& name) {
    for (Option& o : options_)
        if (name == o.longName) return &o;
    return nullptr;
}

// A short name of 0 means none, so such options never match.
CommandLine::Option* CommandLine::findShort(char name) {
    for (Option& o : options_)
        if (o.shortName && o.shortName == name) return &o;
    return nullptr;
}

// Reports the seen flag of the first option with that long name; an unknown name gives false.
bool CommandLine::given(const char* longName) const {
    for (const Option& o : options_)
        if (!std::strcmp(o.longName, longName)) return o.seen;
    return false;
}

int CommandLine::usageError(const std::string& message) const {
    std::fprintf(stderr, "%s: %s; try '%s --help'\n", program_.c_str(), message.c_str(),
                 program_.c_str());
    return kExitUsage;
}

namespace {

// "-1", "-0.5": what a user meant as a number, not as an option.
bool looksNegative(const char* arg) {
    // Catches "-5" and "-.5" but not "-x" or a lone "-".
    return arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

// Three places, then trailing zeros and a bare point are trimmed: 0.5 becomes "0.500", then "0.5";
// 10 becomes "10.000", then "10".
std::string formatNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

} // namespace

std::string CommandLine::describeRange(const Option& o) const {
    if (o.kind == Kind::kInteger)
        return std::string(o.unit) + ", a whole decimal number from " + std::to_string(o.intMin) +
               " to " + std::to_string(o.intMax);
    return std::string(o.unit) + ", a decimal number from " + formatNumber(o.min) + " to " +
           formatNumber(o.max) + " (at most three places after the point)";
}

// seen is set before the exclusion check, so given() below sees only the other options of the
// group.
std::optional<int> CommandLine::take(Option& o, const std::string& spelled, const char* value) {
    // A repeat is refused even when it carries the same value.
    if (o.seen) return usageError("option '" + spelled + "' is given more than once");
    o.seen = true;
    for (const auto& group : exclusive_) {
        bool inGroup = false;
        for (const std::string& name : group) inGroup = inGroup || name == o.longName;
        if (!inGroup) continue;
        for (const std::string& name : group)
            if (name != o.longName && given(name.c_str()))
                return usageError("options '--" + name + "' and '--" + o.longName +
                                  "' cannot be used together");
    }
    switch (o.kind) {
    case Kind::kFlag:
        *static_cast<bool*>(o.target) = true;
        return std::nullopt;
    case Kind::kText:
        // An empty value, as in "--out=", is refused rather than stored.
        if (!*value)
            return usageError("option '" + spelled + "' needs a value (" + o.valueName + ")");
        *static_cast<std::string*>(o.target) = value;
        return std::nullopt;
    case Kind::kInteger: {
        std::int64_t v = 0;
        // "--seconds -1" with a minimum above 0 gets "must be a positive number: …"; any other
        // failure gets "wants …" with the unit and range.
        if (!parseDecimalInteger(value, v) || v < o.intMin || v > o.intMax)
            return usageError(
                "option '" + spelled + "' " +
                (looksNegative(value) && o.intMin > 0 ? "must be a positive number: " : "wants ") +
                describeRange(o) + ", not '" + value + "'");
        *static_cast<std::int64_t*>(o.target) = v;
        return std::nullopt;
    }
    case Kind::kDecimal: {
        double v = 0;
        if (!parseDecimalNumber(value, v) || v < o.min || v > o.max)
            return usageError(
                "option '" + spelled + "' " +
                (looksNegative(value) && o.min > 0 ? "must be a positive number: " : "wants ") +
                describeRange(o) + ", not '" + value + "'");
        *static_cast<double*>(o.target) = v;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// argv[0] is skipped. Arguments are handled left to right, and the first one that yields an exit
// code stops the loop.
std::optional<int> CommandLine::parse(int argc, char** argv) {
    std::size_t nextPositional = 0;
    bool optionsEnded = false;
    // Positionals are filled in the order they were declared; an argument beyond the last of them
    // is a usage error.
    auto positional = [&](const char* arg) -> std::optional<int> {
        if (nextPositional >= positionals_.size())
            return usageError(std::string("unexpected argument '") + arg + "'");
        *positionals_[nextPositional++].target = arg;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<int> result;
        // After "--", anything not starting with '-', and a lone "-" (standard input or output)
        // are all taken as positionals.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            result = positional(argv[i]);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            printHelp(stdout);
            return kExitOk;
        } else if (arg == "--version") {
            // Only the first word of the program is printed, so "zavex-imp x" reports as
            // "zavex-imp".
            const std::string tool = program_.substr(0, program_.find(' '));
            std::printf("%s %s\n", tool.c_str(), ZAVEX_VERSION);
            return kExitOk;
        } else {
            // A long option is spelled up to any '='. A short one is its first two characters, and
            // the rest of the argument, as in "-oFILE", is its value.
            const bool isLong = arg[1] == '-';
            const std::size_t equals = isLong ? arg.find('=') : std::string::npos;
            const std::string spelled = isLong ? arg.substr(0, equals) : arg.substr(0, 2);
            Option* o = isLong ? findLong(spelled.substr(2)) : findShort(arg[1]);
            if (!o) return usageError("unknown option '" + spelled + "'");
            const char* value = nullptr;
            if (o->kind == Kind::kFlag) {
                // "--flag=x" and "-vq" are refused, so short flags cannot be bundled.
                if (equals != std::string::npos || (!isLong && arg.size() > 2))
                    return usageError("option '" + spelled + "' takes no value");
            } else if (isLong && equals != std::string::npos) {
                value = argv[i] + equals + 1;
            } else if (!isLong && arg.size() > 2) {
                value = argv[i] + 2;
            } else if (i + 1 < argc && (argv[i + 1][0] != '-' || !std::strcmp(argv[i + 1], "-") ||
                                        (o->kind != Kind::kText && looksNegative(argv[i + 1])))) {
                // A number's minus sign is no option: "--seconds -1" gets
                // its range named, not "needs a value".
                value = argv[++i];
            } else {
                // A following option is not taken for a value: "-o --best"
                // most likely forgot the file name.
                return usageError("option '" + spelled + "' needs a value (" + o->valueName + ")");
            }
            // value is null only for flags, which get an empty string.
            result = take(*o, spelled, value ? value : "");
        }
        if (result) return result;
    }
    // Any required positional not reached by the arguments is reported, e.g. "missing ARCHIVE".
    for (std::size_t p = nextPositional; p < positionals_.size(); ++p)
        if (positionals_[p].required)
            return usageError(std::string("missing ") + positionals_[p].valueName);
    return std::nullopt;
}

void CommandLine::printHelp(std::FILE* to, HelpPart part) const {
    if (part == HelpPart::kSynopsis) {
        // One line, however the synopsis is broken for the command's own
        // help: help2man takes a continued line for the start of the
        // description.
        std::string line;
        // Newlines become spaces and runs of spaces shrink to one, so "ARCHIVE\n    -o FILE"
        // prints as "ARCHIVE -o FILE".
        for (char c : synopsis_)
            if (c == '\n')
                line += ' ';
            else if (c != ' ' || line.empty() || line.back() != ' ')
                line += c;
        std::fprintf(to, "%s %s\n", program_.c_str(), line.c_str());
        return;
    }
    if (part == HelpPart::kWhole)
        std::fprintf(to, "Usage: %s %s\n%s\n", program_.c_str(), synopsis_.c_str(),
                     summary_.c_str());
    else {
        // A section of the tool's help: the heading, then the summary
        // indented under it.
        std::fprintf(to, "%s:\n", program_.c_str());
        std::size_t start = 0;
        // Using <= also prints the last line after the final newline; an empty summary still
        // prints one indented empty line.
        while (start <= summary_.size()) {
            const std::size_t end = std::min(summary_.find('\n', start), summary_.size());
            std::fprintf(to, "  %s\n", summary_.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Positional& p : positionals_)
        if (p.help) rows.emplace_back(p.valueName, p.help);
    for (const Option& o : options_) {
        // Options without a short name are indented four spaces so their "--" lines up with "-o,
        // --out".
        std::string left = o.shortName ? std::string("-") + o.shortName + ", " : "    ";
        left += std::string("--") + o.longName;
        if (o.valueName) left += std::string("=") + o.valueName;
        std::string help = o.help;
        if (o.kind == Kind::kInteger || o.kind == Kind::kDecimal) {
            const std::string range =
                o.kind == Kind::kInteger
                    ? std::to_string(o.intMin) + " to " + std::to_string(o.intMax)
                    : formatNumber(o.min) + " to " + formatNumber(o.max);
            help += " (" + std::string(o.unit) + ", " + range + ")";
        }
        rows.emplace_back(left, help);
    }
    rows.emplace_back("-h, --help", "show this help and exit");
    rows.emplace_back("    --version", "show the version and exit");
    // The widest left column sets the padding for every row, including the built-in --help and
    // --version rows.
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    std::fputc('\n', to);
    for (const auto& row : rows)
        std::fprintf(to, "  %-*s  %s\n", static_cast<int>(width), row.first.c_str(),
                     row.second.c_str());
    for (const auto& group : exclusive_) {
        std::string names;
        for (std::size_t i = 0; i < group.size(); ++i)
            names += (i ? i + 1 == group.size() ? " and --" : ", --" : "--") + group[i];
        std::fprintf(to, "  %s exclude each other.\n", names.c_str());
    }
    if (!notes_.empty()) std::fprintf(to, "\n%s\n", notes_.c_str());
}

} // namespace zavex::cli
