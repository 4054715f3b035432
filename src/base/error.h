// Failures as values: an Error carries a message and may wrap one cause.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

// One link of an error chain. Error classes that callers must tell apart
// derive from it (see backend/backend.h); plain errors use it as it is.
class ErrorNode {
 public:
  explicit ErrorNode(std::string message) : message_(std::move(message)) {}
  virtual ~ErrorNode() = default;

  const std::string& message() const { return message_; }

 private:
  friend class Error;
  std::string message_;
  std::shared_ptr<const ErrorNode> cause_;
};

// A failure. Cheap to copy; immutable once made.
class [[nodiscard]] Error {
 public:
  // A plain error with this message.
  static Error New(std::string message);
  // An error "context: <the cause's message>" that keeps `cause` as its
  // cause, so that Find still reaches every class in the cause's chain: the
  // one way to add context to an error.
  static Error WithCause(std::string_view context, Error cause);
  // The same of class T (derived from ErrorNode), built from `args` followed
  // by that message.
  template <class T, class... Args>
  static Error WithCause(std::string_view context, Error cause, Args&&... args) {
    std::string message = ContextMessage(context, cause);
    return MakeWithCause<T>(std::move(cause), std::forward<Args>(args)..., std::move(message));
  }
  // An error of class T (derived from ErrorNode), built from `args`.
  template <class T, class... Args>
  static Error Make(Args&&... args) {
    return Error(std::make_shared<const T>(std::forward<Args>(args)...));
  }
  // An error of class T built from `args` that keeps `cause` as its cause,
  // for a message that says what the cause says in words of its own; a
  // context before the cause's message is WithCause's.
  template <class T, class... Args>
  static Error MakeWithCause(Error cause, Args&&... args) {
    auto node = std::make_shared<T>(std::forward<Args>(args)...);
    static_cast<ErrorNode&>(*node).cause_ = std::move(cause.node_);
    return Error(std::move(node));
  }

  const std::string& message() const { return node_->message(); }

  // The wrapped cause, or null when this error wraps none.
  const ErrorNode* cause() const { return node_->cause_.get(); }

  // The first error of class T in this error's chain (itself first), or null.
  template <class T>
  const T* Find() const {
    for (const ErrorNode* n = node_.get(); n != nullptr; n = n->cause_.get()) {
      if (auto* hit = dynamic_cast<const T*>(n)) return hit;
    }
    return nullptr;
  }
  template <class T>
  bool Is() const {
    return Find<T>() != nullptr;
  }

 private:
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}
  // "context: <the cause's message>".
  static std::string ContextMessage(std::string_view context, const Error& cause);
  std::shared_ptr<const ErrorNode> node_;
};

// A value or the error that prevented it.
template <class T>
using Result = std::expected<T, Error>;

// Success with no value, or an error.
using Status = std::expected<void, Error>;

// Shorthand for returning an error from a function that yields Result or Status.
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error::New(std::move(message)));
}

// Lets a failure go on purpose, where nothing useful can be done about it.
// `why` is for the reader: it names the reason, such as "standard error is
// where it would be reported".
template <class T>
void IgnoreError(const std::expected<T, Error>& /*result*/, std::string_view /*why*/) {}

}  // namespace quorvel
