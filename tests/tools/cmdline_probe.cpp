// Test-only: shows the command line of every other running process with the
// given executable name, as a process list reads it from outside: from the
// process environment block of the process, through NtQueryInformationProcess
// and ReadProcessMemory. One line per process, as UTF-8 with each UTF-16 unit
// above U+007E written as \uXXXX, so that a test sees every unit.
//   cmdline_probe NAME
// Exit status 0 when at least one process was read, 1 when none runs, 125
// when a read failed.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32.h"
// After win32.h, which brings in the declarations they build on.
#include <tlhelp32.h>
#include <winternl.h>

namespace {

using QueryFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

template <class T>
bool ReadRemote(HANDLE process, const void* address, T* out, std::size_t size = sizeof(T)) {
  SIZE_T got = 0;
  return ::ReadProcessMemory(process, address, out, size, &got) && got == size;
}

// The command line in the process's environment block, or nothing.
bool ReadCommandLine(QueryFn query, DWORD id, std::wstring* line) {
  quorvel::win32::UniqueHandle process =
      quorvel::win32::Own(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
  if (!process) return false;
  PROCESS_BASIC_INFORMATION info{};
  ULONG size = 0;
  if (query(process.get(), ProcessBasicInformation, &info, sizeof info, &size) < 0) return false;
  PEB peb{};
  if (!ReadRemote(process.get(), info.PebBaseAddress, &peb)) return false;
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!ReadRemote(process.get(), peb.ProcessParameters, &parameters)) return false;
  const UNICODE_STRING& text = parameters.CommandLine;
  line->assign(text.Length / sizeof(wchar_t), L'\0');
  return line->empty() || ReadRemote(process.get(), text.Buffer, line->data(), text.Length);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: cmdline_probe NAME\n", stderr);
    return 125;
  }
  const auto query =
      quorvel::win32::LoadedProcedure<QueryFn>(L"ntdll.dll", "NtQueryInformationProcess");
  if (query == nullptr) return 125;

  quorvel::win32::UniqueHandle snapshot =
      quorvel::win32::Own(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 125;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId() ||
        ::lstrcmpiW(entry.szExeFile, argv[1]) != 0) {
      continue;
    }
    std::wstring line;
    if (!ReadCommandLine(query, entry.th32ProcessID, &line)) {
      std::fprintf(stderr, "could not read the command line of process %lu\n",
                   static_cast<unsigned long>(entry.th32ProcessID));
      return 125;
    }
    std::string out;
    for (wchar_t c : line) {
      if (c >= 0x20 && c <= 0x7e) {
        out += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      }
    }
    std::printf("%s\n", out.c_str());
    ++found;
  }
  return found > 0 ? 0 : 1;
}
