// Debian's chromium, headless, for the tests that open the timeline pages in a real browser:
// found on PATH (or named by TOVREL_CHROMIUM), started with a new empty profile in a private
// folder and no network of its own, and waited for until it exits. Its screenshots are read
// back as pixels to tell a drawn page from a blank one.
#pragma once

#include <string>

namespace browsertest {

// The browser's path: $TOVREL_CHROMIUM when set, else chromium or chromium-browser on PATH;
// empty when there is none.
std::string chromiumPath();

struct Run {
    int exitCode = -1;  // -1: it did not end within the bound (it was then killed)
    std::string out;    // standard output: the DOM for --dump-dom
    std::string err;    // standard error: its log, with the page's console messages
    long long tookMs = 0;
};

// chromium --headless --dump-dom on the page file, ended within timeoutMs.
Run dumpDom(const std::string& pagePath, int timeoutMs);
// chromium --headless --screenshot=pngPath at width x height.
Run screenshot(const std::string& pagePath, const std::string& pngPath, int width, int height,
               int timeoutMs);

struct Pixels {
    unsigned width = 0;
    unsigned height = 0;
    unsigned long long pixels = 0;
    unsigned long long backgroundPixels = 0;  // of the most common colour
    size_t colours = 0;                       // distinct colours
};
// Reads an 8-bit RGB or RGBA PNG. False with the reason in *error, also when this build has no
// zlib to inflate it with.
bool readPng(const std::string& path, Pixels* pixels, std::string* error);
bool canReadPng();

}  // namespace browsertest
