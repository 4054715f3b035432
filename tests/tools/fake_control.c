/* Test-only: a program planted under the name control.exe. When started, it
   appends its command line and its current directory, each followed by a line
   break, to a marker file beside itself (its own path followed by ".started"),
   then exits. */
#include <windows.h>

int main(void) {
  wchar_t marker[MAX_PATH + 8];
  char line[32768];
  DWORD n = GetModuleFileNameW(NULL, marker, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  lstrcpyW(marker + n, L".started");
  HANDLE h = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 1;
  int len = WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, (int)sizeof line - 1, NULL,
                                NULL);
  if (len <= 0) len = 1;
  line[len - 1] = '\n';
  DWORD written = 0;
  WriteFile(h, line, (DWORD)len, &written, NULL);
  wchar_t dir[MAX_PATH + 1];
  DWORD dir_len = GetCurrentDirectoryW(MAX_PATH + 1, dir);
  if (dir_len == 0 || dir_len > MAX_PATH) dir_len = 0;
  dir[dir_len] = L'\0';
  len = WideCharToMultiByte(CP_UTF8, 0, dir, -1, line, (int)sizeof line - 1, NULL, NULL);
  if (len <= 0) len = 1;
  line[len - 1] = '\n';
  WriteFile(h, line, (DWORD)len, &written, NULL);
  CloseHandle(h);
  return 0;
}
