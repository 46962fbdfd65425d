// A program of someone else's that uses the framework without starting its runtime: the first
// call says once which call is missing, then the calls report as they always do.
#include "core/string/cstringex.h"
#include "core/util/log.h"

int main() {
    core::CStringW text;
    text.format(CORE_WTEXT("%s"), CORE_WTEXT("no runtime"));
    core::CStringW more(CORE_WTEXT("still none"));
    return text.isEmpty() && more.isEmpty() ? 0 : 1;
}
