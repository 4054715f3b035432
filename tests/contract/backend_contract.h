// What every Backend must do, as one typed suite that each store's tests
// instantiate with a fixture of their own:
//
//   struct MyStore {
//     // A backend on the store; the suite keeps it for one test.
//     std::unique_ptr<backend::Backend> Make();
//     // Whether two names that differ only in letter case are two
//     // credentials (Windows compares target names without case).
//     static constexpr bool kCaseSensitiveNames = true;
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyStore, BackendContract, ::testing::Types<MyStore>);
//
// The store may hold credentials of others: the suite uses names of its own,
// removes them before and after each test, and judges List by those names.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"

namespace quorvel::contract {

template <class Store>
class BackendContract : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = store_.Make();
    ASSERT_NE(backend_, nullptr);
    const Status available = backend_->IsAvailable();
    ASSERT_TRUE(available.has_value()) << available.error().message();
  }
  void TearDown() override {
    if (backend_ == nullptr) return;
    for (const std::string& name : used_) Remove(name);
  }

  // A service name of this suite's own, removed before use and afterwards.
  std::string Name(const std::string& suffix) {
    std::string name = "quorvel-contract " + suffix;
    used_.push_back(name);
    Remove(name);
    return name;
  }

  backend::Backend& b() { return *backend_; }

  // The service names listed now.
  std::vector<std::string> Listed() {
    Result<std::vector<std::string>> names = backend_->List();
    EXPECT_TRUE(names.has_value()) << names.error().message();
    return names.value_or(std::vector<std::string>{});
  }

  // Adds a credential, failing the test if that fails.
  void Put(const std::string& service, const std::string& account, const std::string& password) {
    const Result<backend::Added> added = backend_->Add(service, account, password);
    ASSERT_TRUE(added.has_value()) << service << ": " << added.error().message();
  }

  // Checks that the service's stored account and password are these.
  void ExpectStored(const std::string& service, const std::string& account,
                    const std::string& password) {
    SCOPED_TRACE(service);
    Result<std::string> got_account = backend_->GetUsername(service);
    Result<std::string> got_password = backend_->GetPassword(service);
    ASSERT_TRUE(got_account.has_value()) << got_account.error().message();
    ASSERT_TRUE(got_password.has_value()) << got_password.error().message();
    EXPECT_EQ(*got_account, account);
    EXPECT_EQ(*got_password, password);
  }

  // Checks that `error` is ErrNotFound for `service`, and only that.
  static void ExpectNotFound(const Error& error, const std::string& service) {
    ASSERT_TRUE(backend::IsNotFound(error)) << error.message();
    EXPECT_FALSE(backend::IsUnavailable(error));
    EXPECT_EQ(error.Find<backend::ErrNotFound>()->Service, service);
    EXPECT_EQ(error.message(), "did not find credentials for '" + service + "'");
  }

  // The error of a result that should have failed; a plain one if it did not.
  template <class T>
  static Error ErrorOf(const Result<T>& r) {
    return r.has_value() ? Error::New("<succeeded>") : r.error();
  }

 private:
  void Remove(const std::string& name) {
    // Absent is what is wanted; anything else shows in the test that follows.
    IgnoreError(backend_->Delete(name), "cleaning up: absent is fine");
  }

  Store store_;
  std::unique_ptr<backend::Backend> backend_;
  std::vector<std::string> used_;
};

TYPED_TEST_SUITE_P(BackendContract);

TYPED_TEST_P(BackendContract, StoredCredentialsReadBackExactly) {
  struct Case {
    const char* name = nullptr;
    std::string account, password;
  };
  const Case cases[] = {
      {"plain", "alice@example.com", "s3cret pass"},
      // Non-ASCII text, in and beyond the Basic Multilingual Plane.
      {"Dienst \xC3\xBC \xE2\x98\x83 \xE6\x9C\x8D\xF0\x9F\x94\x91", "j\xC3\xB6rg",
       "p\xC3\xA4ss \xF0\x9F\x94\x91"},
      {"empty account", "", "pw"},
      {"empty password", "bob", ""},
      {"both empty", "", ""},
      // White space is part of the text, at either end too.
      {" spaced ", " a b ", "  p w  "},
      {"quote ' \" \\ ; $(x) %s", "acc'ount", "tab\tand\nline"},
  };
  std::vector<std::string> services;
  for (const Case& c : cases) {
    const std::string service = this->Name(c.name);
    services.push_back(service);
    this->Put(service, c.account, c.password);
  }
  // Read after all are written: no credential overwrote another.
  for (std::size_t i = 0; i < services.size(); ++i) {
    this->ExpectStored(services[i], cases[i].account, cases[i].password);
  }
}

