// The unit's file system under a host directory: unit paths such as
// \UserData\Tovrel\ENU_99054.wav map to <root>/UserData/Tovrel/ENU_99054.wav. Anything that
// could name a place outside the root, or that the unit itself would read as a device, is
// refused: "..", drive letters and streams, device and UNC prefixes, reserved device names,
// characters the unit forbids in names, and symbolic links that lead out of the root.
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/host.h"
#include "utf.h"

namespace {

pthread_mutex_t g_rootLock = PTHREAD_MUTEX_INITIALIZER;
std::string* g_root = 0;  // made on first use, so that no static constructor order matters

class RootLock {
public:
    RootLock() { pthread_mutex_lock(&g_rootLock); }
    ~RootLock() { pthread_mutex_unlock(&g_rootLock); }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;
};

bool isSeparator(WCHAR ch) { return ch == '\\' || ch == '/'; }

WCHAR upper(WCHAR ch) { return ch >= 'a' && ch <= 'z' ? static_cast<WCHAR>(ch - 'a' + 'A') : ch; }

bool sameName(const WCHAR* text, size_t length, const char* name) {
    for (size_t i = 0; i < length; ++i)
        if (name[i] == 0 || upper(text[i]) != static_cast<WCHAR>(name[i])) return false;
    return name[length] == 0;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on the unit, with any extension.
bool isDeviceName(const WCHAR* component, size_t length) {
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kDevices)
        if (sameName(component, base, device)) return true;
    if (base == 4 && component[3] >= '1' && component[3] <= '9' &&
        (sameName(component, 3, "COM") || sameName(component, 3, "LPT")))
        return true;
    return false;
}

bool isForbiddenCharacter(WCHAR ch) {
    return ch < 0x20 || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' ||
           ch == '>' || ch == '|';
}

// One component between separators; "." has already been skipped.
bool acceptableComponent(const WCHAR* component, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (isForbiddenCharacter(component[i])) return false;
    // "..", "..." and names ending in a dot or blank: the unit trims those, so they would name
    // something other than what they spell.
    const WCHAR last = component[length - 1];
    if (last == '.' || last == ' ') return false;
    return !isDeviceName(component, length);
}

bool appendUtf8(std::string* out, const WCHAR* component, size_t length) {
    size_t index = 0;
    while (index < length) {
        bool lone = false;
        const unsigned cp = platform::detail::nextCodePoint(component, length, &index, &lone);
        if (lone) return false;  // no host name stands for it
        char bytes[4];
        out->append(bytes, platform::detail::encodeUtf8(cp, bytes));
    }
    return true;
}

bool within(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Every prefix of the host path that exists must resolve inside the resolved root; a dangling
// symbolic link is refused too, since creating a file through it would land outside.
bool staysInsideRoot(const std::string& root, const std::string& hostPath) {
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) == 0) return true;  // no root on disk: nothing to escape
    const std::string realRoot = resolved;
    size_t position = root.size();
    while (position < hostPath.size()) {
        size_t next = hostPath.find('/', position + 1);
        if (next == std::string::npos) next = hostPath.size();
        const std::string prefix = hostPath.substr(0, next);
        struct stat info;
        if (lstat(prefix.c_str(), &info) != 0) return true;  // the rest does not exist yet
        if (S_ISLNK(info.st_mode)) {
            if (realpath(prefix.c_str(), resolved) == 0) return false;
            if (!within(resolved, realRoot)) return false;
        }
        position = next;
    }
    return true;
}

}  // namespace

namespace platform {

void setRoot(const std::string& hostDirectory) {
    std::string cleaned = hostDirectory;
    while (cleaned.size() > 1 && cleaned[cleaned.size() - 1] == '/')
        cleaned.erase(cleaned.size() - 1);
    RootLock lock;
    if (g_root == 0) g_root = new std::string;
    *g_root = cleaned;
}

std::string root() {
    RootLock lock;
    return g_root != 0 ? *g_root : std::string();
}

bool mapPath(const WCHAR* unitPath, std::string* hostPath, int length) {
    if (unitPath == 0 || length < -1) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string base = root();
    if (base.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    size_t size;
    if (length == -1) {
        size = detail::wideLength(unitPath);
    } else {
        size = static_cast<size_t>(length);
        for (size_t i = 0; i < size; ++i) {
            if (unitPath[i] == 0) {
                SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        }
    }
    // Two leading separators open a UNC or device path (\\server\share, \\?\, \\.\).
    if (size >= 2 && isSeparator(unitPath[0]) && isSeparator(unitPath[1])) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string result = base == "/" ? std::string() : base;
    size_t i = 0;
    while (i < size) {
        while (i < size && isSeparator(unitPath[i])) ++i;
        const size_t start = i;
        while (i < size && !isSeparator(unitPath[i])) ++i;
        const size_t componentLength = i - start;
        if (componentLength == 0) continue;
        const WCHAR* component = unitPath + start;
        if (componentLength == 1 && component[0] == '.') continue;
        if (!acceptableComponent(component, componentLength)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        result += '/';
        if (!appendUtf8(&result, component, componentLength)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    if (result.empty()) result = "/";
    if (!staysInsideRoot(base, result)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (hostPath != 0) *hostPath = result;
    return true;
}

}  // namespace platform
