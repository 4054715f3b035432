/* Test-only: a harmless DLL that tests place beside a program, where a
   planted DLL would sit, to see whether the program still loads it. */
__declspec(dllexport) int PlantedProbe(void) { return 1; }