TYPED_TEST_P(BackendContract, MissingServiceIsNotFoundForReadsAndDelete) {
  const std::string service = this->Name("missing");
  const std::string other = this->Name("present");
  this->Put(other, "a", "p");
  this->ExpectNotFound(this->ErrorOf(this->b().GetUsername(service)), service);
  this->ExpectNotFound(this->ErrorOf(this->b().GetPassword(service)), service);
  this->ExpectNotFound(this->ErrorOf(this->b().Delete(service)), service);
}

TYPED_TEST_P(BackendContract, AddReplacesAndDeleteRemoves) {
  const std::string service = this->Name("replaced");
  this->Put(service, "first", "one");
  this->Put(service, "second", "two");
  this->ExpectStored(service, "second", "two");
  const std::vector<std::string> listed = this->Listed();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), service), 1);

  const Status deleted = this->b().Delete(service);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
  this->ExpectNotFound(this->ErrorOf(this->b().GetPassword(service)), service);
  EXPECT_THAT(this->Listed(), ::testing::Not(::testing::Contains(service)));
  this->ExpectNotFound(this->ErrorOf(this->b().Delete(service)), service);
}

TYPED_TEST_P(BackendContract, ListIsSortedByBytesWithEachNameOnce) {
  // Added out of order; "~" sorts after the letters, UTF-8 after all ASCII.
  const std::vector<std::string> names = {this->Name("\xC3\xA9t\xC3\xA9"), this->Name("b"),
                                          this->Name("~"), this->Name("a"), this->Name("ab")};
  for (const std::string& name : names) this->Put(name, "acct", "pw");
  this->Put(names[1], "acct", "again");

  const std::vector<std::string> listed = this->Listed();
  EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end(),
                                 [](const std::string& x, const std::string& y) {
                                   return !(x < y);
                                 }) == listed.end())
      << "not strictly ascending";
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains(std::string())));
  std::vector<std::string> ours;
  for (const std::string& name : listed) {
    if (std::find(names.begin(), names.end(), name) != names.end()) ours.push_back(name);
  }
  EXPECT_THAT(ours, ::testing::ElementsAre(names[3], names[4], names[1], names[2], names[0]));
}

TYPED_TEST_P(BackendContract, ServiceNamesAreUsedVerbatim) {
  // Names that trimming, or (where the store tells case apart) case
  // folding, would make one.
  std::vector<std::string> names = {this->Name("verbatim"), this->Name("verbatim "),
                                    this->Name(" verbatim")};
  if (TypeParam::kCaseSensitiveNames) names.push_back(this->Name("Verbatim"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    this->Put(names[i], "account " + std::to_string(i), "password " + std::to_string(i));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    this->ExpectStored(names[i], "account " + std::to_string(i), "password " + std::to_string(i));
  }
  EXPECT_THAT(this->Listed(), ::testing::IsSupersetOf(names));
  // Removing one leaves the others.
  ASSERT_TRUE(this->b().Delete(names[0]).has_value());
  for (std::size_t i = 1; i < names.size(); ++i) {
    this->ExpectStored(names[i], "account " + std::to_string(i), "password " + std::to_string(i));
  }
}

REGISTER_TYPED_TEST_SUITE_P(BackendContract, StoredCredentialsReadBackExactly,
                            MissingServiceIsNotFoundForReadsAndDelete, AddReplacesAndDeleteRemoves,
                            ListIsSortedByBytesWithEachNameOnce, ServiceNamesAreUsedVerbatim);

}  // namespace quorvel::contract
