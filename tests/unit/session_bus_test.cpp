#include "backend/session_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "fakes/fake_io.h"

namespace quorvel::backend {
namespace {

using platform::MapEnvironment;

constexpr std::uint32_t kAlice = 1000;
constexpr std::uint32_t kBob = 1001;

// The file system as lstat shows it: the user's bus in their runtime
// directory, and the odd places the cases point at.
const std::map<std::string, PathFacts>& Files() {
  static const std::map<std::string, PathFacts> files = {
      {"/run/user/1000", {PathFacts::kDirectory, kAlice, 0700}},
      {"/run/user/1000/bus", {PathFacts::kSocket, kAlice, 0666}},
      {"/run/user/1001", {PathFacts::kDirectory, kBob, 0700}},
      {"/run/user/1001/bus", {PathFacts::kSocket, kBob, 0666}},
      // Bob's socket in a directory of Alice's.
      {"/srv/alice", {PathFacts::kDirectory, kAlice, 0700}},
      {"/srv/alice/bus", {PathFacts::kSocket, kBob, 0666}},
      // Alice's socket in Bob's directory.
      {"/srv/bob", {PathFacts::kDirectory, kBob, 0755}},
      {"/srv/bob/bus", {PathFacts::kSocket, kAlice, 0666}},
      // Alice's, but others may write to the directory (or its group may).
      {"/tmp/open", {PathFacts::kDirectory, kAlice, 01777}},
      {"/tmp/open/bus", {PathFacts::kSocket, kAlice, 0666}},
      {"/tmp/group", {PathFacts::kDirectory, kAlice, 0770}},
      {"/tmp/group/bus", {PathFacts::kSocket, kAlice, 0666}},
      // A file where the socket should be; a link where the directory should be.
      {"/tmp/file", {PathFacts::kDirectory, kAlice, 0700}},
      {"/tmp/file/bus", {PathFacts::kOther, kAlice, 0600}},
      {"/tmp/link", {PathFacts::kOther, kAlice, 0777}},
      {"/tmp/link/bus", {PathFacts::kSocket, kAlice, 0666}},
      // Another user's private directory: lstat is denied.
      {"/run/user/1001/private/bus", {PathFacts::kDenied, 0, 0}},
      // An empty runtime directory: no session bus in it.
      {"/tmp/empty", {PathFacts::kDirectory, kAlice, 0700}},
      // A socket with a space in its name.
      {"/tmp/my run", {PathFacts::kDirectory, kAlice, 0700}},
      {"/tmp/my run/bus", {PathFacts::kSocket, kAlice, 0666}},
  };
  return files;
}

PathFacts Inspect(const std::string& path) {
  const auto found = Files().find(path);
  return found == Files().end() ? PathFacts{} : found->second;
}

constexpr char kAdvice[] =
    "a job outside a login session finds the user's bus only while the user's session runs: "
    "keep it running with loginctl enable-linger, or set DBUS_SESSION_BUS_ADDRESS to the bus's "
    "address";

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  ProcessIdentity process;
  std::string address;  // expected when found
  BusSource source = BusSource::kAddress;
  std::string failure;  // expected otherwise
};

const ProcessIdentity kAliceRuns{.uid = kAlice, .euid = kAlice, .secure = false};

std::vector<Case> Cases() {
  const std::string su_hint =
      "; su and sudo -E keep the caller's XDG_RUNTIME_DIR: run quorvel with the bus's user's "
      "own environment (sudo -u USER, su - USER), or unset XDG_RUNTIME_DIR";
  return {
      // Where a login session puts it, found with nothing set: a cron job.
      {"nothing set: the real user's bus",
       {},
       kAliceRuns,
       "unix:path=/run/user/1000/bus",
       BusSource::kUserDir,
       ""},
      {"empty variables count as unset",
       {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", ""}},
       kAliceRuns,
       "unix:path=/run/user/1000/bus",
       BusSource::kUserDir,
       ""},
      {"another user, in their own environment",
       {},
       {.uid = kBob, .euid = kBob, .secure = false},
       "unix:path=/run/user/1001/bus",
       BusSource::kUserDir,
       ""},
      {"XDG_RUNTIME_DIR",
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}},
       kAliceRuns,
       "unix:path=/run/user/1000/bus",
       BusSource::kRuntimeDir,
       ""},
      {"XDG_RUNTIME_DIR with a trailing slash",
       {{"XDG_RUNTIME_DIR", "/run/user/1000/"}},
       kAliceRuns,
       "unix:path=/run/user/1000/bus",
       BusSource::kRuntimeDir,
       ""},
      {"a path escaped in the address",
       {{"XDG_RUNTIME_DIR", "/tmp/my run"}},
       kAliceRuns,
       "unix:path=/tmp/my%20run/bus",
       BusSource::kRuntimeDir,
       ""},
      {"the address, as it is",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
       kAliceRuns,
       "unix:path=/run/user/1000/bus",
       BusSource::kAddress,
       ""},
      {"the address comes before XDG_RUNTIME_DIR",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus,guid=0123"},
        {"XDG_RUNTIME_DIR", "/tmp/empty"}},
       kAliceRuns,
       "unix:path=/run/user/1000/bus,guid=0123",
       BusSource::kAddress,
       ""},
      {"an escaped path in the address is checked unescaped",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/my%20run/bus"}},
       kAliceRuns,
       "unix:path=/tmp/my%20run/bus",
       BusSource::kAddress,
       ""},
      // Only the socket of a named address is checked: the user chose its place.
      {"the address in a directory others can write",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/open/bus"}},
       kAliceRuns,
       "unix:path=/tmp/open/bus",
       BusSource::kAddress,
       ""},
      {"an abstract socket has no file to check",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/dbus-x,guid=1"}},
       kAliceRuns,
       "unix:abstract=/tmp/dbus-x,guid=1",
       BusSource::kAddress,
       ""},
      {"a set-id program takes a named address, checked",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
       {.uid = kAlice, .euid = 0, .secure = true},
       "unix:path=/run/user/1000/bus",
       BusSource::kAddress,
       ""},

