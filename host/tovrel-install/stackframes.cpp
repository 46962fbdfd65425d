// The frames of a call-stack dump resolved (see stackframes.h): dladdr finds the object and its
// load address, a dynamic symbol that covers the address names the function, and otherwise the
// object file's own symbol table (.symtab, where the build kept it) does.
#include "stackframes.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>

namespace {

struct Symbol {
    uint64_t start;  // as the file gives it (relative to the load address for a shared object)
    uint64_t size;
    std::string name;
};

// A read-only mapping of a whole file, unmapped as it goes.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat state;
        if (fstat(fd, &state) == 0 && S_ISREG(state.st_mode) && state.st_size > 0) {
            void* data =
                mmap(nullptr, static_cast<size_t>(state.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = static_cast<const unsigned char*>(data);
                m_size = static_cast<size_t>(state.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (m_data) munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }
    // Whether [offset, offset + length) lies within the file.
    bool holds(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// The functions of an ELF file's .symtab, sorted by start; none when the file has no such table
// (a stripped build) or is no ELF file of this machine's class.
std::vector<Symbol> fileFunctions(const std::string& path) {
    std::vector<Symbol> symbols;
    const MappedFile file(path);
    if (!file.data() || !file.holds(0, sizeof(ElfW(Ehdr)))) return symbols;
    ElfW(Ehdr) header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_shentsize != sizeof(ElfW(Shdr)) ||
        !file.holds(header.e_shoff, uint64_t(header.e_shnum) * sizeof(ElfW(Shdr))))
        return symbols;
    const auto section = [&](size_t index) {
        ElfW(Shdr) s;
        std::memcpy(&s, file.data() + header.e_shoff + index * sizeof s, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) table = section(i);
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum ||
            table.sh_entsize != sizeof(ElfW(Sym)) || !file.holds(table.sh_offset, table.sh_size))
            continue;
        const ElfW(Shdr) strings = section(table.sh_link);
        if (!file.holds(strings.sh_offset, strings.sh_size)) continue;
        const char* names = reinterpret_cast<const char*>(file.data() + strings.sh_offset);
        for (uint64_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size; at += sizeof(ElfW(Sym))) {
            ElfW(Sym) symbol;
            std::memcpy(&symbol, file.data() + table.sh_offset + at, sizeof symbol);
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_size == 0 ||
                symbol.st_name >= strings.sh_size)
                continue;
            const char* name = names + symbol.st_name;
            const size_t length = strnlen(name, strings.sh_size - symbol.st_name);
            symbols.push_back({symbol.st_value, symbol.st_size, std::string(name, length)});
        }
    }
    std::sort(symbols.begin(), symbols.end(),
              [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
    return symbols;
}

// Each file's functions, read once.
std::mutex g_filesMutex;
std::map<std::string, std::vector<Symbol>> g_files;

const Symbol* fileFunctionAt(const std::string& path, uint64_t offset) {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    auto found = g_files.find(path);
    if (found == g_files.end()) found = g_files.emplace(path, fileFunctions(path)).first;
    const std::vector<Symbol>& symbols = found->second;
    auto after = std::upper_bound(symbols.begin(), symbols.end(), offset,
                                  [](uint64_t value, const Symbol& s) { return value < s.start; });
    while (after != symbols.begin()) {
        --after;
        if (offset - after->start < after->size) return &*after;
        if (offset - after->start >= (uint64_t(1) << 32)) break;  // nothing that long covers it
    }
    return nullptr;
}

std::string demangled(const std::string& name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !readable) return name;
    const std::string text = readable;
    std::free(readable);
    return text;
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The installer's own file: dladdr names the main program by the path it was started with.
std::string programPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<size_t>(length));
}

bool isMainProgram(const void* base) {
    Dl_info own;
    return dladdr(reinterpret_cast<void*>(&programPath), &own) != 0 && own.dli_fbase == base;
}

}  // namespace

std::string describeReturnAddress(uintptr_t address) {
    const uintptr_t inCall = address - 1;
    Dl_info info;
    void* entry = nullptr;  // the dynamic symbol's ElfW(Sym)
    if (address == 0 ||
        dladdr1(reinterpret_cast<void*>(inCall), &info, &entry, RTLD_DL_SYMENT) == 0 ||
        !info.dli_fbase) {
        char text[48];
        std::snprintf(text, sizeof text, "0x%016llX in no loaded object",
                      static_cast<unsigned long long>(address));
        return text;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::string path = info.dli_fname ? info.dli_fname : "";
    if (isMainProgram(info.dli_fbase) || path.empty()) path = programPath();
    // A shared object (and a position-independent program) gives its symbols relative to where
    // it is loaded; a program linked at fixed addresses gives them as they are.
    const ElfW(Ehdr)* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    const bool relative = header->e_type == ET_DYN;
    const uint64_t offset = relative ? address - base : address;
    std::string text = path + "+" + hex(address - base);

    const ElfW(Sym)* symbol = static_cast<const ElfW(Sym)*>(entry);
    std::string function;
    uint64_t into = 0;
    if (info.dli_sname && info.dli_saddr && symbol && symbol->st_size != 0 &&
        inCall - reinterpret_cast<uintptr_t>(info.dli_saddr) < symbol->st_size) {
        function = info.dli_sname;
        into = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    } else if (const Symbol* own = fileFunctionAt(path, offset - 1)) {
        function = own->name;
        into = offset - own->start;
    }
    if (!function.empty()) text += " (" + demangled(function) + "+" + hex(into) + ")";
    return text;
}

bool StackFrames::take(const std::string& line) {
    // "*** 01: CE KERNEL   0x00007FA7522C03E4 ----------", "*** 02: XIP DLL     0x... -------",
    // "*** 03: APPLICATION 0x... 0x...", each maybe ending in "\r".
    static const std::regex frame(
        R"(^\*\*\* ([0-9]+): (CE KERNEL|XIP DLL|APPLICATION) +0x([0-9A-Fa-f]+) .*$)");
    std::smatch match;
    if (!std::regex_match(line, match, frame)) return false;
    const uintptr_t address =
        static_cast<uintptr_t>(std::strtoull(match[3].str().c_str(), nullptr, 16));
    m_resolved.push_back("frame " + match[1].str() + ": " + describeReturnAddress(address));
    return true;
}

std::vector<std::string> StackFrames::drain() {
    std::vector<std::string> resolved;
    resolved.swap(m_resolved);
    return resolved;
}
