// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One command-line convention for every zavex tool: exit 0 on success, 1 on
// failure, 2 on a usage error; "-o FILE", "-oFILE", "--out FILE" and
// "--out=FILE" alike; "--" ends the options; an option given twice, two
// options that exclude each other, or a number that is not plainly decimal
// is a usage error that names the option. The help text is printed from the
// same table the parser reads, so it cannot leave an option out.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zavex::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What printHelp prints: the whole help of a command; only its synopsis
// ("zavex-imp x ARCHIVE -o FILE"); or the help as one section of its tool's
// help, headed "zavex-imp x:".
enum class HelpPart { kWhole, kSynopsis, kSection };

class CommandLine {
public:
    // program: the name messages start with ("zavex-imp x"); synopsis: the
    // usage line after the name; summary: what the command does, in a sentence
    // or two.
    CommandLine(std::string program, std::string synopsis, std::string summary);

    // A switch without a value.
    void flag(const char* longName, char shortName, bool* target, const char* help);
    // A value taken as it is (a file name, a member name).
    void text(const char* longName, char shortName, const char* valueName, std::string* target,
              const char* help);
    // A whole decimal number from min to max; unit names it in messages
    // ("frames per second").
    void integer(const char* longName, const char* valueName, std::int64_t* target,
                 std::int64_t min, std::int64_t max, const char* unit, const char* help);
    // A decimal number with at most three places after the point, from min to
    // max. No sign, no exponent, no hexadecimal.
    void decimal(const char* longName, const char* valueName, double* target, double min,
                 double max, const char* unit, const char* help);
    // Positional arguments in order; optional ones come last.
    void positional(const char* valueName, std::string* target, bool required, const char* help);
    // At most one of these options may be given.
    void exclusive(std::initializer_list<const char*> longNames);
    // Lines printed after the options in --help.
    void notes(std::string text);

    // Nothing when the command should go on; otherwise the exit code (0 after
    // --help or --version, 2 after a usage error, whose message is printed).
    std::optional<int> parse(int argc, char** argv);

    // True when the option (by long name, without dashes) was on the line.
    bool given(const char* longName) const;

    // Prints "PROGRAM: message; try 'PROGRAM --help'" and returns 2.
    int usageError(const std::string& message) const;

    void printHelp(std::FILE* to, HelpPart part = HelpPart::kWhole) const;
    const std::string& program() const { return program_; }

private:
    enum class Kind { kFlag, kText, kInteger, kDecimal };
    struct Option {
        const char* longName;
        char shortName;
        const char* valueName;
        const char* help;
        Kind kind;
        void* target;
        std::int64_t intMin, intMax;
        double min, max;
        const char* unit;
        bool seen = false;
    };
    struct Positional {
        const char* valueName;
        std::string* target;
        bool required;
        const char* help;
    };

    Option* findLong(const std::string& name);
    Option* findShort(char name);
    std::optional<int> take(Option& option, const std::string& spelled, const char* value);
    std::string describeRange(const Option& option) const;

    std::string program_;
    std::string synopsis_;
    std::string summary_;
    std::string notes_;
    std::vector<Option> options_;
    std::vector<Positional> positionals_;
    std::vector<std::vector<std::string>> exclusive_;
};

// Strict decimal readers: digits, and for decimals one point followed by at
// most three digits. False on anything else, including overflow.
bool parseDecimalInteger(const char* text, std::int64_t& value);
bool parseDecimalNumber(const char* text, double& value);

// Prints "PROGRAM: message" on stderr and returns 1.
int fail(const std::string& program, const std::string& message);

} // namespace zavex::cli
