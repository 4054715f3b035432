// Where the user's D-Bus session bus is: the bus on which the Secret Service
// is reached. A desktop session says where (DBUS_SESSION_BUS_ADDRESS); a job
// (cron, a service, su) often does not, and then the bus is looked for where
// the user's login session keeps it. No bus is ever started: a new bus has no
// unlocked keyring, and one started for a job would outlive it.
//
// The decision is made here from what it is given (the environment, the
// process's user ids, and what the file system says of a few paths), so that
// it is tested on any host; the real file system and the connection are in
// secretservice_dbus_linux.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/io.h"

namespace quorvel::backend {

// The process as the search sees it.
struct ProcessIdentity {
  std::uint32_t uid = 0;   // the real user: whose bus is looked for
  std::uint32_t euid = 0;  // the effective user
  bool secure =
      false;  // the kernel's AT_SECURE: started set-user-ID, set-group-ID or with capabilities
};

// What lstat says of a path. A symbolic link is kOther: it is not followed.
// kDenied: this user may not look (another user's private directory).
struct PathFacts {
  enum Kind { kMissing, kDenied, kSocket, kDirectory, kOther } kind = kMissing;
  std::uint32_t owner = 0;
  std::uint32_t mode = 0;  // the permission bits
};
using InspectPath = std::function<PathFacts(const std::string& path)>;

// Where the bus's address came from.
enum class BusSource {
  kAddress,     // DBUS_SESSION_BUS_ADDRESS
  kRuntimeDir,  // $XDG_RUNTIME_DIR/bus
  kUserDir,     // /run/user/UID/bus, XDG_RUNTIME_DIR being unset
};

struct SessionBus {
  std::string address;  // a D-Bus address, to connect to as it is
  BusSource source = BusSource::kAddress;
};

// The bus to connect to.
//
// DBUS_SESSION_BUS_ADDRESS, when set and not empty, is used as it is, but an
// "autolaunch:" address is refused (it would start a bus), and so is a
// unix:path= socket that is missing or not the real user's (su and sudo -E
// keep the caller's variables). Its other forms (an abstract socket, TCP)
// name no file to look at: the bus's own authentication decides who may use
// it.
//
// Otherwise, unless the process runs set-id (secure, or its real and
// effective users differ), the bus is looked for at $XDG_RUNTIME_DIR/bus,
// and with XDG_RUNTIME_DIR unset or empty at /run/user/UID/bus (UID: the
// real user): a socket the real user owns, in a directory the real user
// owns that no other user may write to. The failure says which places were
// looked at and what to do.
Result<SessionBus> FindSessionBus(const platform::Environment& env, const ProcessIdentity& process,
                                  const InspectPath& inspect);

// `path` as the value of a D-Bus address's key: bytes other than letters,
// digits and "-_/.\*" as %XX.
std::string EscapeAddressValue(std::string_view path);

// The entries of a D-Bus address ("unix:path=/x;tcp:host=h,port=1"), each its
// transport and its keys with their values unescaped; empty entries are
// dropped. Nothing when the address cannot be read.
struct AddressEntry {
  std::string transport;
  std::vector<std::pair<std::string, std::string>> keys;
  std::optional<std::string> Key(std::string_view name) const;
};
std::optional<std::vector<AddressEntry>> ParseAddress(std::string_view address);

// An environment with DBUS_SESSION_BUS_ADDRESS set to a bus that was found:
// what the programs started for a run get, so that they reach the same bus.
class EnvironmentWithBus final : public platform::Environment {
 public:
  EnvironmentWithBus(const platform::Environment& base, std::string address)
      : base_(base), address_(std::move(address)) {}
  std::optional<std::string> Get(const std::string& name) const override;
  std::vector<std::string> Entries() const override;

 private:
  const platform::Environment& base_;
  std::string address_;
};

}  // namespace quorvel::backend
