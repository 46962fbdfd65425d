// The current language: the value the host program set, or the host's locale mapped to the
// unit's language identifiers. One table holds every locale the mapping knows.
#include <pthread.h>
#include <stdlib.h>

#include "platform/host.h"
#include "platform/locale.h"

namespace {

// Names are matched exactly, so a new row needs a lower-case language, "_" and an upper-case
// territory, the form languageFromLocale builds.
struct LocaleRow {
    const char* name;  // language_TERRITORY
    LANGID language;
};

// The languages the prompts exist in come first, then other common locales.
const LocaleRow kLocales[] = {
    {"zh_TW", 0x0404}, {"de_DE", 0x0407}, {"en_US", 0x0409}, {"es_ES", 0x040A}, {"fr_FR", 0x040C},
    {"it_IT", 0x0410}, {"nl_NL", 0x0413}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416}, {"ru_RU", 0x0419},
    {"sv_SE", 0x041D}, {"tr_TR", 0x041F}, {"zh_CN", 0x0804}, {"en_GB", 0x0809}, {"es_MX", 0x080A},
    {"pt_PT", 0x0816}, {"en_AU", 0x0C09}, {"fr_CA", 0x0C0C}, {"ar_SA", 0x0401}, {"bg_BG", 0x0402},
    {"ca_ES", 0x0403}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406}, {"el_GR", 0x0408}, {"fi_FI", 0x040B},
    {"he_IL", 0x040D}, {"hu_HU", 0x040E}, {"is_IS", 0x040F}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412},
    {"nb_NO", 0x0414}, {"no_NO", 0x0414}, {"ro_RO", 0x0418}, {"hr_HR", 0x041A}, {"sk_SK", 0x041B},
    {"th_TH", 0x041E}, {"id_ID", 0x0421}, {"uk_UA", 0x0422}, {"sl_SI", 0x0424}, {"et_EE", 0x0425},
    {"lv_LV", 0x0426}, {"lt_LT", 0x0427}, {"vi_VN", 0x042A}, {"hi_IN", 0x0439}, {"ms_MY", 0x043E},
    {"de_CH", 0x0807}, {"it_CH", 0x0810}, {"nl_BE", 0x0813}, {"nn_NO", 0x0814}, {"sr_RS", 0x081A},
    {"sv_FI", 0x081D}, {"zh_HK", 0x0C04}, {"de_AT", 0x0C07}, {"fr_BE", 0x080C}, {"fr_CH", 0x100C},
    {"zh_SG", 0x1004}, {"de_LU", 0x1007}, {"en_CA", 0x1009}, {"fr_LU", 0x140C}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"es_AR", 0x2C0A}, {"es_CO", 0x240A}, {"es_CL", 0x340A},
    {"es_US", 0x540A}, {"en_IN", 0x4009}, {"en_SG", 0x4809},
};

// A name without territory stands for the language's own country.
const LocaleRow kLanguages[] = {
    {"zh", 0x0804}, {"de", 0x0407}, {"en", 0x0409}, {"es", 0x040A}, {"fr", 0x040C}, {"it", 0x0410},
    {"nl", 0x0413}, {"pl", 0x0415}, {"pt", 0x0816}, {"ru", 0x0419}, {"sv", 0x041D}, {"tr", 0x041F},
    {"ar", 0x0401}, {"bg", 0x0402}, {"ca", 0x0403}, {"cs", 0x0405}, {"da", 0x0406}, {"el", 0x0408},
    {"fi", 0x040B}, {"he", 0x040D}, {"hu", 0x040E}, {"is", 0x040F}, {"ja", 0x0411}, {"ko", 0x0412},
    {"nb", 0x0414}, {"no", 0x0414}, {"nn", 0x0814}, {"ro", 0x0418}, {"hr", 0x041A}, {"sk", 0x041B},
    {"th", 0x041E}, {"id", 0x0421}, {"uk", 0x0422}, {"sl", 0x0424}, {"et", 0x0425}, {"lv", 0x0426},
    {"lt", 0x0427}, {"vi", 0x042A}, {"hi", 0x0439}, {"ms", 0x043E}, {"sr", 0x081A},
};

