// The languages of the recorded prompts: each Windows language identifier the unit may use and
// the three-letter code of the prompt set recorded for it. The one list behind the prompt paths
// of the setup library and the prompt-set command; a row added here reaches both.
//
// ROW(identifier, code). Polish and Swedish have no recordings of their own and use the English
// (United Kingdom) set, which is also what every language not listed gets.
#pragma once

#define TOVREL_PROMPT_LANGUAGES(ROW)                         \
    ROW(0x0404, MNT) /* Chinese (Taiwan) */                  \
    ROW(0x0407, GED) /* German (Germany) */                  \
    ROW(0x0409, ENU) /* English (United States) */           \
    ROW(0x040A, SPE) /* Spanish (Spain, traditional sort) */ \
    ROW(0x040C, FRF) /* French (France) */                   \
    ROW(0x0410, ITI) /* Italian (Italy) */                   \
    ROW(0x0413, DUN) /* Dutch (Netherlands) */               \
    ROW(0x0415, ENG) /* Polish */                            \
    ROW(0x0416, PTB) /* Portuguese (Brazil) */               \
    ROW(0x0419, RUR) /* Russian */                           \
    ROW(0x041D, ENG) /* Swedish */                           \
    ROW(0x041F, TRT) /* Turkish */                           \
    ROW(0x0804, MNC) /* Chinese (PRC) */                     \
    ROW(0x0809, ENG) /* English (United Kingdom) */          \
    ROW(0x080A, SPM) /* Spanish (Mexico) */                  \
    ROW(0x0816, PTP) /* Portuguese (Portugal) */             \
    ROW(0x0C09, ENA) /* English (Australia) */               \
    ROW(0x0C0C, FRC) /* French (Canada) */

// The code every language without a row of its own is served in.
#define TOVREL_PROMPT_FALLBACK_CODE ENG

// The two prompts the post-update notification plays, in playing order.
#define TOVREL_PROMPT_INSTALLED 99054u
#define TOVREL_PROMPT_SECOND 99052u
