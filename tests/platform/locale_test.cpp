// The current language: the set value, or the host's locale mapped to the unit's identifiers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/host.h"
#include "platform/locale.h"

namespace {

TEST(LocaleTest, EveryPromptLanguageAndOthersMapFromTheirLocale) {
    struct Row {
        const char* locale;
        LANGID language;
    };
    const Row rows[] = {
        // Every language the prompts exist in.
        {"zh_TW", 0x0404},
        {"de_DE", 0x0407},
        {"en_US", 0x0409},
        {"es_ES", 0x040A},
        {"fr_FR", 0x040C},
        {"it_IT", 0x0410},
        {"nl_NL", 0x0413},
        {"pl_PL", 0x0415},
        {"pt_BR", 0x0416},
        {"ru_RU", 0x0419},
        {"sv_SE", 0x041D},
        {"tr_TR", 0x041F},
        {"zh_CN", 0x0804},
        {"en_GB", 0x0809},
        {"es_MX", 0x080A},
        {"pt_PT", 0x0816},
        {"en_AU", 0x0C09},
        {"fr_CA", 0x0C0C},
        // Others the unit has no prompts for.
        {"ja_JP", 0x0411},
        {"ko_KR", 0x0412},
        {"da_DK", 0x0406},
        {"de_AT", 0x0C07},
        // Codeset and modifier are ignored; case and a dash are forgiven.
        {"de_DE.UTF-8@euro", 0x0407},
        {"fr_CA.ISO-8859-1", 0x0C0C},
        {"EN_gb", 0x0809},
        {"en-AU", 0x0C09},
        {"sv_SE@euro", 0x041D},
        // A language alone, or in a territory the table lacks: the language's own country.
        {"de", 0x0407},
        {"pt", 0x0816},
        {"zh", 0x0804},
        {"en", 0x0409},
        {"de_BE.UTF-8", 0x0407},
        {"es_PE", 0x040A},
        {"ja.UTF-8", 0x0411},
        // Nothing known: US English.
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"xx_YY", 0x0409},
        {"klingon", 0x0409},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(platform::languageFromLocale(row.locale), row.language);
    }
    EXPECT_EQ(platform::languageFromLocale(nullptr), 0x0409);
}

// Saves and restores the locale variables around a case.
class HostLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* value = getenv(kNames[i]);
            saved[i] = value ? value : "";
            had[i] = value != nullptr;
            unsetenv(kNames[i]);
        }
        platform::useHostLanguage();
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (had[i])
                setenv(kNames[i], saved[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        platform::useHostLanguage();
    }
    const char* const kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3] = {};
};

TEST_F(HostLanguageTest, ReadsLcAllThenLcMessagesThenLangAnewAtEachCall) {
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x040C);
    setenv("LC_MESSAGES", "it_IT", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0410);
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0419u);
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_EQ(GetUserDefaultLCID(), 0x0410u);
}

TEST_F(HostLanguageTest, SetLanguageWinsAndKeepsAllBits) {
    setenv("LANG", "de_DE.UTF-8", 1);
    platform::setLanguage(0x00020409);
    EXPECT_EQ(GetUserDefaultLCID(), 0x00020409u);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
    platform::useHostLanguage();
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
}

}  // namespace
