// Built into the programs that load the OpenGL driver, under AddressSanitizer only.
// The driver is loaded at run time and keeps thread-local storage whose tracking the
// leak checker gets wrong (a bogus range), which crashes the checker at exit
// depending on where things land in memory. Without that tracking the leak check
// still runs.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
