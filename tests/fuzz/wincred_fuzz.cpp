// Runs the program's commands on the Credential Manager backend, over
// credential functions whose records and failures come from the input: any
// type, persistence, target and user names (NUL units and lone surrogates
// included), blobs of any size and content, and any error on any call. The
// functions are otherwise a faithful store, so that what the program says it
// did can be checked against what the store did.
//
// Input: a command byte, a flags byte, the records (a count, then per record
// a shape byte, a persistence byte and fields for target, user, blob and the
// name an enumeration of all credentials gives), the system's message text,
// the service (a record's name or a field of its own), account, password and
// the answer to the overwrite question; the rest is one byte per call of a
// credential function: 1-9 choose a failure or an odd success, all else lets
// the call do what the store would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/wincred.h"
#include "base/quote.h"
#include "base/text.h"
#include "cli/execute.h"
#include "cmd/root.h"
#include "fakes/fake_io.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/store_run.h"

namespace {

using namespace quorvel;
using backend::nativeCredential;
using quorvel::fuzz::Check;

constexpr std::uint32_t kGeneric = backend::credTypeGeneric;

enum Flags : unsigned {
  kYes = 0x01,             // set is given --yes
  kAnswerMask = 0x06,      // the answer: 0 "y", 1 "no", 2 end of input, 3 a field
  kExactNames = 0x08,      // target names compare exactly, not without letter case
  kRefusesAllFlag = 0x10,  // enumeration refuses the all-credentials flag (Wine)
  kMessages = 0x20,        // the system has a message text for every code
};

// A credential as the store keeps it. Names are UTF-16 units, NULs allowed.
struct Record {
  std::uint32_t type = kGeneric;
  std::uint32_t persist = backend::credPersistLocalMachine;
  std::optional<std::u16string> target, user, enumerated_as;
  std::vector<std::uint8_t> blob;
  bool null_blob = false;  // the blob pointer is null, whatever the size
  bool operator==(const Record&) const = default;
};

std::u16string Units(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return units;
}

// UTF-16 as the program must show it, written here independently: up to the
// first NUL unit, pairs joined, a lone surrogate as its own three bytes.
std::string Decode(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    text::AppendUtf8(out, c);
  }
  return out;
}

std::string DecodeName(const std::optional<std::u16string>& s) { return s ? Decode(*s) : ""; }

std::string DecodeBlob(const Record& r) {
  if (r.null_blob) return {};
  std::u16string units(r.blob.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(r.blob[2 * i] | (r.blob[2 * i + 1] << 8));
  }
  return Decode(units);
}

