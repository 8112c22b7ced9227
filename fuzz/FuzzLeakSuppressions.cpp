// The leak checker's suppressions of every fuzz target (libFuzzer's runs and the smoke runs), built in so that each
// run has them without options. Only what these libraries allocate themselves is left out: a leak in our code, Qt's
// or any other library's still stops the run.
//
// Fontconfig: a target that builds widgets or fonts loads the font configuration once; fontconfig keeps its
// configuration, patterns and caches for the life of the process, frees them only in FcFini (which Qt does not call
// while an application exists, and the targets keep theirs to the end) and holds some only through pointers the
// checker does not see.
// D-Bus: a target on a bus connection keeps libdbus's connection data and message caches for the process's life.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
