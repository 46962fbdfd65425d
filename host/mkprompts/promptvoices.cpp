// The sentences and espeak-ng voices of the prompt set. espeak-ng has no Australian English
// or Canadian French voice; those prompts use the British and the French voice.
#include "promptvoices.h"

#include <string.h>

#include "tovrel/promptlanguages.h"

namespace mkprompts {

namespace {

// Rows are looked up by code, so their order is free. A code of the language table that has no row
// here gets no voice, and its prompts become tones. The two Chinese codes share one voice and
// differ in the script of their sentences.
const PromptVoice kVoices[] = {
    {"ENU", "en-us", "The software update has been installed.", "Your system is ready to use."},
    {"ENG", "en-gb", "The software update has been installed.", "Your system is ready to use."},
    {"ENA", "en-gb", "The software update has been installed.", "Your system is ready to use."},
    {"FRC", "fr-fr", "La mise à jour du logiciel a été installée.", "Votre système est prêt."},
    {"FRF", "fr-fr", "La mise à jour du logiciel a été installée.", "Votre système est prêt."},
    {"SPM", "es-419", "La actualización del software se ha instalado.", "Su sistema está listo."},
    {"SPE", "es", "La actualización del software se ha instalado.", "Su sistema está listo."},
    {"PTB", "pt-br", "A atualização do software foi instalada.", "Seu sistema está pronto."},
    {"PTP", "pt", "A atualização do software foi instalada.", "O seu sistema está pronto."},
    {"ITI", "it", "L'aggiornamento del software è stato installato.", "Il sistema è pronto."},
    {"GED", "de", "Das Software-Update wurde installiert.", "Ihr System ist bereit."},
    {"DUN", "nl", "De software-update is geïnstalleerd.", "Uw systeem is klaar voor gebruik."},
    {"MNC", "cmn", "软件更新已安装。", "系统已准备就绪。"},
    {"MNT", "cmn", "軟體更新已安裝。", "系統已準備就緒。"},
    {"RUR", "ru", "Обновление программного обеспечения установлено.", "Система готова к работе."},
    {"TRT", "tr", "Yazılım güncellemesi yüklendi.", "Sisteminiz kullanıma hazır."},
};

// The language table applies this to each of its entries. The # makes a string literal of the
// code, so ENU becomes "ENU", and the trailing comma separates the array elements; the identifier
// is dropped.
#define MKPROMPTS_CODE_OF(identifier, code) #code,
const char* const kTableCodes[] = {TOVREL_PROMPT_LANGUAGES(MKPROMPTS_CODE_OF)};

}  // namespace

std::vector<std::string> promptCodes() {
    std::vector<std::string> codes;
    for (const char* code : kTableCodes) {
        bool seen = false;
        // A code that the table repeats is taken at its first place only: ENU, ENG, ENU gives ENU,
        // ENG. Otherwise the same file name would be handled and counted twice.
        for (const std::string& known : codes) seen = seen || known == code;
        if (!seen) codes.push_back(code);
    }
    return codes;
}

const PromptVoice* promptVoiceOf(const std::string& code) {
    for (const PromptVoice& voice : kVoices) {
        // The characters are compared, case included. The returned pointer leads into the static
        // table, so callers neither free it nor need to copy the row.
        if (code == voice.code) return &voice;
    }
    return nullptr;
}

}  // namespace mkprompts
