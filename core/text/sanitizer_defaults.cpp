// Default options of the AddressSanitizer build; ASAN_OPTIONS in the environment is read after
// them and wins.
//
// intercept_tls_get_addr=0: this AddressSanitizer records each thread's dynamic TLS blocks (those
// of libraries loaded at run time, Mesa's and LLVM's here) for the leak checker, and takes a block
// that starts 16 bytes past a page boundary for glibc 2.19's layout, reading a start and a size
// from the 16 bytes before it. On the glibc this engine runs on those bytes are the allocator's
// own header, so now and then (wherever the allocator put such a block) the leak check at exit
// scans a range that is not memory and ends with "Tracer caught signal 11 ... LeakSanitizer has
// encountered a fatal error". Unrecorded, those blocks are not scanned. The engine's own
// thread-local data is static TLS of the program and is scanned as before; a block left out can
// only make the checker report more, never hide a leak.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
