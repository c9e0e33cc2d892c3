#include "app/app.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// libdbus (pulled in by SDL's X11 video) keeps an allocation it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
// intercept_tls_get_addr=0: the leak check's tracer otherwise follows its record of
// each thread's dynamic TLS blocks (a dlopen'd library's thread-locals: libLLVM's,
// under Mesa's software renderer). On this C library that record is only ever right
// by accident: glibc mallocs those blocks, and when one starts 16 bytes into a page,
// the tracer takes the allocator's chunk header in front of it for a size and a start
// and scans from the start it read there (a small stack id such as 0x2078), and dies
// ("Tracer caught signal 11") with no report. Off, nothing is lost: the blocks are
// heap chunks that each thread's own TLS points to (through glibc's table of them),
// so what they hold is still found and scanned.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0:intercept_tls_get_addr=0";
}
#endif

int main(int argc, char** argv) {
    const int status = app::run(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // Everything of ours is gone by now. Checking here, before the platform is
    // closed, keeps Mesa's GL driver loaded during the check: what the driver keeps
    // for its lifetime would read as leaked once it is unloaded.
    __lsan_do_leak_check();
#endif
    app::quitPlatform();
    return status;
}
