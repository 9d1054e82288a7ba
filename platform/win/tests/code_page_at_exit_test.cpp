// Text converted in a static destructor, after exit() has ended the main thread's own objects: the
// conversion must give the right text and touch nothing freed (the sanitizer build shows a use after
// free). The program's exit status says whether it did.
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

#include "code_page.h"

namespace {

// Constructed before main's first conversion, so destroyed after the thread's converters.
struct ConvertsAtExit {
    ~ConvertsAtExit()
    {
        const bool right = win::WideToNarrow(L"caf\u00e9", "UTF-8") == "caf\xc3\xa9" &&
                           win::NarrowToWide("caf\xc3\xa9", "UTF-8") == L"caf\u00e9";
        if (!right) {
            std::fputs("wrong text from a conversion at exit\n", stderr);
            _exit(1);
        }
    }
} g_convertsAtExit;

}  // namespace

int main()
{
    // The thread's converters are made here, after the static object above.
    return win::WideToNarrow(L"caf\u00e9", "UTF-8") == "caf\xc3\xa9" ? 0 : 1;
}
