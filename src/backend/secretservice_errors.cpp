// The Secret Service's failures that the rules act on, and what the
// providers' D-Bus errors mean: each provider says it in its own words, and
// some under a generic error name.
#include <array>

#include "backend/secretservice.h"
#include "backend/secretservice_messages.h"

namespace quorvel::backend {
namespace {

constexpr std::string_view kDbusError = "org.freedesktop.DBus.Error.";

// The texts that say the object asked about is not there, under whatever
// name they come: GDBus's (GNOME Keyring), Qt's (KeePassXC, KWallet), and
// KWallet's own when a request for secrets names a removed item.
constexpr std::array<std::string_view, 5> kGoneTexts = {
    "Object does not exist at path",  // GDBus: an object no longer exported
    "No such object path",            // Qt: the same
    "No such interface",              // Qt: an object being taken down
    "was not found in object",        // Qt: "Interface ... was not found in object ..."
    "Can't find item at path",        // KWallet: GetSecrets
};

// The error the Secret Service's interface names for a session that is not
// there, and the texts that say so under another name or none: KWallet's
// (under a generic name), and GNOME Keyring's, whose name libsecret strips
// from a failed request for secrets.
constexpr std::string_view kNoSessionError = "org.freedesktop.Secret.Error.NoSession";
constexpr std::array<std::string_view, 2> kSessionLostTexts = {
    "Can't find session",          // KWallet
    "The session does not exist",  // GNOME Keyring
};

}  // namespace

ErrTimedOut::ErrTimedOut(std::chrono::milliseconds limit)
    : ErrorNode("no answer within " + messages::DurationText(limit)), Limit(limit) {}

ErrDismissed::ErrDismissed() : ErrorNode("the dialog was dismissed") {}

ErrGone::ErrGone(std::string message) : ErrorNode(std::move(message)) {}

ErrSessionFailed::ErrSessionFailed(std::string message) : ErrorNode(std::move(message)) {}

DbusErrorClass ClassifyDbusError(std::string_view name, std::string_view text,
                                 DbusExchange exchange) {
  // A key exchange that fails, whatever it says, leaves no session: a new
  // one may work where this one did not.
  if (exchange == DbusExchange::kOpenSession) return DbusErrorClass::kSessionFailed;
  if (name == kNoSessionError) return DbusErrorClass::kSessionFailed;
  for (std::string_view lost : kSessionLostTexts) {
    if (text.starts_with(lost)) return DbusErrorClass::kSessionFailed;
  }
  // Named for it; a method unknown only because the object is gone says so
  // in its text (GDBus sends UnknownMethod for a path nothing is at).
  if (name.starts_with(kDbusError)) {
    const std::string_view short_name = name.substr(kDbusError.size());
    if (short_name == "UnknownObject" || short_name == "UnknownInterface") {
      return DbusErrorClass::kGone;
    }
  }
  for (std::string_view gone : kGoneTexts) {
    if (text.find(gone) != std::string_view::npos) return DbusErrorClass::kGone;
  }
  return DbusErrorClass::kOther;
}

Error DbusError(std::string_view name, std::string_view text, DbusExchange exchange) {
  switch (ClassifyDbusError(name, text, exchange)) {
    case DbusErrorClass::kGone:
      return Error::Make<ErrGone>(std::string(text));
    case DbusErrorClass::kSessionFailed:
      return Error::Make<ErrSessionFailed>(std::string(text));
    case DbusErrorClass::kOther:
      break;
  }
  return Error::New(std::string(text));
}

Error SecretNotEncoded() { return Error::Make<ErrSessionFailed>(messages::kNotEncoded); }

Error SecretNotSent() { return Error::Make<ErrSessionFailed>(messages::kNoSecret); }

}  // namespace quorvel::backend
