// Test-only: puts raw credentials into the Windows store, shows what is there
// and clears it, so that tests can see the store as other programs leave it.
//   credtool clear
//   credtool write --type N --target T [--user U] [--blob HEX] [--persist N]
//   credtool dump      one line per credential, sorted:
//                      type TAB target TAB user-or-(null) TAB blob-hex TAB persist
// Text arguments and output are UTF-8; lone surrogates travel as their own
// three-byte sequence.
#include <windows.h>
#include <wincred.h>

#include <algorithm>
#include <cstdio>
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

bool Unhex(const wchar_t* s, std::vector<BYTE>& out) {
  auto val = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  for (; s[0]; s += 2) {
    if (!s[1] || val(s[0]) < 0 || val(s[1]) < 0) return false;
    out.push_back(static_cast<BYTE>(val(s[0]) * 16 + val(s[1])));
  }
  return true;
}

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
  CredFree(creds);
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
  CredFree(creds);
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

int Write(int argc, wchar_t** argv) {
  CREDENTIALW cred = {};
  cred.Type = CRED_TYPE_GENERIC;
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  std::vector<BYTE> blob;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::wstring opt = argv[i];
    const wchar_t* val = argv[i + 1];
    if (opt == L"--type") {
      cred.Type = wcstoul(val, nullptr, 10);
    } else if (opt == L"--target") {
      cred.TargetName = const_cast<wchar_t*>(val);
    } else if (opt == L"--user") {
      cred.UserName = const_cast<wchar_t*>(val);
    } else if (opt == L"--persist") {
      cred.Persist = wcstoul(val, nullptr, 10);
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
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
  return CredWriteW(&cred, 0) ? 0 : Fail("CredWriteW");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring cmd = argc > 1 ? argv[1] : L"";
  if (cmd == L"clear") return Clear();
  if (cmd == L"dump") return Dump();
  if (cmd == L"write") return Write(argc, argv);
  fprintf(stderr, "usage: credtool clear | dump | write --type N --target T [--user U] [--blob HEX]\n");
  return 2;
}
