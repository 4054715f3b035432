#include "backend/session_bus.h"

#include <cctype>

#include "backend/secretservice_messages.h"

namespace quorvel::backend {
namespace {

namespace msg = messages;

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";

// A variable's value; unset and empty are the same.
std::string Variable(const platform::Environment& env, const char* name) {
  return env.Get(name).value_or("");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = HexDigit(value[i + 1]);
    const int low = HexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The directory part of a socket's path ("/" for "/bus", "." for "bus").
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether the socket at `path` is the real user's, in a directory that only
// that user can change (`whole`), or, for an address given as it is, only
// whether the socket is the real user's.
Status CheckSocket(const std::string& path, BusSource source, bool whole, std::uint32_t uid,
                   const InspectPath& inspect) {
  const PathFacts socket = inspect(path);
  if (socket.kind == PathFacts::kMissing) return Fail(msg::NoSessionBus(source, path, uid));
  using Refusal = msg::BusRefusal;
  const auto refuse = [&](Refusal::Reason reason, std::string dir = {}, std::uint32_t owner = 0) {
    return Fail(msg::SessionBusRefused({.reason = reason,
                                        .source = source,
                                        .path = path,
                                        .directory = std::move(dir),
                                        .owner = owner,
                                        .uid = uid}));
  };
  if (socket.kind == PathFacts::kDenied) return refuse(Refusal::kNoAccess);
  if (socket.kind != PathFacts::kSocket) return refuse(Refusal::kNotSocket);
  if (socket.owner != uid) return refuse(Refusal::kSocketOwner, {}, socket.owner);
  if (!whole) return {};
  std::string dir = DirectoryOf(path);
  const PathFacts facts = inspect(dir);
  if (facts.kind != PathFacts::kDirectory) return refuse(Refusal::kNotDirectory, std::move(dir));
  if (facts.owner != uid) return refuse(Refusal::kDirectoryOwner, std::move(dir), facts.owner);
  // Group or others: either could put another socket in its place.
  if ((facts.mode & 022U) != 0) return refuse(Refusal::kDirectoryWritable, std::move(dir));
  return {};
}

}  // namespace

std::optional<std::string> AddressEntry::Key(std::string_view name) const {
  for (const auto& [key, value] : keys) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::vector<AddressEntry>> ParseAddress(std::string_view address) {
  std::vector<AddressEntry> entries;
  while (!address.empty()) {
    const std::size_t end = address.find(';');
    std::string_view text = address.substr(0, end);
    address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
    if (text.empty()) continue;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    AddressEntry entry{.transport = std::string(text.substr(0, colon)), .keys = {}};
    text.remove_prefix(colon + 1);
    while (!text.empty()) {
      const std::size_t comma = text.find(',');
      const std::string_view pair = text.substr(0, comma);
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos || equals == 0) return std::nullopt;
      auto value = Unescape(pair.substr(equals + 1));
      if (!value) return std::nullopt;
      entry.keys.emplace_back(std::string(pair.substr(0, equals)), std::move(*value));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string EscapeAddressValue(std::string_view path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::string_view("-_/.\\*").find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4U];
      out += kHex[byte & 0xfU];
    }
  }
  return out;
}

Result<SessionBus> FindSessionBus(const platform::Environment& env, const ProcessIdentity& process,
                                  const InspectPath& inspect) {
  const std::uint32_t uid = process.uid;
  if (const std::string address = Variable(env, kAddressVariable); !address.empty()) {
    auto entries = ParseAddress(address);
    if (!entries || entries->empty()) return Fail(msg::AddressUnreadable(address));
    for (const AddressEntry& entry : *entries) {
      if (entry.transport == "autolaunch") return Fail(msg::AddressAutolaunch(address));
      if (entry.transport != "unix") continue;
      if (auto path = entry.Key("path")) {
        if (auto ok = CheckSocket(*path, BusSource::kAddress, false, uid, inspect); !ok) {
          return Fail(ok.error());
        }
      }
    }
    return SessionBus{.address = address, .source = BusSource::kAddress};
  }
  // A set-id program does not take its caller's word for where to look.
  if (process.secure || process.uid != process.euid) return Fail(msg::NoSessionBusSetId());
  const std::string runtime = Variable(env, kRuntimeVariable);
  const BusSource source = runtime.empty() ? BusSource::kUserDir : BusSource::kRuntimeDir;
  const std::string dir = runtime.empty() ? "/run/user/" + std::to_string(uid) : runtime;
  const std::string path = (dir.ends_with('/') ? dir : dir + "/") + "bus";
  if (auto ok = CheckSocket(path, source, true, uid, inspect); !ok) return Fail(ok.error());
  return SessionBus{.address = "unix:path=" + EscapeAddressValue(path), .source = source};
}

std::optional<std::string> EnvironmentWithBus::Get(const std::string& name) const {
  if (name == kAddressVariable) return address_;
  return base_.Get(name);
}

std::vector<std::string> EnvironmentWithBus::Entries() const {
  const std::string prefix = std::string(kAddressVariable) + "=";
  std::vector<std::string> entries;
  for (std::string& entry : base_.Entries()) {
    if (!entry.starts_with(prefix)) entries.push_back(std::move(entry));
  }
  entries.push_back(prefix + address_);
  return entries;
}

}  // namespace quorvel::backend
