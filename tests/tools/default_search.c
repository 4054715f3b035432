/* Test-only: loads a DLL or starts a program by its bare name with the
   system's default search, which looks beside the program (and, for
   programs, in the current directory) first. A planted file that this finds
   shows that the tests plant it where an unprotected program would take it.
     default_search load NAME    LoadLibraryW(NAME); prints the loaded path
     default_search start NAME   CreateProcessW(NULL, NAME); waits for it */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 3 && lstrcmpW(argv[1], L"load") == 0) {
    HMODULE h = LoadLibraryW(argv[2]);
    if (h == NULL) {
      fprintf(stderr, "LoadLibraryW failed: error %lu\n", GetLastError());
      return 1;
    }
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(h, path, MAX_PATH);
    printf("%.*ls\n", (int)n, path);
    return 0;
  }
  if (argc == 3 && lstrcmpW(argv[1], L"start") == 0) {
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, argv[2], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
      fprintf(stderr, "CreateProcessW failed: error %lu\n", GetLastError());
      return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
  }
  fprintf(stderr, "usage: default_search load NAME | start NAME\n");
  return 2;
}
