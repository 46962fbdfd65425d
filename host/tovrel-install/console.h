// The installer's output: whole lines on standard output and error, and on a terminal one
// status line under them that says what the library waits for, redrawn as time passes. Every
// line goes through here so that none is written into the middle of the status line.
#pragma once

#include <functional>
#include <string>

namespace console {

void setQuiet(bool quiet);
bool quiet();

// A line on standard output (the library's records, the summary).
void line(const std::string& text);
// "tovrel-install: TEXT" on standard output, unless quiet.
void say(const std::string& text);
// "tovrel-install: TEXT" on standard error, also when quiet.
void error(const std::string& text);
// A line of another program's (a child's, the embedded event manager's) on standard error as it
// is, also when quiet.
void warning(const std::string& text);
// A child's line with its program's name in front once: as it is when it already begins with
// "PROGRAM: ", else with that added.
std::string fromProgram(const std::string& program, const std::string& line);

// Lines of one piece (the summary): while the object lives, lines of the other threads wait, so
// that none lands inside it.
class Block {
public:
    Block();
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

// Shows the status line while standard output is a terminal and the output is not quiet:
// source gives its text (empty: no line), asked again every 200 ms. False when the line is
// not shown (a pipe, --quiet, or no thread for it).
bool startStatusLine(std::function<std::string()> source);
// Redraws it now (after a change of what it shows).
void refreshStatusLine();
// Clears it and ends its thread.
void stopStatusLine();

}  // namespace console
