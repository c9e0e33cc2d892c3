#include "app/app.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// libdbus (pulled in by SDL's X11 video) keeps an allocation it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

int main(int argc, char** argv) {
    const int status = app::run(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // Everything of ours is gone by now. Checking here, before the exit handlers,
    // keeps Mesa's GL driver loaded during the check: its exit handler unloads the
    // driver, and what the driver keeps for its lifetime would then read as leaked.
    __lsan_do_leak_check();
#endif
    return status;
}