bool SameName(std::u16string_view a, std::u16string_view b, bool exact) {
  const auto fold = [exact](char16_t c) {
    return !exact && c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// What a call of the input's choosing does instead of its usual work.
enum class Reply { kUsual, kFail, kUnreachable, kOdd };

constexpr std::uint32_t kFailureCodes[] = {backend::errorNotFound,
                                           5 /* access denied */,
                                           backend::errorInvalidFlags,
                                           backend::errorNoSuchLogonSession,
                                           1783 /* RPC_X_BAD_STUB_DATA */,
                                           87 /* invalid parameter */,
                                           2 /* file not found */};

// The credential functions over a store in memory. Everything handed out
// lives in heap blocks of its exact size, so that a read past a name's
// terminator or a blob's end, a read after CredFree and a leak all show.
class FuzzApi final : public backend::CredentialApi {
 public:
  std::vector<Record> store;
  bool exact_names = false;
  bool refuses_all_flag = false;
  std::optional<std::u16string> message;
  fuzz::InputReader* replies = nullptr;

  // What happened, for the checks.
  std::vector<Record> reads;                      // records handed out by Read
  std::optional<std::vector<Record>> enumerated;  // the records of the last enumeration
  bool enumerated_all_form = false;
  bool said_not_found = false;  // a call failed with ERROR_NOT_FOUND
  int writes = 0, deletes = 0, good_deletes = 0, failed_deletes = 0;
  // The calls that took a reply byte, in order: what the seeds' replies are
  // placed by.
  std::vector<std::string> calls;
  std::optional<Record> last_write;  // the last write that succeeded
  bool freed_unwiped = false;
  int bad_frees = 0;

  void Reset(fuzz::InputReader& input) {
    *this = FuzzApi();
    replies = &input;
  }
  bool AllFreed() const { return blocks_.empty(); }

  Status Load() override {
    if (Next() != Reply::kUsual) return Fail("failed to load advapi32.dll: gone");
    return {};
  }

  Result<bool> Read(const char16_t* target, std::uint32_t type, std::uint32_t,
                    nativeCredential** credential) override {
    Check(type == kGeneric, "reads ask for a generic credential");
    switch (Next()) {
      case Reply::kFail:
        return Failed(code_);
      case Reply::kUnreachable:
        return Fail("failed to find CredReadW in advapi32.dll");
      case Reply::kOdd:
        *credential = nullptr;
        return true;
      case Reply::kUsual:
        break;
    }
    const auto it = Find(target);
    if (it == store.end()) return Failed(backend::errorNotFound);
    reads.push_back(*it);
    *credential = Hand(*it);
    return true;
  }

  Result<bool> Write(const nativeCredential* c, std::uint32_t flags) override {
    ++writes;
    Check(flags == 0 && c->Flags == 0 && c->Type == kGeneric &&
              c->Persist == backend::credPersistLocalMachine && c->Comment == nullptr &&
              c->AttributeCount == 0 && c->Attributes == 0 && c->TargetAlias == nullptr &&
              c->TargetName != nullptr && c->UserName != nullptr &&
              (c->CredentialBlobSize == 0) == (c->CredentialBlob == nullptr),
          "a write is a local generic credential with a name, a user and a blob");
    switch (Next()) {
      case Reply::kFail:
        return Failed(code_);
      case Reply::kUnreachable:
        return Fail("failed to find CredWriteW in advapi32.dll");
      case Reply::kOdd:
      case Reply::kUsual:
        break;
    }
    Record r{.type = kGeneric,
             .persist = c->Persist,
             .target = std::u16string(c->TargetName),
             .user = std::u16string(c->UserName),
             .enumerated_as = std::nullopt,
             .blob = {c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize},
             .null_blob = c->CredentialBlob == nullptr};
    if (const auto it = Find(c->TargetName); it != store.end()) {
      *it = r;
    } else {
      store.push_back(r);
    }
    last_write = r;
    return true;
  }

  Result<bool> Delete(const char16_t* target, std::uint32_t type, std::uint32_t) override {
    ++deletes;
    Check(type == kGeneric, "deletes ask for a generic credential");
    switch (Next()) {
      case Reply::kFail:
        ++failed_deletes;
        return Failed(code_);
      case Reply::kUnreachable:
        ++failed_deletes;
        return Fail("failed to find CredDeleteW in advapi32.dll");
      case Reply::kOdd:
      case Reply::kUsual:
        break;
    }
    const auto it = Find(target);
    if (it == store.end()) {
      ++failed_deletes;
      return Failed(backend::errorNotFound);
    }
    store.erase(it);
    ++good_deletes;
    return true;
  }

  Result<bool> Enumerate(const char16_t* filter, std::uint32_t flags, std::uint32_t* count,
                         nativeCredential*** credentials) override {
    Check(filter == nullptr, "an enumeration asks for everything");
    switch (Next()) {
      case Reply::kFail:
        return Failed(code_);
      case Reply::kUnreachable:
        return Fail("failed to find CredEnumerateW in advapi32.dll");
      case Reply::kOdd:
        // Success with nothing in it.
        *count = 0;
        *credentials = nullptr;
        enumerated = std::vector<Record>{};
        return true;
      case Reply::kUsual:
        break;
    }
    const bool all = flags == backend::credEnumerateAllCredentials;
    if (all && refuses_all_flag) return Failed(backend::errorInvalidFlags);
    if (store.empty()) return Failed(backend::errorNotFound);
    auto array = std::make_unique<Block>();
    std::vector<Record> shown;
    for (const Record& r : store) {
      Record as = r;
      if (all && r.target) {
        if (r.enumerated_as) {
          as.target = r.enumerated_as;
        } else {
          as.target =
              (r.type == kGeneric ? u"LegacyGeneric:target=" : u"Domain:target=") + *r.target;
        }
      }
      shown.push_back(as);
      array->parts.push_back(Record(as));
    }
    array->pointers.resize(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) array->pointers[i] = Fill(*array, i);
    *count = static_cast<std::uint32_t>(shown.size());
    *credentials = array->pointers.data();
    blocks_[static_cast<void*>(array->pointers.data())] = std::move(array);
    enumerated = std::move(shown);
    enumerated_all_form = all;
    return true;
  }

  void Free(void* buffer) override {
    const auto it = blocks_.find(buffer);
    if (it == blocks_.end()) {
      ++bad_frees;
      return;
    }
    for (const auto& blob : it->second->blobs) {
      if (std::any_of(blob.second.get(), blob.second.get() + blob.first,
                      [](std::uint8_t b) { return b != 0; })) {
        freed_unwiped = true;
      }
    }
    blocks_.erase(it);
  }

  std::uint32_t LastError() override { return last_error_; }

  std::optional<std::u16string> SystemMessage(std::uint32_t, std::uint32_t) override {
    return message;
  }

  Status StartProgram(std::string_view, std::span<const std::string>) override {
    if (Next() != Reply::kUsual) return Fail("control.exe: not found");
    return {};
  }

 private:
  // The memory of one answer: the records, their names and blobs, and for an
  // enumeration the array of pointers.
  struct Block {
    std::vector<Record> parts;
    std::vector<std::unique_ptr<nativeCredential>> records;
    std::vector<std::unique_ptr<char16_t[]>> names;
    std::vector<std::pair<std::size_t, std::unique_ptr<std::uint8_t[]>>> blobs;
    std::vector<nativeCredential*> pointers;
  };

  // The caller's reply; the call is recorded under its name.
  Reply Next(const char* call = __builtin_FUNCTION()) {
    calls.emplace_back(call);
    const std::uint8_t r = replies->Byte();
    if (r == 0 || r > 9) return Reply::kUsual;
    if (r == 8) return Reply::kUnreachable;
    if (r == 9) return Reply::kOdd;
    code_ = kFailureCodes[r - 1];
    return Reply::kFail;
  }

  Result<bool> Failed(std::uint32_t code) {
    last_error_ = code;
    if (code == backend::errorNotFound) said_not_found = true;
    return false;
  }

  std::vector<Record>::iterator Find(const char16_t* target) {
    const std::u16string_view name(target);
    return std::find_if(store.begin(), store.end(), [&](const Record& r) {
      return r.type == kGeneric && r.target && SameName(*r.target, name, exact_names);
    });
  }

  static char16_t* Name(Block& b, const std::optional<std::u16string>& s) {
    if (!s) return nullptr;
    auto units = std::make_unique<char16_t[]>(s->size() + 1);
    std::copy(s->begin(), s->end(), units.get());
    units[s->size()] = u'\0';
    return b.names.emplace_back(std::move(units)).get();
  }

  static nativeCredential* Fill(Block& b, std::size_t i) {
    const Record& r = b.parts[i];
    auto c = std::make_unique<nativeCredential>();
    c->Type = r.type;
    c->Persist = r.persist;
    c->TargetName = Name(b, r.target);
    c->UserName = Name(b, r.user);
    c->CredentialBlobSize = static_cast<std::uint32_t>(r.blob.size());
    auto blob = std::make_unique<std::uint8_t[]>(r.blob.size());
    std::copy(r.blob.begin(), r.blob.end(), blob.get());
    // A null blob pointer leaves nothing to wipe.
    c->CredentialBlob = r.null_blob ? nullptr : blob.get();
    if (!r.null_blob) b.blobs.emplace_back(r.blob.size(), std::move(blob));
    return b.records.emplace_back(std::move(c)).get();
  }

  nativeCredential* Hand(const Record& r) {
    auto b = std::make_unique<Block>();
    b->parts.push_back(r);
    nativeCredential* c = Fill(*b, 0);
    blocks_[c] = std::move(b);
    return c;
  }

  std::uint32_t code_ = 0;
  std::uint32_t last_error_ = 0;
  std::map<void*, std::unique_ptr<Block>> blocks_;
};

FuzzApi api;

using fuzz::Command;
using fuzz::Run;

// What a word of a Windows command line can hold: UTF-16 without NUL, so
// valid UTF-8 but for lone surrogates.
std::string CommandLineText(const std::string& bytes) {
  return text::ToUtf8(text::ToUtf16(fuzz::Word(bytes)).value_or(u""));
}

Record ReadRecord(fuzz::InputReader& in) {
  const std::uint8_t shape = in.Byte();
  Record r;
  switch (shape & 0x03) {
    case 2:
      r.type = 2;  // CRED_TYPE_DOMAIN_PASSWORD
      break;
    case 3:
      r.type = in.Byte();
      break;
    default:
      break;
  }
  r.persist = in.Byte() % 4;
  r.target = Units(in.Field());
  r.user = Units(in.Field());
  const std::string blob = in.Field();
  r.blob.assign(blob.begin(), blob.end());
  if ((shape & 0x04) != 0) r.target.reset();
  if ((shape & 0x08) != 0) r.user.reset();
  r.null_blob = (shape & 0x10) != 0;
  if ((shape & 0x20) != 0) r.enumerated_as = Units(in.Field());
  return r;
}

Run ReadRun(fuzz::InputReader& in) {
  Run run;
  run.command = static_cast<Command>(in.Byte() % 7);
  run.flags = in.Byte();
  const std::size_t count = in.Byte() % 17;
  for (std::size_t i = 0; i < count; ++i) api.store.push_back(ReadRecord(in));
  if (const std::string message = in.Field(); !message.empty()) api.message = Units(message);
  if ((run.flags & kMessages) == 0) api.message.reset();
  api.exact_names = (run.flags & kExactNames) != 0;
  api.refuses_all_flag = (run.flags & kRefusesAllFlag) != 0;

  // A stored name, or one of the input's own.
  const std::uint8_t pick = in.Byte();
  if (pick < 0x80 && !api.store.empty()) {
    run.service = DecodeName(api.store[pick % api.store.size()].target);
    if ((pick & 0x40) != 0) {
      for (char& c : run.service) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
  } else {
    run.service = in.Field();
  }
  run.service = CommandLineText(run.service);
  run.account = CommandLineText(in.Field());
  run.password = CommandLineText(in.Field());
  switch ((run.flags & kAnswerMask) >> 1) {
    case 0:
      run.stdin_text = "y\n";
      break;
    case 1:
      run.stdin_text = "no\n";
      break;
    case 2:
      break;
    default:
      run.stdin_text = in.Field();
      break;
  }

  fuzz::SetCommandLine(run, (run.flags & kYes) != 0);
  return run;
}

bool HasGeneric(const std::vector<Record>& store, const std::string& service, bool exact,
                const std::string& account, const std::string& password) {
  const Result<std::u16string> name = text::ToUtf16(service);
  if (!name) return false;
  return std::any_of(store.begin(), store.end(), [&](const Record& r) {
    return r.type == kGeneric && r.target && SameName(*r.target, *name, exact) &&
           DecodeName(r.user) == account && DecodeBlob(r) == password;
  });
}

// The run in words, shown when a property fails, for the one who replays it.
std::string shown;
bool show = false;

void Expect(bool ok, const char* what) {
  if (!ok) std::fputs(shown.c_str(), stderr);
  Check(ok, what);
}

std::string Describe(const Run& run, int status, const std::string& out, const std::string& err) {
  std::string line = "args:";
  for (const std::string& arg : run.args) line += " " + text::Quote(arg);
  line += "\nstdin: " + text::Quote(run.stdin_text) + "\nstatus: " + std::to_string(status) +
          "\nstdout: " + text::Quote(out) + "\nstderr: " + text::Quote(err) + "\ncalls:";
  for (const std::string& call : api.calls) line += " " + call;
  return line + "\n";
}

void CheckRun(const Run& run, const std::vector<Record>& before, int status, const std::string& out,
              const std::string& err) {
  Expect(status == 0 || status == 1, "the exit status is 0 or 1");
  Expect(status == 0 || !err.empty(), "a failure says why on standard error");
  Expect(api.AllFreed() && api.bad_frees == 0, "every record handed out is freed once");
  Expect(!api.freed_unwiped, "every password is wiped before its record is freed");
  const bool reads_only = run.command != Command::kSetTwo && run.command != Command::kSetThree;
  Expect(!reads_only || api.writes == 0, "only set writes");
  Expect(run.command == Command::kDelete || api.deletes == 0,
         "only delete deletes: set replaces with its one write");
  Expect(status == 0 || out.empty(), "a failure prints nothing on standard output");
  if (err == "*** did not find credentials for '" + run.service + "'\n") {
    Expect(api.said_not_found, "not found only when the store said so");
  }

  switch (run.command) {
    case Command::kLogin:
    case Command::kPassword:
      if (status == 0) {
        Expect(api.reads.size() == 1, "a lookup reads once");
        const Record& r = api.reads.back();
        Expect(out == (run.command == Command::kLogin ? DecodeName(r.user) : DecodeBlob(r)),
               "a lookup prints the field of the record the store gave, decoded");
      }
      break;
    case Command::kList:
      if (status == 0) {
        std::set<std::string> names;  // byte-wise order, each once
        for (const Record& r : api.enumerated.value_or(std::vector<Record>{})) {
          if (r.type != kGeneric || !r.target) continue;
          std::string name = Decode(*r.target);
          if (api.enumerated_all_form && name.starts_with(backend::legacyGenericPrefix)) {
            name.erase(0, backend::legacyGenericPrefix.size());
          }
          if (!name.empty()) names.insert(name);
        }
        std::string want;
        for (const std::string& name : names) want += name + "\n";
        Expect(out == want, "list prints each generic name once, byte-sorted");
      }
      break;
    case Command::kDelete:
      Expect(api.deletes <= 1, "delete deletes once");
      Expect(status != 0 || api.good_deletes == 1, "delete succeeds only when the store deleted");
      break;
    case Command::kSetTwo:
    case Command::kSetThree: {
      Expect(out.empty(), "set prints nothing on standard output");
      const bool stored = status == 0 && err.ends_with("stored '" + run.service +
                                                       "' (account: " + run.account + ")\n");
      if (stored) {
        Expect(api.last_write.has_value() &&
                   HasGeneric(api.store, run.service, api.exact_names, run.account, run.password),
               "set reports stored only when the store holds the new credential");
      } else if (status == 0) {
        Expect(api.store == before && api.writes == 0 && api.deletes == 0,
               "a declined set changes nothing");
      }
      if (err.starts_with("Error: could not determine whether a credential for '" + run.service +
                          "' already exists")) {
        Expect(api.writes == 0 && api.deletes == 0, "a refused set changes nothing");
      }
      if (status != 0) {
        // The one write failed, before it changed anything.
        Expect(api.store == before, "a failed set leaves the store as it was");
      }
      break;
    }
    case Command::kEdit:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  show = std::getenv("QUORVEL_FUZZ_SHOW") != nullptr;
  cmd::backendSelector = [](platform::Io&) -> Result<std::unique_ptr<backend::Backend>> {
    return std::make_unique<backend::CredentialManager>(api);
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(std::string_view(reinterpret_cast<const char*>(data), size));
  api.Reset(in);
  const Run run = ReadRun(in);
  const std::vector<Record> before = api.store;

  static cmd::Commands tree;
  platform::FakeIo fake;
  fake.in.SetInput(run.stdin_text);
  const int status = cli::Execute(tree.rootCmd, run.args, fake.io);
  cmd::b.reset();
  shown = Describe(run, status, fake.out.text(), fake.err.text());
  // Replaying an input with QUORVEL_FUZZ_SHOW set shows the run.
  if (show) std::fputs(shown.c_str(), stderr);
  CheckRun(run, before, status, fake.out.text(), fake.err.text());
  return 0;
}
