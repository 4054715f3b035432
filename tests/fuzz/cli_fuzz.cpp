// Runs the program's real command tree on command lines made from the input,
// against fake streams, environment and an in-memory store.
//
// Input: a flags byte, a word-count byte, then fields separated by NUL bytes:
// the environment value (when a flag asks for one), that many words of the
// command line, and last the standard input (which may hold NUL bytes).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "cmd/store_choice.h"
#include "fakes/fake_backend.h"
#include "fakes/fake_io.h"
#include "fuzz/check.h"

namespace {

using namespace quorvel;

enum Flags : unsigned {
  kStoreMask = 0x03,          // 0 empty, 1 filled, 2 unavailable, 3 every call fails
  kEnvValue = 0x04,           // the first field is an environment value
  kEnvIsDescriptions = 0x08,  // ... of the completion setting, not of the backend
  kDebugLog = 0x10,           // completion requests log to /dev/null
  kOutFails = 0x20,           // standard output cannot be written
  kErrFails = 0x40,           // standard error cannot be written
};

struct Input {
  unsigned flags = 0;
  std::string env;
  std::vector<std::string> args;
  std::string in;
};

Input Parse(std::string_view data) {
  Input input;
  if (!data.empty()) input.flags = static_cast<unsigned char>(data[0]), data.remove_prefix(1);
  std::size_t words = 0;
  if (!data.empty()) words = static_cast<unsigned char>(data[0]), data.remove_prefix(1);
  const auto next = [&data] {
    const std::size_t end = data.find('\0');
    std::string field(data.substr(0, end));
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    return field;
  };
  if ((input.flags & kEnvValue) != 0) input.env = next();
  for (std::size_t i = 0; i < words && !data.empty(); ++i) input.args.push_back(next());
  input.in = std::string(data);
  return input;
}

// The store a run starts from, by the flags.
fakes::FakeStore NewStore(unsigned flags) {
  fakes::FakeStore store;
  switch (flags & kStoreMask) {
    case 1:
      store.credentials = {{"svc", {"acct", "pw"}},
                           {"empty", {"", ""}},
                           {"\xc3\xa9t\xc3\xa9", {"\xe2\x82\xac", "line\nbreak"}}};
      break;
    case 2:
      store.available_error = backend::Unavailable("store locked");
      break;
    case 3:
      store.failure = backend::Unavailable("store failed");
      break;
    default:
      break;
  }
  return store;
}

// The store of the current run; a backend kept past the run is never called.
fakes::FakeStore current;

constexpr std::string_view kValidHere[] = {"credential-manager"};

// The selection of a Windows build, over the fake store.
Result<std::unique_ptr<backend::Backend>> SelectFake(platform::Io& io) {
  const std::string value = cmd::backendEnvValue(io.env);
  if (!value.empty() && value != kValidHere[0]) {
    return Fail(cmd::errUnrecognisedBackend(value, "windows", kValidHere));
  }
  return std::make_unique<fakes::FakeBackend>(current);
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::map<std::string, fakes::Credential> credentials;
  std::vector<std::string> calls;  // what the store was asked, in order
  bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(cli::Command& root, const Input& input) {
  current = NewStore(input.flags);
  platform::FakeIo fake;
  if ((input.flags & kEnvValue) != 0) {
    fake.env.Set((input.flags & kEnvIsDescriptions) != 0 ? "QUORVEL_COMPLETION_DESCRIPTIONS"
                                                         : std::string(cmd::backendEnvVariable),
                 input.env);
  }
  if ((input.flags & kDebugLog) != 0) fake.env.Set("BASH_COMP_DEBUG_FILE", "/dev/null");
  if ((input.flags & kOutFails) != 0) fake.out.FailWith(Error::New("write failed"));
  if ((input.flags & kErrFails) != 0) fake.err.FailWith(Error::New("write failed"));
  fake.in.SetInput(input.in);
  const int status = cli::Execute(root, input.args, fake.io);
  return {status, fake.out.text(), fake.err.text(), current.credentials, current.calls};
}

using quorvel::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cmd::backendSelector = SelectFake;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  cmd::Commands tree;
  const Outcome first = RunOnce(tree.rootCmd, input);
  Check(first.status == 0 || first.status == 1, "the exit status is 0 or 1");
  Check(first.status == 0 || !first.err.empty() || (input.flags & kErrFails) != 0,
        "a failure says why on standard error");
  // A run leaves the tree as it found it: the same run again gives the same.
  Check(RunOnce(tree.rootCmd, input) == first, "a second run on the same tree is the same");
  return 0;
}
