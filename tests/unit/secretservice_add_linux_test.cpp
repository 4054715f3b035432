// A Secret Service write to a provider that does not say which item it wrote:
// the new item must survive the removal of the service's older ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "backend/secretservice.h"
#include "fakes/fake_io.h"

namespace quorvel::backend {
namespace {

using Attributes = std::map<std::string, std::string>;

class Secret final : public SecretBytes {
 public:
  explicit Secret(std::string s) : s_(std::move(s)) {}
  std::string_view Bytes() const override { return s_; }

 private:
  std::string s_;
};

// One unlocked keyring. CreateItem replaces an item with the same attributes
// in place, as the service's "replace" asks, and answers "/" (no path) for
// the item it wrote.
class NamelessProvider final : public SecretServiceApi {
 public:
  struct Item {
    std::string path;
    Attributes attributes;
    std::string secret;
  };
  std::vector<Item> items;

  void Begin() override {}
  void Cancel() override {}
  Status Connect() override { return {}; }
  Status OpenSession() override { return {}; }
  void CloseSession() override {}
  Result<std::vector<CollectionState>> Collections() override {
    return std::vector<CollectionState>{{"/c/login", "Login", false}};
  }
  Result<std::string> DefaultCollection() override { return std::string("/c/login"); }
  Result<SearchResult> Search(const Attributes& wanted) override {
    SearchResult found;
    for (const Item& i : items) {
      if (std::all_of(wanted.begin(), wanted.end(), [&](const auto& w) {
            const auto have = i.attributes.find(w.first);
            return have != i.attributes.end() && have->second == w.second;
          })) {
        found.unlocked.push_back(i.path);
      }
    }
    return found;
  }
  Result<std::vector<std::string>> CollectionItems(const std::string&) override {
    std::vector<std::string> paths;
    for (const Item& i : items) paths.push_back(i.path);
    return paths;
  }
  Result<std::vector<ItemState>> Items(std::span<const std::string> paths,
                                       std::span<const std::string> secrets_of) override {
    std::vector<ItemState> out;
    for (const std::string& path : paths) {
      const Item& i = *Find(path);
      ItemState& state = out.emplace_back();
      state.path = path;
      state.attributes = i.attributes;
      if (std::find(secrets_of.begin(), secrets_of.end(), path) != secrets_of.end()) {
        state.secret = std::make_unique<Secret>(i.secret);
      }
    }
    return out;
  }
  Result<std::vector<Attributes>> ItemAttributes(std::span<const std::string> paths) override {
    std::vector<Attributes> out;
    for (const std::string& path : paths) out.push_back(Find(path)->attributes);
    return out;
  }
  Result<Change> Unlock(std::span<const std::string>) override { return Change{}; }
  Status ShowPrompt(const std::string&) override { return Fail("no prompts here"); }
  Result<PromptAnswer> WaitPrompt(std::chrono::milliseconds) override {
    return Fail("no prompts here");
  }
  void Dismiss(const std::string&) override {}
  Result<Change> CreateItem(const std::string&, const Attributes& attributes, const std::string&,
                            std::string_view secret) override {
    const auto same = std::find_if(items.begin(), items.end(),
                                   [&](const Item& i) { return i.attributes == attributes; });
    if (same != items.end()) {
      same->secret = secret;
    } else {
      items.push_back({"/c/login/" + std::to_string(next_++), attributes, std::string(secret)});
    }
    return Change{};
  }
  Result<std::string> DeleteItem(const std::string& path) override {
    std::erase_if(items, [&](const Item& i) { return i.path == path; });
    return std::string();
  }
  std::string Provider() override { return {}; }
  Result<bool> StartProgram(const std::string&) override { return false; }

  // The service's items as "username=secret".
  std::vector<std::string> Credentials(const std::string& service) const {
    std::vector<std::string> out;
    for (const Item& i : items) {
      if (i.attributes.at("service") == service) {
        out.push_back(i.attributes.at("username") + "=" + i.secret);
      }
    }
    return out;
  }

 private:
  const Item* Find(const std::string& path) const {
    return &*std::find_if(items.begin(), items.end(),
                          [&](const Item& i) { return i.path == path; });
  }
  int next_ = 100;
};

Attributes Ours(const std::string& service, const std::string& account) {
  return {{"service", service}, {"username", account}, {"xdg:schema", "quorvel.Credential"}};
}

TEST(SecretServiceNamelessWrite, TheNewItemStaysAndTheOlderOnesGo) {
  struct Case {
    const char* name;
    std::vector<NamelessProvider::Item> items;
  };
  const Case cases[] = {
      // Written in place of our own item for the same account.
      {"replaced in place",
       {{"/c/login/1", Ours("svc", "me"), "old"},
        {"/c/login/2", {{"service", "svc"}, {"username", "other"}}, "other-pw"},
        {"/c/login/3", Ours("else", "me"), "kept"}}},
      // Written as a new item beside another tool's.
      {"new item",
       {{"/c/login/1", {{"service", "svc"}, {"username", "me"}}, "old"},
        {"/c/login/3", Ours("else", "me"), "kept"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamelessProvider api;
    api.items = c.items;
    platform::StringWriter notices;
    SecretService store(api, Interaction{false, &notices});
    const Status added = store.Add("svc", "me", "new");
    ASSERT_TRUE(added.has_value()) << added.error().message();
    EXPECT_EQ(api.Credentials("svc"), std::vector<std::string>{"me=new"});
    EXPECT_EQ(api.Credentials("else"), std::vector<std::string>{"me=kept"});
    EXPECT_EQ(store.GetPassword("svc").value_or("<failed>"), "new");
  }
}

}  // namespace
}  // namespace quorvel::backend
