// The prompt path in the unit's language, the wave route and the playback of one prompt file.
// The notification sequence that uses them is in notifyuser.cpp.
#include "tovrel/tovrelhelper.h"

#include <stddef.h>

#include "core/util/coreassert.h"
#include "core/util/log.h"
#include "core/util/wideliteral.h"
#include "platform/audio.h"
#include "platform/locale.h"
#include "platform/module.h"
#include "platform/text.h"
#include "tovrel/promptlanguages.h"

namespace TovrelHelper {

namespace {

struct SPromptLanguage {
    LANGID wLanguage;
    const WCHAR* pszTemplate;  // the complete format of the path, code included
};

#define TOVREL_PROMPT_TEMPLATE_OF(code) CORE_WTEXT("\\UserData\\Tovrel\\" #code "_%u.wav")
#define TOVREL_PROMPT_TEMPLATE(code) TOVREL_PROMPT_TEMPLATE_OF(code)
#define TOVREL_PROMPT_LANGUAGE_ROW(identifier, code) {identifier, TOVREL_PROMPT_TEMPLATE(code)},

// The path template of a language, null for a language without prompts of its own.
const WCHAR* promptTemplateOf(LANGID wLanguage) {
    static const SPromptLanguage s_languages[] = {
        TOVREL_PROMPT_LANGUAGES(TOVREL_PROMPT_LANGUAGE_ROW)};
    for (size_t i = 0; i < sizeof s_languages / sizeof s_languages[0]; ++i) {
        if (s_languages[i].wLanguage == wLanguage) return s_languages[i].pszTemplate;
    }
    return 0;
}

// The route service's identifier and its two route records.
const GUID kWaveRouteService = {
    0xB8ED20D3, 0x954F, 0x48D8, {0x8A, 0x71, 0xD1, 0x36, 0xAE, 0xB0, 0x8D, 0xB4}};

struct SWaveRoute {
    DWORD dwSource;
    DWORD dwParameter2;
    DWORD dwSink;
    DWORD dwParameter4;
    DWORD dwParameter5;
};
static_assert(sizeof(SWaveRoute) == 20, "the route service takes a 20-byte record");

const DWORD kRouteOperationReset = 1;
const DWORD kRouteOperationConnect = 0;
const DWORD kRouteStatusConnected = 13;  // the service's "already connected"
const DWORD kSpeakerSink = 0x8003;

}  // namespace

bool getLocalizedPromptFileName(WCHAR* pszFileName, unsigned int promptId) {
    CORE_FUNCTION_NAME("TovrelHelper::getLocalizedPromptFileName");
    core::log::logger& log = core::log::defaultLogger();
    CORE_LOG_TRACE(log, CORE_WTEXT("TovrelHelper:: getLocalizedPromptFileName: entering..."));

    // Only the language identifier counts; the upper bits of the locale hold the sort order.
    const LANGID wLanguage = static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF);
    const WCHAR* pszTemplate = promptTemplateOf(wLanguage);
    if (!pszTemplate) {
        CORE_LOG_ERROR(log,
                       CORE_WTEXT("TovrelHelper:: getLocalizedTtsPromptText: localized TTS prompt "
                                  "does not exists! Current Language=[0x%x]"),
                       static_cast<unsigned int>(wLanguage));
        pszTemplate = TOVREL_PROMPT_TEMPLATE(TOVREL_PROMPT_FALLBACK_CODE);
    }

    // A null buffer would be written through; the caller gets no path instead.
    CORE_ASSERT(pszFileName != 0);
    const bool bBuilt = pszFileName != 0;
    if (bBuilt) _snwprintf(pszFileName, MAX_PATH, pszTemplate, promptId);

    CORE_LOG_TRACE(log, CORE_WTEXT("TovrelHelper:: getLocalizedPromptFileName: leaving..."));
    return bBuilt;
}

bool connectWaveRoute() {
    core::log::logger& log = core::log::defaultLogger();
    const SWaveRoute reset = {0xFFFFFFFFu, 0xFFFFFFFFu, kSpeakerSink, 1, 0};
    const SWaveRoute connect = {0, 1, kSpeakerSink, 1, 0};

    // The reset's status is only logged: the connect call decides.
    const DWORD res1 =
        ConfigureWaveRoute(0, &kWaveRouteService, kRouteOperationReset, 0, 0, &reset, sizeof reset);
    CORE_LOG_INFO(log, CORE_WTEXT("TovrelHelper:: connectWaveRoute() res1 = 0x%08x"), res1);

    const DWORD res2 = ConfigureWaveRoute(0, &kWaveRouteService, kRouteOperationConnect, 0, 0,
                                          &connect, sizeof connect);
    CORE_LOG_INFO(log, CORE_WTEXT("TovrelHelper:: connectWaveRoute() res2 = 0x%08x"), res2);

    if (res2 == 0 || res2 == kRouteStatusConnected) return true;

    CORE_LOG_INFO(log,
                  CORE_WTEXT("TovrelHelper:: connectWaveRoute() - ConfigureWaveRoute Failed to "
                             "connect sink 0x%0x to source 0x%0x with error %d"),
                  connect.dwSink, connect.dwSource, res2);
    return false;
}

void playWavFile(const WCHAR* pszFileName) {
    core::log::logger& log = core::log::defaultLogger();
    CORE_LOG_TRACE(log,
                   CORE_WTEXT("TovrelHelper:: playWavFile: entering - BEGIN playing file: %s!"),
                   pszFileName);

    if (!connectWaveRoute()) {
        CORE_LOG_ERROR(log,
                       CORE_WTEXT("TovrelHelper:: playWavFile: connecting to wave route failed!"));
    } else {
        // A null name would ask the platform to stop all sound, which it reports as success;
        // there is no file to play, so that is a failed playback.
        const BOOL bPlayed = pszFileName ? sndPlaySoundW(pszFileName, SND_FILENAME) : FALSE;
        if (!bPlayed) {
            CORE_LOG_ERROR(log, CORE_WTEXT("TovrelHelper:: playWavFile: sndPlaySound failed!"));
        } else {
            CORE_LOG_INFO(log, CORE_WTEXT("TovrelHelper:: playWavFile: playing wave file requested "
                                          "successfully!"));
        }
    }

    CORE_LOG_TRACE(log, CORE_WTEXT("TovrelHelper:: playWavFile: leaving...!"));
}

}  // namespace TovrelHelper
