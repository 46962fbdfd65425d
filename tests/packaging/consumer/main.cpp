// A program of someone else's on the framework: formats a text, logs it as an error record (on
// by default; the debugger output goes to standard error) and prints it as UTF-8.
#include <stdio.h>

#include "core/runtime/crt.h"
#include "core/string/cstringex.h"
#include "core/util/log.h"

int main() {
    core::crt::initialise();
    int status = 1;
    {
        core::CStringW text;
        text.format(CORE_WTEXT("%s %d of %d"), CORE_WTEXT("consumer record"), 7, 9);
        CORE_LOG_ERROR(core::log::defaultLogger(), CORE_WTEXT("consumer: %s"), text.getString());
        const unsigned short* character = text.getString();
        for (int i = 0; i < text.getLength(); ++i)
            putchar(character[i] < 0x80 ? character[i] : '?');
        putchar('\n');
        status = text.getLength() == 22 ? 0 : 2;
    }
    core::crt::terminate();
    return status;
}
