// The command-line conventions shared by every host program: long and short options with -h,
// --help and --version built in, one-line usage errors with exit status 64, numbers with their
// range, and texts for the unit's last-error codes so that none reaches a person bare. The exit
// statuses are in common/exitcodes.h.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/exitcodes.h"
#include "platform/types.h"

namespace cli {

// One program: its name as the user types it and the printer of its --help text.
struct Program {
    const char* name;
    void (*printHelp)(FILE* out);
};

// One option of a program. `id` is what the handler receives; a short name of 0 means long only.
struct Option {
    const char* longName;
    char shortName;
    bool takesValue;
    int id;
};

// Parses argv: `--opt value`, `--opt=value`, short options (clustered: -xv, -wFILE) and `--`;
// operands may stand between options and are moved behind them. A long option may be shortened
// to any beginning that no other option shares; one that two or more share is refused, naming
// them. -h and --help, --version are answered here (exit 0), and so is the hidden
// --completion=bash (the program's bash completion, common/completion.h). An unknown or
// ambiguous option, a missing value, a value given to an option that takes none, or a handler
// that returns false ends the program with a usage error (exit 64) that names the option as it
// was typed. Returns the index of the first operand; a program that takes none calls
// `noOperands` with it. Also watches standard output to the program's end
// (common/standardoutput.h).
int parseOptions(const Program& program, int argc, char** argv, const std::vector<Option>& options,
                 const std::function<bool(int id, const char* value)>& onOption);
void noOperands(const Program& program, int argc, char** argv, int firstOperand);

// "PROG: what is wrong" and "Try 'PROG --help'." on standard error, then exit 64.
[[noreturn]] void usageError(const Program& program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "PROG: what is wrong" on standard error, then exit with `code`.
[[noreturn]] void fail(const Program& program, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// "PROG: what is wrong" on standard error.
void warn(const Program& program, const char* format, ...) __attribute__((format(printf, 2, 3)));

void printVersion(const Program& program);

// The bus socket's default as --help and the manual pages state it: where every program looks
// (platform::defaultBusSocketPath(), /tmp/tovrel-UID/evm.sock without XDG_RUNTIME_DIR).
extern const char kDefaultBusSocketText[];

// A decimal number, or a hexadecimal one with 0x; the whole text must be the number.
enum class NumberStatus { ok, notANumber, outOfRange };
NumberStatus parseNumber(const std::string& text, unsigned long long minimum,
                         unsigned long long maximum, unsigned long long* value);
// The same for an option's value: a usage error names the option and says "is not a number" or
// "is out of range (MIN to MAX)".
unsigned long long numberOption(const Program& program, const char* option, const char* text,
                                unsigned long long minimum, unsigned long long maximum);
// A path option's value may not be empty.
std::string pathOption(const Program& program, const char* option, const char* text);

// The meaning of one of the unit's last-error codes, in the words of the C library where one
// maps to it: "connection refused", "no such file or directory", ... Never just the number.
std::string lastErrorText(DWORD lastError);
// "REASON (unit error N)", for messages that also want the code.
std::string describeLastError(DWORD lastError);

}  // namespace cli
