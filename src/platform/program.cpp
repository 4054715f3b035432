#include "platform/program.h"

#include <algorithm>
#include <utility>

#include "base/quote.h"

namespace quorvel::platform {
namespace {

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Appends `arg` so that the argument rules read it back unchanged: inside
// quotes, backslashes are literal except before a quote, where 2n of them
// stand for n and 2n+1 for n and a literal quote.
void AppendQuotedArgument(std::string& out, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    out += arg;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
}

// What a failure to find or start `program` begins with.
std::string ExecContext(std::string_view program) { return "exec: " + text::Quote(program); }

}  // namespace

std::vector<std::string> SplitPathList(std::string_view path, PathStyle style) {
  const bool windows = style == PathStyle::kWindows;
  const char separator = windows ? ';' : ':';
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (char c : path) {
    if (windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!current.empty()) entries.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

bool IsAbsolutePath(std::string_view path, PathStyle style) {
  if (style == PathStyle::kPosix) return !path.empty() && path.front() == '/';
  const auto sep = [&](std::size_t i) { return IsSeparator(path[i], style); };
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && sep(2)) return true;
  return path.size() >= 3 && sep(0) && sep(1) && !sep(2);
}

std::vector<std::string> ExecutableCandidates(std::string_view program, std::string_view path,
                                              PathStyle style) {
  std::vector<std::string> candidates;
  const auto sep = [style](char c) { return IsSeparator(c, style); };
  if (program.empty() || std::ranges::any_of(program, sep)) return candidates;
  for (std::string& dir : SplitPathList(path, style)) {
    if (!IsAbsolutePath(dir, style)) continue;
    if (!sep(dir.back())) dir += style == PathStyle::kWindows ? '\\' : '/';
    dir += program;
    candidates.push_back(std::move(dir));
  }
  return candidates;
}

Result<std::string> SearchExecutable(std::string_view program, std::string_view path,
                                     const std::function<bool(const std::string&)>& is_file,
                                     PathStyle style) {
  for (std::string& candidate : ExecutableCandidates(program, path, style)) {
    if (is_file(candidate)) return std::move(candidate);
  }
  return Fail(Error::Make<ErrNotOnPath>(ExecContext(program) + ": executable file not found in " +
                                        (style == PathStyle::kWindows ? "%PATH%" : "$PATH")));
}

Error StartFailure(std::string_view path, Error cause) {
  return Error::WithCause(ExecContext(path), std::move(cause));
}

Result<std::string> FindOnPath(std::string_view program, std::string_view path) {
  return SearchExecutable(program, path, IsExecutableFile, kNativePathStyle);
}

Status StartOnPath(const Environment& environment, std::string_view program,
                   std::span<const std::string> args) {
  const Result<std::string> path = FindOnPath(program, environment.Get("PATH").value_or(""));
  if (!path) return Fail(path.error());
  return StartDetached(*path, args, environment);
}

std::string BuildCommandLine(std::span<const std::string> args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      // The program name is read up to the closing quote with no escapes; a
      // file name cannot hold a quote, so plain quotes always suffice.
      line += '"';
      line += args[i];
      line += '"';
      continue;
    }
    line += ' ';
    AppendQuotedArgument(line, args[i]);
  }
  return line;
}

}  // namespace quorvel::platform
