#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/hosttext.h"
#include "tovrel/promptlanguages.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out,
        "usage: tovrel-install [options]\n"
        "Loads libtovrel.so as the unit's cabinet installer would and calls Install_Init and\n"
        "Install_Exit: the library asks the interaction manager for the VR bus, plays the two\n"
        "prompts in the unit's language and releases the bus. Without --bus it starts its own\n"
        "event manager on a private socket and its own interaction-manager peer (imsim).\n"
        "\n"
        "  --uninstall         call Uninstall_Init and Uninstall_Exit instead\n"
        "  --root DIR          the unit's file system (default: the build tree's unit-root,\n"
        "                      filled with the prompt set when it has none)\n"
        "  --language ID       Windows language identifier (0x0407, 1031) or code (GED, ENU)\n"
        "                      (default: from the host's locale)\n"
        "  --audio SINK        auto, alsa, null or capture:DIR (default auto)\n"
        "  --route-status N    what the wave-route service answers (default 0)\n"
        "  --bus PATH          use the event manager running at PATH (evmd)\n"
        "  --no-peer           start no interaction-manager peer\n"
        "  --result N          the peer's answer (default 76247, the grant)\n"
        "  --library PATH      the setup library to load (default: the build tree's)\n"
        "  --quiet             print only the summary\n"
        "  --help              this text\n"
        "\n"
        "Exit status: 0 both prompts played and the release went out, 1 VR bus refused,\n"
        "2 no answer (the wait ended by its bound), 3 a prompt did not play, 4 no release,\n"
        "64 bad arguments, 69 library not loadable or bus/peer unavailable, 70 internal error.\n");
}

bool fail(const char* format, const char* value) {
    std::fprintf(stderr, "tovrel-install: ");
    std::fprintf(stderr, format, value);
    std::fprintf(stderr, " (try --help)\n");
    return false;
}

bool parseAudio(const std::string& text, InstallerOptions* options) {
    if (text == "auto") options->audio = platform::AudioSink::Auto;
    else if (text == "alsa") options->audio = platform::AudioSink::Alsa;
    else if (text == "null") options->audio = platform::AudioSink::Null;
    else if (text.compare(0, 8, "capture:") == 0 && text.size() > 8) {
        options->audio = platform::AudioSink::Capture;
        options->captureDirectory = text.substr(8);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool parseLanguage(const std::string& text, LCID* language) {
    unsigned long number = 0;
    if (hostutil::parseNumber(text, &number)) {
        *language = static_cast<LCID>(number);
        return true;
    }
    std::string code;
    for (char c : text) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool found = false;
    // The last row of a code is its own language (ENG: English (United Kingdom)).
#define TOVREL_LANGUAGE_ROW(identifier, rowCode) \
    if (code == #rowCode) {                      \
        *language = identifier;                  \
        found = true;                            \
    }
    TOVREL_PROMPT_LANGUAGES(TOVREL_LANGUAGE_ROW)
#undef TOVREL_LANGUAGE_ROW
    return found;
}

bool parseInstallerOptions(int argc, char** argv, InstallerOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() -> std::string { return argv[++i]; };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(kExitDone);
        } else if (arg == "--uninstall") {
            options->uninstall = true;
        } else if (arg == "--no-peer") {
            options->peer = false;
        } else if (arg == "--quiet" || arg == "-q") {
            options->quiet = true;
        } else if (!hasValue && (arg == "--root" || arg == "--language" || arg == "--audio" ||
                                 arg == "--route-status" || arg == "--bus" ||
                                 arg == "--result" || arg == "--library")) {
            return fail("%s needs a value", arg.c_str());
        } else if (arg == "--root") {
            options->root = value();
        } else if (arg == "--language") {
            const std::string text = value();
            if (!parseLanguage(text, &options->language))
                return fail("unknown language '%s'", text.c_str());
            options->languageSet = true;
        } else if (arg == "--audio") {
            const std::string text = value();
            if (!parseAudio(text, options))
                return fail("unknown audio sink '%s' (auto, alsa, null, capture:DIR)", text.c_str());
        } else if (arg == "--route-status") {
            unsigned long number = 0;
            const std::string text = value();
            if (!hostutil::parseNumber(text, &number)) return fail("bad route status '%s'", text.c_str());
            options->routeStatus = static_cast<DWORD>(number);
            options->routeStatusSet = true;
        } else if (arg == "--result") {
            unsigned long number = 0;
            const std::string text = value();
            if (!hostutil::parseNumber(text, &number)) return fail("bad result '%s'", text.c_str());
            options->result = static_cast<DWORD>(number);
        } else if (arg == "--bus") {
            options->bus = value();
        } else if (arg == "--library") {
            options->library = value();
        } else {
            return fail("unknown argument '%s'", arg.c_str());
        }
    }
    return true;
}
