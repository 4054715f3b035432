// Test-only: puts raw credentials into the Windows store, shows what is there
// and clears it, so that tests can see the store as other programs leave it.
//   credtool clear
//   credtool write --type N --target T [--user U] [--blob HEX] [--persist N]
//   credtool load      clears the store, then writes one credential per line
//                      of standard input:
//                        type persist xTARGET xUSER-or-"-" xBLOB
//                      (space-separated; each x-field is "x" and hex digits,
//                      target and user as UTF-16LE, so that any unit sequence,
//                      lone surrogates included, can be set; "-" for no user)
//   credtool dump      one line per credential, sorted:
//                      type TAB target TAB user-or-(null) TAB blob-hex TAB persist
//   credtool env NAME...
//                      one line per variable: NAME=value, or NAME unset
//   credtool console [STATUS]
//                      tells which standard streams are consoles, reads one
//                      line from standard input, echoes it, exits with STATUS
// Text arguments and output are UTF-8; lone surrogates travel as their own
// three-byte sequence. Output is written as bytes: no line-end translation.
// windows.h first: wincred.h needs its types.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* s) {
  std::string out;
  for (; *s; ++s) {
    unsigned c = static_cast<unsigned short>(*s);
    if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(s[1]) - 0xDC00);
      ++s;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Hex(const BYTE* p, DWORD n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

template <typename Char>
bool Unhex(const Char* s, std::vector<BYTE>& out) {
  auto val = [](Char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (; s[0]; s += 2) {
    if (!s[1] || val(s[0]) < 0 || val(s[1]) < 0) return false;
    out.push_back(static_cast<BYTE>(val(s[0]) * 16 + val(s[1])));
  }
  return true;
}

// An x-field of the load format: "x" and hex digits.
bool UnhexField(const std::string& field, std::vector<BYTE>& out) {
  return !field.empty() && field[0] == 'x' && Unhex(field.c_str() + 1, out);
}

// UTF-16LE bytes, given as an x-field, to a wide string.
bool UnhexWide(const std::string& field, std::wstring& out) {
  std::vector<BYTE> bytes;
  if (!UnhexField(field, bytes) || bytes.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < bytes.size(); i += 2) {
    out += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return true;
}

void Print(const std::string& s) { fwrite(s.data(), 1, s.size(), stdout); }

int Fail(const char* what) {
  fprintf(stderr, "credtool: %s failed: error %lu\n", what, GetLastError());
  return 1;
}

int Clear() {
  DWORD count = 0;
  PCREDENTIALW* creds = nullptr;
  if (!CredEnumerateW(nullptr, 0, &count, &creds)) {
    return GetLastError() == ERROR_NOT_FOUND ? 0 : Fail("CredEnumerateW");
  }
  int rc = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!CredDeleteW(creds[i]->TargetName, creds[i]->Type, 0)) rc = Fail("CredDeleteW");
  }
  CredFree(static_cast<void*>(creds));
  return rc;
}

int Dump() {
  DWORD count = 0;
  PCREDENTIALW* creds = nullptr;
  if (!CredEnumerateW(nullptr, 0, &count, &creds)) {
    return GetLastError() == ERROR_NOT_FOUND ? 0 : Fail("CredEnumerateW");
  }
  std::vector<std::string> lines;
  for (DWORD i = 0; i < count; ++i) {
    const CREDENTIALW* c = creds[i];
    lines.push_back(std::to_string(c->Type) + "\t" + Utf8(c->TargetName) + "\t" +
                    (c->UserName ? Utf8(c->UserName) : "(null)") + "\t" +
                    Hex(c->CredentialBlob, c->CredentialBlobSize) + "\t" +
                    std::to_string(c->Persist) + "\n");
  }
  CredFree(static_cast<void*>(creds));
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) Print(line);
  return 0;
}

int WriteOne(DWORD type, DWORD persist, const wchar_t* target, const wchar_t* user,
             std::vector<BYTE>& blob) {
  CREDENTIALW cred = {};
  cred.Type = type;
  cred.Persist = persist;
  cred.TargetName = const_cast<wchar_t*>(target);
  cred.UserName = const_cast<wchar_t*>(user);
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
  return CredWriteW(&cred, 0) ? 0 : Fail("CredWriteW");
}

