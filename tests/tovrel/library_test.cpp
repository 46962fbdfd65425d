// The built libtovrel.so as the installer sees it: exactly the four setup functions in its
// dynamic symbol table, and the entry routine run by the loader at load and unload.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string.h>

#include <set>
#include <string>

#include "platform/host.h"
#include "platform/setup.h"
#include "platform/testhooks.h"
#include "support/debugcapture.h"
#include "support/wavtestfile.h"
#include "support/wtext.h"

namespace {

using testsupport::W;
using testsupport::WText;

struct DynamicSymbol {
    std::string name;
    unsigned type;
};

// The defined global and weak symbols of the dynamic symbol table of an ELF file of this
// program's own class (64-bit on x86-64, 32-bit on the unit's ARM); st_info packs binding
// and type alike in both classes.
bool definedDynamicSymbols(const std::string& path, std::vector<DynamicSymbol>* symbols) {
    // An unreadable file comes back as no bytes and fails the size test below.
    const wavtest::Bytes file = wavtest::readFile(path);
    if (file.size() < sizeof(ElfW(Ehdr))) return false;
    ElfW(Ehdr) header;
    // Headers and symbols are copied out and not read in place, as a byte buffer promises no
    // alignment for them.
    memcpy(&header, file.data(), sizeof header);
    // The ElfW structures have the layout of this program's own class only, so a file of the other
    // class is refused before its fields are used.
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
        return false;
    // Copies section header number index into out. It is false for an index past the table or a
    // header that would reach beyond the file, and both are tested before any byte is read.
    auto section = [&](size_t index, ElfW(Shdr) * out) {
        const uint64_t offset = header.e_shoff + uint64_t(index) * header.e_shentsize;
        if (index >= header.e_shnum || offset + sizeof *out > file.size()) return false;
        memcpy(out, file.data() + offset, sizeof *out);
        return true;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        ElfW(Shdr) dynsym;
        ElfW(Shdr) strtab;
        if (!section(i, &dynsym)) return false;
        if (dynsym.sh_type != SHT_DYNSYM) continue;
        // For a symbol table sh_link is the index of the string table that holds its names.
        if (!section(dynsym.sh_link, &strtab)) return false;
        if (dynsym.sh_offset + dynsym.sh_size > file.size() ||
            strtab.sh_offset + strtab.sh_size > file.size())
            return false;
        // Starts at the second entry, because entry 0 of an ELF symbol table is reserved and
        // empty. With 24-byte symbols a table of 120 bytes is read at 24, 48, 72 and 96, which
        // makes four symbols.
        for (uint64_t at = sizeof(ElfW(Sym)); at + sizeof(ElfW(Sym)) <= dynsym.sh_size;
             at += sizeof(ElfW(Sym))) {
            ElfW(Sym) symbol;
            memcpy(&symbol, file.data() + dynsym.sh_offset + at, sizeof symbol);
            // The binding is the high four bits of st_info and the type the low four: 0x12 is
            // binding 1 (global) and type 2 (function).
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are what the library imports from others, so only its own exports
            // remain.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            if (symbol.st_name >= strtab.sh_size) return false;
            const char* name =
                reinterpret_cast<const char*>(file.data() + strtab.sh_offset + symbol.st_name);
            // The length is bounded by the rest of the string table, so a name without its
            // terminating zero cannot lead past the table.
            symbols->push_back(
                {std::string(name, strnlen(name, size_t(strtab.sh_size - symbol.st_name))),
                 unsigned(ELF64_ST_TYPE(symbol.st_info))});
        }
        return true;
    }
    // A file without a dynamic symbol table is a failure, distinct from a table that exports
    // nothing.
    return false;
}

TEST(TovrelLibrary, ExportsExactlyTheFourSetupFunctions) {
    std::vector<DynamicSymbol> symbols;
    ASSERT_TRUE(definedDynamicSymbols(TOVREL_LIBRARY_FILE, &symbols));
    std::set<std::string> names;
    for (const DynamicSymbol& symbol : symbols) {
        names.insert(symbol.name);
        EXPECT_EQ(symbol.type, unsigned(STT_FUNC)) << symbol.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"Install_Exit", "Install_Init", "Uninstall_Exit",
                                            "Uninstall_Init"}));
    // The set folds equal names into one, so the count also catches a name that is listed twice.
    EXPECT_EQ(symbols.size(), 4u);
}

// The capture and the cleared record must come before dlopen, since the entry routine runs inside
// that call. The texts are then compared after the load and again after the unload.
TEST(TovrelLibrary, LoaderRunsTheEntryRoutineAtLoadAndUnload) {
    testsupport::DebugCapture capture;
    platform::resetThreadLibraryCallsRecord();

    // RTLD_NOW binds every function at once, so an unresolved one fails here and not at its first
    // call.
    void* library = dlopen(TOVREL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(capture.texts(platform::DebugChannel::DebugOutput),
              std::vector<WText>{W(u"TovrelCab:: DllMain DLL_PROCESS_ATTACH...\r\n")});
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 1);
    EXPECT_NE(platform::lastThreadLibraryCallsModule(), nullptr);

    // The exports answer by name with the installer's signatures; nothing else is found.
    const auto installInit = reinterpret_cast<pfnINSTALL_INIT>(dlsym(library, "Install_Init"));
    const auto uninstallInit =
        reinterpret_cast<pfnUNINSTALL_INIT>(dlsym(library, "Uninstall_Init"));
    const auto uninstallExit =
        reinterpret_cast<pfnUNINSTALL_EXIT>(dlsym(library, "Uninstall_Exit"));
    ASSERT_NE(installInit, nullptr);
    ASSERT_NE(uninstallInit, nullptr);
    ASSERT_NE(uninstallExit, nullptr);
    EXPECT_NE(dlsym(library, "Install_Exit"), nullptr);
    EXPECT_EQ(installInit(nullptr, TRUE, FALSE, W(u"\\Program Files").c_str()),
              codeINSTALL_INIT_CONTINUE);
    EXPECT_EQ(uninstallInit(nullptr, nullptr), codeUNINSTALL_INIT_CONTINUE);
    EXPECT_EQ(uninstallExit(nullptr), codeUNINSTALL_EXIT_DONE);
    EXPECT_EQ(dlsym(library, "DllMain"), nullptr);
    // The C++ linkage name of DllMain(void*, unsigned int, void*): an entry routine exported
    // without C linkage would not be found under its plain name above.
    EXPECT_EQ(dlsym(library, "_Z7DllMainPvjS_"), nullptr);

    // Drops the texts of the load and of the calls above, so that the comparison after dlclose
    // sees the unload alone.
    capture.clear();
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(capture.texts(platform::DebugChannel::DebugOutput),
              std::vector<WText>{W(u"TovrelCab:: DllMain DLL_PROCESS_DETACH...\r\n")});
    // Still 1 after the unload: the detach has not added a second call to the record.
    EXPECT_EQ(platform::threadLibraryCallsDisabled(), 1);
}

}  // namespace
