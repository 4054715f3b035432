#include <cstdio>
#include <memory>

#include "base/text.h"
#include "platform/append_file.h"

namespace quorvel::platform {

Status AppendToFile(const std::string& path, std::string_view text) {
  Result<std::u16string> wide = text::ToUtf16(path);
  if (!wide) return Fail(wide.error());
  // wchar_t is UTF-16 on Windows.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(
      _wfopen(reinterpret_cast<const wchar_t*>(wide->c_str()), L"ab"), &std::fclose);
  if (!f) return Fail("cannot open " + path);
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
    return Fail("cannot write " + path);
  }
  return {};
}

}  // namespace quorvel::platform