const LANGID kFallback = 0x0409;

// ASCII only, so unlike tolower and toupper the result does not depend on the process's C locale.
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool equal(const char* a, const char* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// Guards the flag and the value together, so that a reader never pairs one with an outdated other.
pthread_mutex_t g_languageLock = PTHREAD_MUTEX_INITIALIZER;
bool g_languageSet = false;
LCID g_language = 0;

// LC_ALL, then LC_MESSAGES, then LANG, as the C library chooses the language of messages: the
// first one set and not empty (its name in *variable), or null.
const char* hostLocaleName(const char** variable) {
    const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : kVariables) {
        const char* value = getenv(name);
        if (value != 0 && value[0] != 0) {
            if (variable) *variable = name;
            return value;
        }
    }
    return 0;
}

// The identifier of a locale name; false (and *found untouched) when the mapping has none.
bool lookUp(const char* localeName, LANGID* found) {
    if (localeName == 0) return false;
    // language[_TERRITORY][.codeset][@modifier]; "-" is taken for "_" too (en-US).
    char language[4] = {};
    char territory[4] = {};
    size_t i = 0;
    size_t n = 0;
    for (; localeName[i] != 0 && localeName[i] != '_' && localeName[i] != '-' &&
           localeName[i] != '.' && localeName[i] != '@';
         ++i) {
        if (n >= 3) return false;
        language[n++] = lower(localeName[i]);
    }
    if (n < 2) return false;  // C, POSIX, empty
    if (localeName[i] == '_' || localeName[i] == '-') {
        ++i;
        n = 0;
        for (; localeName[i] != 0 && localeName[i] != '.' && localeName[i] != '@'; ++i) {
            if (n >= 3) return false;
            territory[n++] = upper(localeName[i]);
        }
    }
    if (territory[0] != 0) {
        char full[8];
        size_t k = 0;
        for (const char* c = language; *c != 0; ++c) full[k++] = *c;
        full[k++] = '_';
        for (const char* c = territory; *c != 0; ++c) full[k++] = *c;
        full[k] = 0;
        for (const LocaleRow& row : kLocales)
            if (equal(row.name, full)) {
                *found = row.language;
                return true;
            }
    }
    // A known language in a territory of its own: its own country's identifier.
    for (const LocaleRow& row : kLanguages)
        if (equal(row.name, language)) {
            *found = row.language;
            return true;
        }
    return false;
}

}  // namespace

namespace platform {

LANGID languageFromLocale(const char* localeName) {
    LANGID language = kFallback;
    lookUp(localeName, &language);
    return language;
}

bool localeKnown(const char* localeName) {
    LANGID language = kFallback;
    return lookUp(localeName, &language);
}

// The value is stored as given, without a check against the tables; the separate flag lets even 0
// count as a set language.
void setLanguage(LCID lcid) {
    pthread_mutex_lock(&g_languageLock);
    g_languageSet = true;
    g_language = lcid;
    pthread_mutex_unlock(&g_languageLock);
}

// The old value stays in g_language but has no effect while the flag is false.
void useHostLanguage() {
    pthread_mutex_lock(&g_languageLock);
    g_languageSet = false;
    pthread_mutex_unlock(&g_languageLock);
}

HostLocale hostLocale() {
    const char* variable = 0;
    const char* value = hostLocaleName(&variable);
    return value ? HostLocale{variable, value} : HostLocale();
}

}  // namespace platform

LCID GetUserDefaultLCID() {
    pthread_mutex_lock(&g_languageLock);
    const bool set = g_languageSet;
    const LCID language = g_language;
    pthread_mutex_unlock(&g_languageLock);
    return set ? language : static_cast<LCID>(platform::languageFromLocale(hostLocaleName(0)));
}

// The low 16 bits of an LCID are its language identifier; the sort order above them is dropped, so
// 0x00010407 gives 0x0407.
LANGID GetUserDefaultUILanguage() { return static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFFu); }
