#include "cmd/set.h"

#include <string>
#include <string_view>

#include "backend/backend.h"
#include "base/text.h"
#include "cli/resolve.h"
#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

namespace {

// set's words: the service, the account when it differs, the password.
constexpr int kSetMinArgs = 2;
constexpr int kSetMaxArgs = 3;

}  // namespace

cli::Command NewSetCmd() {
  return {
      .use = "set <service> [<account>] <password>",
      .short_desc = "Store a credential in the secret store (overwrites if exists)",
      .args = cli::RangeArgs(kSetMinArgs, kSetMaxArgs),
      .run = runSet,
      .options = {{.name = "yes", .letter = 'y', .help = "Skip confirmation when overwriting"}},
  };
}

SetTarget classifySetTarget(const std::optional<Error>& probeError) {
  if (!probeError) return SetTarget::exists;
  if (backend::IsNotFound(*probeError)) return SetTarget::absent;
  return SetTarget::indeterminate;
}

std::optional<std::size_t> PasswordArgumentIndex(const Commands& tree,
                                                 const std::vector<std::string>& args) {
  const std::optional<cli::ArgumentPlaces> found = cli::FindArguments(tree.rootCmd, args);
  if (!found || found->command != &tree.setCmd) return std::nullopt;
  const std::size_t count = found->places.size();
  if (count < std::size_t{kSetMinArgs} || count > std::size_t{kSetMaxArgs}) return std::nullopt;
  return found->places.back();
}

void OverwriteAnswer::Feed(std::string_view piece) {
  for (const char c : piece) {
    if (no_) return;
    pending_ += c;
    // Three bytes tell whether a white-space character starts here.
    if (pending_.size() == 3) Step();
  }
}

void OverwriteAnswer::Step() {
  if (const std::size_t blank = text::SpaceLength(pending_); blank > 0) {
    after_word_ = !word_.empty();
    pending_.erase(0, blank);
    return;
  }
  if (after_word_ || word_.size() == 3) {
    no_ = true;
  } else {
    word_ += pending_.front();
  }
  pending_.erase(0, 1);
}

bool OverwriteAnswer::Yes() {
  while (!no_ && !pending_.empty()) Step();
  // ASCII folding decides the same as full Unicode folding here: no other
  // character lower-cases to a letter of "yes".
  const std::string word = text::AsciiLower(word_);
  return !no_ && (word == "y" || word == "yes");
}

namespace {

// Asks on standard error whether to overwrite, and reads the answer from
// standard input; end of input is no. An interrupt is no answer: its error.
Result<bool> Confirmed(platform::Io& io, const std::string& service) {
  IgnoreError(io.err.Write("credential for '" + service + "' already exists. Overwrite? [y/N] "),
              "the answer decides, whether or not the question was seen");
  // However long the line, only what can still mean yes is kept of it.
  OverwriteAnswer answer;
  const Status read =
      io.in.ReadLineInPieces([&answer](std::string_view piece) { answer.Feed(piece); });
  if (!read) return Fail(read.error());
  return answer.Yes();
}

// What a write may do to the service's credential: there is none to
// replace, the user agreed to replace it (--yes, or the answer), or not.
enum class Replacement { kNothing, kAgreed, kDeclined };

// Whether the write may replace what `store` holds for the service. A read
// of the account tells whether it holds a credential, without the password
// travelling for nothing: a failure other than "not found" refuses to risk
// an unconfirmed overwrite. Then --yes, or the user's answer, decides; an
// interrupted question ends the run.
Result<Replacement> DecideReplacement(cli::Context& ctx, backend::Backend& store,
                                      const std::string& service) {
  std::optional<Error> probe_error;
  if (Result<std::string> old = store.GetUsername(service); !old) probe_error = old.error();
  switch (classifySetTarget(probe_error)) {
    case SetTarget::absent:
      return Replacement::kNothing;
    case SetTarget::indeterminate:
      return Fail(
          Error::WithCause("could not determine whether a credential for '" + service +
                               "' already exists, refusing to risk an unconfirmed overwrite",
                           // Indeterminate only ever comes with an error.
                           *probe_error));  // NOLINT(bugprone-unchecked-optional-access)
    case SetTarget::exists:
      break;
  }
  // A --yes that cannot be read as a boolean asks, as if it were not set.
  if (const Result<bool> yes = ctx.Bool("yes"); yes && *yes) return Replacement::kAgreed;
  const Result<bool> answer = Confirmed(ctx.io, service);
  if (!answer) return Fail(Interrupted(ctx.io));
  return *answer ? Replacement::kAgreed : Replacement::kDeclined;
}

// Writes the credential into `store` and says so on standard error, with a
// warning when older ones it keeps beside the new one could not be removed.
// The write replaces the old credential itself, never after a removal of its
// own: whatever stops the program, the old one or the new one is there.
Status StoreCredential(platform::Io& io, backend::Backend& store, const std::string& service,
                       const std::string& account, const std::string& password) {
  Result<backend::Added> added = store.Add(service, account, password);
  if (!added) return Fail(cli::Abort(io, added.error()));
  if (const std::optional<Error>& left = added->old_not_removed; left.has_value()) {
    IgnoreError(io.err.Write("warning: could not remove old credential: " + left->message() + "\n"),
                platform::kNowhereToReport);
  }
  IgnoreError(io.err.Write("stored '" + service + "' (account: " + account + ")\n"),
              platform::kNowhereToReport);
  return {};
}

}  // namespace

Status runSet(cli::Context& ctx) {
  const std::string& service = ctx.args[0];
  const std::string& account = ctx.args.size() == 3 ? ctx.args[1] : ctx.args[0];
  std::string& password = ctx.args.back();
  const text::WipedAtScopeEnd wipe_password(password);
  backend::Backend& store = *b;

  // A credential the store can never hold is refused before anything is read
  // or asked.
  if (Status fits = store.CheckLimits(service, account, password); !fits) {
    return Fail(cli::Abort(ctx.io, fits.error()));
  }
  const Result<Replacement> replacing = DecideReplacement(ctx, store, service);
  if (!replacing) return Fail(replacing.error());
  if (*replacing == Replacement::kDeclined) {
    IgnoreError(ctx.io.err.Write("aborted\n"), platform::kNowhereToReport);
    return {};
  }
  return StoreCredential(ctx.io, store, service, account, password);
}

}  // namespace quorvel::cmd
