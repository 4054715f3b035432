#include "cmd/set.h"

#include <string>
#include <string_view>

#include "backend/backend.h"
#include "base/text.h"
#include "cli/parse.h"
#include "cli/resolve.h"
#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command newSetCmd() {
  return {
      .use = "set <service> [<account>] <password>",
      .short_desc = "Store a credential in the secret store (overwrites if exists)",
      .args = cli::RangeArgs(2, 3),
      .run = runSet,
      .options = {{.name = "yes", .letter = 'y', .help = "Skip confirmation when overwriting"}},
  };
}

SetTarget classifySetTarget(const std::optional<Error>& probeError) {
  if (!probeError) return SetTarget::exists;
  if (backend::IsNotFound(*probeError)) return SetTarget::absent;
  return SetTarget::indeterminate;
}

std::optional<std::size_t> setPasswordIndex(const Commands& tree,
                                            const std::vector<std::string>& args) {
  cli::Resolution r = cli::Resolve(tree.rootCmd, args, cli::Words::kInvoking);
  if (r.unknown || r.command != &tree.setCmd) return std::nullopt;
  Result<cli::ParsedWords> parsed = cli::ParseOptions(tree.setCmd.options, r.words);
  for (std::string& word : r.words) text::Wipe(word);
  if (!parsed) return std::nullopt;
  std::vector<std::string>& positional = parsed->positional;
  std::optional<std::size_t> found;
  if (positional.size() >= 2 && positional.size() <= 3) {
    // The password is the last positional word, and no word after it has its
    // text: a later positional would be the last one, and a later option word
    // would mean that the password starts with "-" and is positional only
    // because a "--" came before it, which makes every later word positional
    // too. (The command name, set, is the one exception: it is visible anyway.)
    for (std::size_t k = args.size(); k-- > 0 && !found;) {
      if (args[k] == positional.back()) found = k;
    }
  }
  for (std::string& word : positional) text::Wipe(word);
  return found;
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
Result<bool> confirmed(platform::Io& io, const std::string& service) {
  IgnoreError(io.err.Write("credential for '" + service + "' already exists. Overwrite? [y/N] "),
              "the answer decides, whether or not the question was seen");
  // However long the line, only what can still mean yes is kept of it.
  OverwriteAnswer answer;
  const Status read =
      io.in.ReadLineInPieces([&answer](std::string_view piece) { answer.Feed(piece); });
  if (!read) return Fail(read.error());
  return answer.Yes();
}

}  // namespace

Status runSet(cli::Context& ctx) {
  platform::Io& io = ctx.io;
  const std::string& service = ctx.args[0];
  const std::string& account = ctx.args.size() == 3 ? ctx.args[1] : ctx.args[0];
  std::string& password = ctx.args.back();
  const text::WipedAtScopeEnd wipe_password(password);

  // A credential the store can never hold is refused before anything is read
  // or asked.
  if (Status fits = b->CheckLimits(service, account, password); !fits) {
    return Fail(failHard(io, fits.error()));
  }

  std::optional<Error> probe_error;
  if (Result<std::string> old = b->GetPassword(service); old) {
    text::Wipe(*old);
  } else {
    probe_error = old.error();
  }

  switch (classifySetTarget(probe_error)) {
    case SetTarget::indeterminate:
      return Fail(
          Error::WithCause("could not determine whether a credential for '" + service +
                               "' already exists, refusing to risk an unconfirmed overwrite",
                           // Indeterminate only ever comes with an error.
                           *probe_error));  // NOLINT(bugprone-unchecked-optional-access)
    case SetTarget::exists: {
      // A --yes that cannot be read as a boolean asks, as if it were not set.
      const Result<bool> yes = ctx.Bool("yes");
      if (!(yes && *yes)) {
        const Result<bool> answer = confirmed(io, service);
        if (!answer) return Fail(interrupted(io));
        if (!*answer) {
          IgnoreError(io.err.Write("aborted\n"), platform::kNowhereToReport);
          return {};
        }
      }
      break;
    }
    case SetTarget::absent:
      break;
  }

  // The write replaces the old credential itself, never after a removal of
  // its own: whatever stops the program, the old one or the new one is there.
  Result<backend::Added> added = b->Add(service, account, password);
  if (!added) return Fail(failHard(io, added.error()));
  if (const std::optional<Error>& left = added->old_not_removed; left.has_value()) {
    IgnoreError(io.err.Write("warning: could not remove old credential: " + left->message() + "\n"),
                platform::kNowhereToReport);
  }
  IgnoreError(io.err.Write("stored '" + service + "' (account: " + account + ")\n"),
              platform::kNowhereToReport);
  return {};
}

}  // namespace quorvel::cmd
