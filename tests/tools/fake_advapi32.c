/* Test-only: a DLL planted under the name advapi32.dll. Whenever a process
   loads it, it appends that process's executable path and a line break to a
   marker file beside itself (its own path followed by ".loaded"). Its
   credential functions fail without touching anything, so a program that
   loaded it could never reach the real store. */
#include <windows.h>

static void LeaveMarker(HINSTANCE self) {
  wchar_t marker[MAX_PATH + 8];
  wchar_t program[MAX_PATH];
  char line[4 * MAX_PATH + 2];
  DWORD n = GetModuleFileNameW(self, marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcpyW(marker + n, L".loaded");
  HANDLE h = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  n = GetModuleFileNameW(NULL, program, MAX_PATH);
  int len =
      WideCharToMultiByte(CP_UTF8, 0, program, (int)n, line, (int)sizeof line - 2, NULL, NULL);
  line[len++] = '\n';
  DWORD written = 0;
  WriteFile(h, line, (DWORD)len, &written, NULL);
  CloseHandle(h);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) LeaveMarker(self);
  return TRUE;
}

/* The credential functions a program would look up, failing as a store that
   refuses every request would. */
__declspec(dllexport) BOOL WINAPI
    CredReadW(const wchar_t* target, DWORD type, DWORD flags, void** credential) {
  (void)target, (void)type, (void)flags, (void)credential;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI CredWriteW(const void* credential, DWORD flags) {
  (void)credential, (void)flags;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI CredDeleteW(const wchar_t* target, DWORD type, DWORD flags) {
  (void)target, (void)type, (void)flags;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

__declspec(dllexport) BOOL WINAPI
    CredEnumerateW(const wchar_t* filter, DWORD flags, DWORD* count, void*** credentials) {
  (void)filter, (void)flags, (void)count, (void)credentials;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

__declspec(dllexport) void WINAPI CredFree(void* buffer) { (void)buffer; }
