// The tests' headless browser (see browser.h).
#include "browser.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#ifdef TOVREL_HAVE_ZLIB
#include <zlib.h>
#endif

#include "common/childprocess.h"
#include "support/evmdprocess.h"
#include "support/folders.h"
#include "support/lineio.h"
#include "support/programrun.h"

namespace browsertest {

namespace {

std::string onPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

Run runChromium(const std::vector<std::string>& arguments, int timeoutMs) {
    Run run;
    const std::string folder = evmdtest::makePrivateFolder();
    if (folder.empty()) return run;
    std::vector<std::string> argv = {
        chromiumPath(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + folder + "/profile",
        // The page's console messages (a script error) on stderr.
        "--enable-logging=stderr", "--v=0"};
    // Its sandbox refuses to run as root.
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    hostutil::ChildOptions options(hostutil::ChildStream::capture, hostutil::ChildStream::capture);
    // Whatever it keeps besides its profile stays in the private folder too.
    options.environment = {"HOME=" + folder, "XDG_CONFIG_HOME=" + folder + "/config",
                           "XDG_CACHE_HOME=" + folder + "/cache"};
    hostutil::ChildProcess chromium;
    const auto started = std::chrono::steady_clock::now();
    if (chromium.start(argv, options)) {
        run.exitCode = chromium.waitForExit(timeoutMs);
        run.tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
        for (const hostutil::ChildProcess::Line& line : chromium.lines())
            (line.error ? run.err : run.out) += line.text + "\n";
    } else {
        run.err = chromium.error();
    }
    evmdtest::removeTree(folder);
    return run;
}

#ifdef TOVREL_HAVE_ZLIB
uint32_t big32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
#endif

}  // namespace

std::string chromiumPath() {
    const char* chosen = getenv("TOVREL_CHROMIUM");
    if (chosen && *chosen) return access(chosen, X_OK) == 0 ? chosen : std::string();
    for (const char* name : {"chromium", "chromium-browser"}) {
        const std::string found = onPath(name);
        if (!found.empty()) return found;
    }
    return std::string();
}

Run dumpDom(const std::string& pagePath, int timeoutMs) {
    return runChromium({"--dump-dom", "file://" + pagePath}, timeoutMs);
}

Run screenshot(const std::string& pagePath, const std::string& pngPath, int width, int height,
               int timeoutMs) {
    return runChromium({"--hide-scrollbars",
                        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                        "--screenshot=" + pngPath, "file://" + pagePath},
                       timeoutMs);
}

bool canReadPng() {
#ifdef TOVREL_HAVE_ZLIB
    return true;
#else
    return false;
#endif
}

bool readPng(const std::string& path, Pixels* pixels, std::string* error) {
#ifndef TOVREL_HAVE_ZLIB
    (void)path;
    (void)pixels;
    *error = "this build has no zlib to read PNG files with";
    return false;
#else
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(file.data());
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        *error = path + " is no PNG file";
        return false;
    }
    unsigned width = 0, height = 0, channels = 0;
    std::string compressed;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = big32(bytes + at);
        const std::string type = file.substr(at + 4, 4);
        if (at + 12 + length > file.size()) break;
        const unsigned char* data = bytes + at + 8;
        if (type == "IHDR" && length >= 13) {
            width = big32(data);
            height = big32(data + 4);
            const unsigned depth = data[8], colour = data[9], interlace = data[12];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
                *error = "a PNG of a kind the test does not read";
                return false;
            }
            channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            compressed.append(file, at + 8, length);
        }
        at += 12 + length;
    }
    if (!width || !height || compressed.empty()) {
        *error = path + " has no image";
        return false;
    }
    const size_t stride = size_t(width) * channels;
    std::vector<unsigned char> raw((stride + 1) * height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        size != raw.size()) {
        *error = path + ": its image data does not inflate to its size";
        return false;
    }
    std::vector<unsigned char> image(stride * height), previous(stride, 0);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        unsigned char* out = &image[y * stride];
        for (size_t x = 0; x < stride; ++x) {
            const int a = x >= channels ? out[x - channels] : 0;
            const int b = previous[x];
            const int c = x >= channels ? previous[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: *error = "a PNG row with an unknown filter"; return false;
            }
            out[x] = static_cast<unsigned char>(in[x] + predicted);
        }
        previous.assign(out, out + stride);
    }
    std::map<uint32_t, unsigned long long> counts;
    for (size_t p = 0; p < size_t(width) * height; ++p) {
        const unsigned char* px = &image[p * channels];
        ++counts[uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]];
    }
    pixels->width = width;
    pixels->height = height;
    pixels->pixels = static_cast<unsigned long long>(width) * height;
    pixels->colours = counts.size();
    pixels->backgroundPixels = 0;
    for (const auto& colour : counts)
        if (colour.second > pixels->backgroundPixels) pixels->backgroundPixels = colour.second;
    return true;
#endif
}

}  // namespace browsertest
