// mkprompts: makes the prompt set that the setup library plays after an update, every language
// code of its table times the prompts 99054 and 99052, as <root>/UserData/Tovrel/XXX_n.wav.
// Each prompt is spoken in its language by espeak-ng when that is installed, else it is a short
// tone. Files that are already valid WAV files are kept, so running it again changes nothing.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/wavreader.h"
#include "platform/wavwriter.h"
#include "promptvoices.h"
#include "tovrel/promptlanguages.h"

extern char** environ;

namespace {

// Exit codes in the sysexits style.
const int kExitOk = 0;
const int kExitUsage = 64;
const int kExitCannotCreate = 73;
const int kExitIoError = 74;

const char kUsage[] =
    "usage: mkprompts --root DIR [--tone] [--force] [--quiet]\n"
    "       mkprompts --list | --help | --version\n"
    "\n"
    "Writes the prompt files of the post-update notification, one per language code and\n"
    "prompt, as DIR/UserData/Tovrel/XXX_99054.wav and XXX_99052.wav (folders made as needed).\n"
    "Each prompt is spoken in its language by espeak-ng when it is installed, else it is a\n"
    "short tone. Existing valid WAV files are kept.\n"
    "\n"
    "  --root DIR  the directory that stands for the unit's file system root\n"
    "  --tone      write tones even when espeak-ng is installed\n"
    "  --force     rewrite files that exist already\n"
    "  --quiet     no summary line\n"
    "  --list      print each language code with its espeak-ng voice and sentences\n"
    "\n"
    "Exit status: 0 done, 64 bad usage, 73 a folder could not be made, 74 a file could not be\n"
    "written.\n";

struct Options {
    std::string root;
    bool tone = false;
    bool force = false;
    bool quiet = false;
};

bool makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

// True when the file is a WAV file the unit's player accepts, with at least one sample.
bool isPlayableWav(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    std::vector<uint8_t> bytes;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < (64 << 20)) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        bytes.resize(done);
    }
    close(fd);
    platform::detail::MemoryWavSource source(bytes.data(), bytes.size());
    platform::detail::WavLayout layout;
    return platform::detail::readWavLayout(source, &layout) == platform::detail::WavError::None &&
           layout.frames > 0;
}

// Runs a program with its arguments, standard output to /dev/null; true when it ends with 0.
bool run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool espeakInstalled() { return run({"espeak-ng", "--version"}); }

// A tone in the prompt's own pattern: two rising notes for the first prompt, one for the
// second, 16 kHz mono, with short fades so that it does not click.
bool writeTone(const std::string& path, unsigned prompt) {
    const unsigned rate = 16000;
    const double notes[2][2] = {{660.0, 880.0}, {523.25, 0.0}};
    const double* pattern = prompt == TOVREL_PROMPT_INSTALLED ? notes[0] : notes[1];
    std::vector<int16_t> samples;
    for (int n = 0; n < 2 && pattern[n] > 0.0; ++n) {
        const unsigned length = rate * 3 / 10;
        const unsigned fade = rate / 100;
        for (unsigned i = 0; i < length; ++i) {
            double gain = 0.3;
            if (i < fade) gain *= double(i) / fade;
            if (length - i < fade) gain *= double(length - i) / fade;
            samples.push_back(int16_t(lround(32767.0 * gain * sin(2.0 * M_PI * pattern[n] * i / rate))));
        }
        samples.insert(samples.end(), rate / 20, 0);
    }
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s)));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    const platform::detail::WavFormat format = {platform::detail::WavSampleFormat::Pcm, 1, rate,
                                                16, 2, false};
    platform::detail::WavFileWriter writer;
    return writer.open(path, format) && writer.write(bytes.data(), bytes.size()) && writer.close();
}

bool writeSpoken(const std::string& path, const mkprompts::PromptVoice& voice, unsigned prompt) {
    const char* text = prompt == TOVREL_PROMPT_INSTALLED ? voice.installed : voice.ready;
    return run({"espeak-ng", "-v", voice.voice, "-w", path, text}) && isPlayableWav(path);
}

int parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            return -1;
        } else if (a == "--version") {
            printf("mkprompts %s\n", TOVREL_VERSION);
            return -1;
        } else if (a == "--list") {
            for (const std::string& code : mkprompts::promptCodes()) {
                const mkprompts::PromptVoice* voice = mkprompts::promptVoiceOf(code);
                printf("%s %s | %s | %s\n", code.c_str(), voice ? voice->voice : "-",
                       voice ? voice->installed : "-", voice ? voice->ready : "-");
            }
            return -1;
        } else if (a == "--root" && i + 1 < argc) {
            options->root = argv[++i];
        } else if (a.compare(0, 7, "--root=") == 0) {
            options->root = a.substr(7);
        } else if (a == "--tone") {
            options->tone = true;
        } else if (a == "--force") {
            options->force = true;
        } else if (a == "--quiet") {
            options->quiet = true;
        } else {
            fprintf(stderr, "mkprompts: unknown or incomplete option '%s'\n%s", a.c_str(), kUsage);
            return kExitUsage;
        }
    }
    if (options->root.empty()) {
        fprintf(stderr, "mkprompts: --root DIR is required\n%s", kUsage);
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = parse(argc, argv, &options);
    if (parsed < 0) return kExitOk;
    if (parsed != kExitOk) return parsed;

    struct stat info;
    if (stat(options.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        fprintf(stderr, "mkprompts: the root %s is not a directory\n", options.root.c_str());
        return kExitCannotCreate;
    }
    const std::string userData = options.root + "/UserData";
    const std::string folder = userData + "/Tovrel";
    if (!makeDirectory(userData) || !makeDirectory(folder)) {
        fprintf(stderr, "mkprompts: cannot make %s: %s\n", folder.c_str(), strerror(errno));
        return kExitCannotCreate;
    }

    const bool speak = !options.tone && espeakInstalled();
    const unsigned prompts[] = {TOVREL_PROMPT_INSTALLED, TOVREL_PROMPT_SECOND};
    unsigned written = 0, kept = 0, toneInstead = 0;
    for (const std::string& code : mkprompts::promptCodes()) {
        const mkprompts::PromptVoice* voice = mkprompts::promptVoiceOf(code);
        for (unsigned prompt : prompts) {
            const std::string name = code + "_" + std::to_string(prompt) + ".wav";
            const std::string path = folder + "/" + name;
            if (!options.force && isPlayableWav(path)) {
                ++kept;
                continue;
            }
            // Written beside the final name and renamed into place: a prompt file is either
            // whole or not there.
            const std::string temporary = folder + "/." + name + ".tmp";
            bool done = false;
            if (speak && voice) done = writeSpoken(temporary, *voice, prompt);
            if (!done) {
                if (speak) {
                    fprintf(stderr, "mkprompts: espeak-ng could not speak %s, writing a tone\n",
                            name.c_str());
                    ++toneInstead;
                }
                done = writeTone(temporary, prompt);
            }
            if (!done || rename(temporary.c_str(), path.c_str()) != 0) {
                fprintf(stderr, "mkprompts: cannot write %s: %s\n", path.c_str(), strerror(errno));
                unlink(temporary.c_str());
                return kExitIoError;
            }
            ++written;
        }
    }
    if (!options.quiet) {
        printf("mkprompts: %u prompt files in %s: %u written (%s), %u kept\n", written + kept,
               folder.c_str(), written, speak ? "spoken by espeak-ng" : "tones", kept);
        if (toneInstead) printf("mkprompts: %u of them are tones instead\n", toneInstead);
    }
    return kExitOk;
}
