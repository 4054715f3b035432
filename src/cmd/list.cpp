#include "cmd/commands.h"
#include "cmd/root.h"

namespace quorvel::cmd {

cli::Command NewListCmd() {
  return {
      .use = "list",
      .short_desc = "List the service names of all secrets in the backend",
      .args = cli::NoArgs(),
      .run = runList,
  };
}

namespace {

// Writes the service names, one per line; the store's error or the write's.
Status PrintServices(backend::Backend& store, platform::Writer& out) {
  Result<std::vector<std::string>> services = store.List();
  if (!services) return Fail(services.error());
  std::string text;
  for (const std::string& service : *services) text += service + "\n";
  return out.Write(text);
}

}  // namespace

Status runList(cli::Context& ctx) {
  if (Status printed = PrintServices(*b, ctx.io.out); !printed) {
    return Fail(cli::Abort(ctx.io, printed.error()));
  }
  return {};
}

}  // namespace quorvel::cmd