      // Nothing there.
      {"nothing at /run/user/UID",
       {},
       {.uid = 4242, .euid = 4242, .secure = false},
       "",
       BusSource::kAddress,
       "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set, and "
       "there is none at /run/user/4242/bus, where the session of user 4242 keeps it; " +
           std::string(kAdvice)},
      {"nothing in XDG_RUNTIME_DIR",
       {{"XDG_RUNTIME_DIR", "/tmp/empty"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set, and there is none at "
       "/tmp/empty/bus (XDG_RUNTIME_DIR); " +
           std::string(kAdvice)},
      {"nothing where the address says",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/empty/bus"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "no D-Bus session bus at /tmp/empty/bus, which DBUS_SESSION_BUS_ADDRESS names (its "
       "session may have ended); " +
           std::string(kAdvice)},
      {"set-user-ID: no search",
       {},
       {.uid = kAlice, .euid = 0, .secure = true},
       "",
       BusSource::kAddress,
       "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set, and a program started "
       "set-user-ID or set-group-ID looks for none elsewhere; set DBUS_SESSION_BUS_ADDRESS"},
      {"real and effective users differ: no search",
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {.uid = kAlice, .euid = kBob, .secure = false},
       "",
       BusSource::kAddress,
       "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set, and a program started "
       "set-user-ID or set-group-ID looks for none elsewhere; set DBUS_SESSION_BUS_ADDRESS"},
      {"secure (set-group-ID, capabilities): no search",
       {},
       {.uid = kAlice, .euid = kAlice, .secure = true},
       "",
       BusSource::kAddress,
       "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set, and a program started "
       "set-user-ID or set-group-ID looks for none elsewhere; set DBUS_SESSION_BUS_ADDRESS"},

      // Another user's: what su and sudo -E pass on.
      {"su keeps the caller's XDG_RUNTIME_DIR",
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {.uid = kBob, .euid = kBob, .secure = false},
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /run/user/1000/bus (XDG_RUNTIME_DIR): the socket "
       "belongs to user 1000, and quorvel runs as user 1001" +
           su_hint},
      {"su keeps XDG_RUNTIME_DIR of a user whose directory is closed",
       {{"XDG_RUNTIME_DIR", "/run/user/1001/private"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /run/user/1001/private/bus (XDG_RUNTIME_DIR): user "
       "1000, who runs quorvel, has no access to it" +
           su_hint},
      {"sudo -E keeps the caller's address (root runs it)",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
       {.uid = 0, .euid = 0, .secure = false},
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /run/user/1000/bus, which DBUS_SESSION_BUS_ADDRESS "
       "names: the socket belongs to user 1000, and quorvel runs as user 0; su and sudo -E keep "
       "the caller's DBUS_SESSION_BUS_ADDRESS: run quorvel with the bus's user's own "
       "environment (sudo -u USER, su - USER), or unset DBUS_SESSION_BUS_ADDRESS"},
      {"one entry of several is another user's",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/x;unix:path=/srv/alice/bus"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /srv/alice/bus, which DBUS_SESSION_BUS_ADDRESS "
       "names: the socket belongs to user 1001, and quorvel runs as user 1000; su and sudo -E "
       "keep the caller's DBUS_SESSION_BUS_ADDRESS: run quorvel with the bus's user's own "
       "environment (sudo -u USER, su - USER), or unset DBUS_SESSION_BUS_ADDRESS"},
      {"the user's socket in another user's directory",
       {{"XDG_RUNTIME_DIR", "/srv/bob"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /srv/bob/bus (XDG_RUNTIME_DIR): its directory "
       "/srv/bob belongs to user 1001, and quorvel runs as user 1000" +
           su_hint},
      {"another user's socket in the user's directory",
       {{"XDG_RUNTIME_DIR", "/srv/alice"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /srv/alice/bus (XDG_RUNTIME_DIR): the socket belongs "
       "to user 1001, and quorvel runs as user 1000" +
           su_hint},

      // Places others could change.
      {"a directory others can write",
       {{"XDG_RUNTIME_DIR", "/tmp/open"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /tmp/open/bus (XDG_RUNTIME_DIR): other users can write "
       "to its directory /tmp/open"},
      {"a directory its group can write",
       {{"XDG_RUNTIME_DIR", "/tmp/group"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /tmp/group/bus (XDG_RUNTIME_DIR): other users can "
       "write to its directory /tmp/group"},
      {"a file, not a socket",
       {{"XDG_RUNTIME_DIR", "/tmp/file"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /tmp/file/bus (XDG_RUNTIME_DIR): it is not a socket"},
      {"a link, not a directory",
       {{"XDG_RUNTIME_DIR", "/tmp/link"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused the D-Bus session bus at /tmp/link/bus (XDG_RUNTIME_DIR): /tmp/link is not a "
       "directory (a symbolic link is not followed)"},

      // Addresses that would start a bus, or are none.
      {"autolaunch",
       {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused DBUS_SESSION_BUS_ADDRESS=\"autolaunch:\": quorvel starts no session bus (a new "
       "one has no unlocked keyring); set it to the address of the user's running bus, or unset "
       "it"},
      {"autolaunch after another entry",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus;autolaunch:scope=x"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused DBUS_SESSION_BUS_ADDRESS=\"unix:path=/run/user/1000/bus;autolaunch:scope=x\": "
       "quorvel starts no session bus (a new one has no unlocked keyring); set it to the "
       "address of the user's running bus, or unset it"},
      {"no address",
       {{"DBUS_SESSION_BUS_ADDRESS", "/run/user/1000/bus"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused DBUS_SESSION_BUS_ADDRESS=\"/run/user/1000/bus\": it is not a D-Bus address; set "
       "it to the address of the user's running bus, or unset it"},
      {"a broken escape",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x%2"}},
       kAliceRuns,
       "",
       BusSource::kAddress,
       "refused DBUS_SESSION_BUS_ADDRESS=\"unix:path=/x%2\": it is not a D-Bus address; set it "
       "to the address of the user's running bus, or unset it"},
  };
}

TEST(FindSessionBus, Cases) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MapEnvironment env;
    for (const auto& [name, value] : c.env) env.Set(name, value);
    auto found = FindSessionBus(env, c.process, Inspect);
    if (c.failure.empty()) {
      ASSERT_TRUE(found.has_value()) << found.error().message();
      EXPECT_EQ(found->address, c.address);
      EXPECT_EQ(found->source, c.source);
    } else {
      ASSERT_FALSE(found.has_value()) << found->address;
      EXPECT_EQ(found.error().message(), c.failure);
    }
  }
}

// Only the real user's own places are ever looked at: never a directory of
// another user's that could start nothing but might answer as a bus.
TEST(FindSessionBus, LooksOnlyAtItsPlaces) {
  MapEnvironment env;
  std::vector<std::string> looked;
  auto found = FindSessionBus(env, {.uid = 4242, .euid = 4242, .secure = false},
                              [&](const std::string& path) {
                                looked.push_back(path);
                                return PathFacts{};
                              });
  EXPECT_FALSE(found.has_value());
  EXPECT_THAT(looked, ::testing::ElementsAre("/run/user/4242/bus"));
}

TEST(SessionBusAddress, EscapesAndParsesBack) {
  const std::string path = "/tmp/a b;c,d=e%f\xc3\xa9/bus-1_x.y\\*";
  const std::string escaped = EscapeAddressValue(path);
  EXPECT_EQ(escaped, "/tmp/a%20b%3bc%2cd%3de%25f%c3%a9/bus-1_x.y\\*");
  const std::vector<AddressEntry> entries =
      ParseAddress("unix:path=" + escaped + ",guid=9;;tcp:host=localhost")
          .value_or(std::vector<AddressEntry>{});
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].transport, "unix");
  EXPECT_EQ(entries[0].Key("path"), path);
  EXPECT_EQ(entries[0].Key("guid"), "9");
  EXPECT_EQ(entries[1].transport, "tcp");
  EXPECT_EQ(entries[1].Key("host"), "localhost");
  EXPECT_EQ(entries[1].Key("port"), std::nullopt);
  for (const char* bad : {"unix", ":path=/x", "unix:path", "unix:=x", "unix:path=%zz"}) {
    EXPECT_EQ(ParseAddress(bad), std::nullopt) << bad;
  }
}

// What `edit` starts gets the bus that was found, in place of any other.
TEST(EnvironmentWithBus, SetsTheAddressAlone) {
  MapEnvironment base;
  base.Set("PATH", "/usr/bin");
  base.Set("DBUS_SESSION_BUS_ADDRESS", "");
  EnvironmentWithBus env(base, "unix:path=/run/user/1000/bus");
  EXPECT_EQ(env.Get("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
  EXPECT_EQ(env.Get("PATH"), "/usr/bin");
  EXPECT_EQ(env.Get("HOME"), std::nullopt);
  EXPECT_THAT(env.Entries(),
              ::testing::UnorderedElementsAre(
                  "PATH=/usr/bin", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"));
}

}  // namespace
}  // namespace quorvel::backend
