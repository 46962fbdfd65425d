// Which host locale the language comes from, and whether the mapping knows it or falls back:
// what a host program needs to say that the language is the fallback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/host.h"

namespace {

// Only the language has to be in the mapping: es_PE counts as known through es. Case and codeset
// do not matter, so EN_gb and de_DE.UTF-8 pass, while C and POSIX name no language and stay
// unknown.
TEST(HostLocaleTest, KnownLocalesAreTheOnesTheMappingHasARowFor) {
    const struct {
        const char* name;
        bool known;
    } cases[] = {
        {"de_DE.UTF-8", true},
        {"en", true},
        {"es_PE", true},
        {"EN_gb", true},
        {"tlh_XX.UTF-8", false},
        {"C", false},
        {"POSIX", false},
        {"C.UTF-8", false},
        {"", false},
        {"xx_YY", false},
        {"klingon", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::localeKnown(c.name), c.known);
    }
    EXPECT_FALSE(platform::localeKnown(nullptr));
}

TEST(HostLocaleTest, TheFirstOfLcAllLcMessagesAndLangThatIsSetGivesIt) {
    const char* const names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool had[3] = {};
    // The environment belongs to the whole process, so all three variables are cleared before the
    // first query. The had flags tell an unset variable from one set to empty, since saved holds
    // an empty string for both.
    for (int i = 0; i < 3; ++i) {
        const char* value = getenv(names[i]);
        had[i] = value != nullptr;
        saved[i] = value ? value : "";
        unsetenv(names[i]);
    }
    platform::HostLocale none = platform::hostLocale();
    EXPECT_EQ(none.variable, "");
    EXPECT_EQ(none.name, "");
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_MESSAGES", "", 1);  // empty counts as unset
    EXPECT_EQ(platform::hostLocale().variable, "LANG");
    EXPECT_EQ(platform::hostLocale().name, "fr_FR.UTF-8");
    // LC_ALL wins over the LANG still set, and its name comes back as written although the mapping
    // does not know it.
    setenv("LC_ALL", "tlh_XX.UTF-8", 1);
    EXPECT_EQ(platform::hostLocale().variable, "LC_ALL");
    EXPECT_EQ(platform::hostLocale().name, "tlh_XX.UTF-8");
    // The checks above are all EXPECT, so a failed one still reaches this restore.
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

}  // namespace
