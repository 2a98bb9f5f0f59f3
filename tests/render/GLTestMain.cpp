// The OpenGL tests' leak checker stays off: Mesa allocates from code it compiles at
// run time, and stopping llvmpipe's threads for the check at exit can bring the
// checker down. The renderer's own code is leak-checked by the null-device tests of
// render_tests, the game's by the runs of the real program. Link with
// OffscreenEnvironment.cpp.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