int Write(int argc, wchar_t** argv) {
  DWORD type = CRED_TYPE_GENERIC;
  DWORD persist = CRED_PERSIST_LOCAL_MACHINE;
  const wchar_t* target = nullptr;
  const wchar_t* user = nullptr;
  std::vector<BYTE> blob;
  if (argc % 2 != 0) {
    fprintf(stderr, "credtool: option without value\n");
    return 2;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    std::wstring opt = argv[i];
    const wchar_t* val = argv[i + 1];
    if (opt == L"--type") {
      type = wcstoul(val, nullptr, 10);
    } else if (opt == L"--target") {
      target = val;
    } else if (opt == L"--user") {
      user = val;
    } else if (opt == L"--persist") {
      persist = wcstoul(val, nullptr, 10);
    } else if (opt == L"--blob") {
      if (!Unhex(val, blob)) {
        fprintf(stderr, "credtool: bad hex blob\n");
        return 2;
      }
    } else {
      fprintf(stderr, "credtool: unknown option\n");
      return 2;
    }
  }
  return WriteOne(type, persist, target, user, blob);
}

int Load() {
  int rc = Clear();
  if (rc != 0) return rc;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream fields(line);
    unsigned long type = 0, persist = 0;
    std::string target_field, user_field, blob_field, rest;
    std::wstring target, user;
    std::vector<BYTE> blob;
    if (!(fields >> type >> persist >> target_field >> user_field >> blob_field) ||
        (fields >> rest) || !UnhexWide(target_field, target) ||
        (user_field != "-" && !UnhexWide(user_field, user)) || !UnhexField(blob_field, blob)) {
      fprintf(stderr, "credtool: bad load line: %s\n", line.c_str());
      return 2;
    }
    rc = WriteOne(type, persist, target.c_str(), user_field == "-" ? nullptr : user.c_str(), blob);
    if (rc != 0) return rc;
  }
  return 0;
}

// Writes wide text to a console handle, or UTF-8 bytes to anything else.
void Show(HANDLE h, const std::wstring& text) {
  DWORD mode = 0, done = 0;
  if (GetConsoleMode(h, &mode)) {
    WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  } else {
    std::string bytes = Utf8(text.c_str());
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  }
}

int Console(int argc, wchar_t** argv) {
  const struct {
    const wchar_t* name;
    DWORD id;
  } streams[] = {
      {L"stdin", STD_INPUT_HANDLE}, {L"stdout", STD_OUTPUT_HANDLE}, {L"stderr", STD_ERROR_HANDLE}};
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring kinds;
  for (const auto& s : streams) {
    DWORD mode = 0;
    bool console = GetConsoleMode(GetStdHandle(s.id), &mode) != 0;
    kinds += std::wstring(kinds.empty() ? L"" : L", ") + s.name + L": " +
             (console ? L"console" : L"not a console");
  }
  Show(out, kinds + L"\r\n");
  Show(GetStdHandle(STD_ERROR_HANDLE), L"type a line: ");
  std::wstring line;
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) {
    wchar_t buf[512];
    DWORD got = 0;
    if (ReadConsoleW(in, buf, 512, &got, nullptr)) line.assign(buf, got);
  } else {
    std::string bytes;
    char c;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') bytes += c;
    int n =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    line.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), line.data(), n);
  }
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  Show(out, L"read: [" + line + L"]\r\n");
  return argc > 2 ? static_cast<int>(wcstol(argv[2], nullptr, 10)) : 0;
}

int Env(int argc, wchar_t** argv) {
  for (int i = 2; i < argc; ++i) {
    std::wstring value(32767, L'\0');
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(argv[i], value.data(), static_cast<DWORD>(value.size()));
    bool unset = n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    value.resize(n);
    std::string text = Utf8(argv[i]);
    if (unset) {
      text += " unset";
    } else {
      text += '=';
      text += Utf8(value.c_str());
    }
    text += '\n';
    Print(text);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::wstring cmd = argc > 1 ? argv[1] : L"";
  if (cmd == L"clear") return Clear();
  if (cmd == L"dump") return Dump();
  if (cmd == L"write") return Write(argc, argv);
  if (cmd == L"load") return Load();
  if (cmd == L"env") return Env(argc, argv);
  if (cmd == L"console") return Console(argc, argv);
  fprintf(stderr,
          "usage: credtool clear | dump | load | env NAME... | console [STATUS]\n"
          "       credtool write --type N --target T [--user U] [--blob HEX] [--persist N]\n");
  return 2;
}
