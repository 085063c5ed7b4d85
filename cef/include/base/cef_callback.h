// base::OnceCallback and base::RepeatingCallback: type-erased bound calls made
// by base::BindOnce / base::BindRepeating (include/base/cef_bind.h).
#ifndef CEF_INCLUDE_BASE_CEF_CALLBACK_H_
#define CEF_INCLUDE_BASE_CEF_CALLBACK_H_
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "include/base/cef_callback_forward.h"

namespace base {
namespace internal {

// What a OnceCallback runs. RunOnce may move the bound arguments out.
template <typename Signature>
class OnceState;
template <typename R, typename... Args>
class OnceState<R(Args...)> {
 public:
  virtual ~OnceState() = default;
  virtual R RunOnce(Args... args) = 0;
  // True when the bound receiver is a WeakPtr that has been invalidated.
  virtual bool IsCancelled() const { return false; }
};

// What a RepeatingCallback runs: the bound arguments stay in place.
template <typename Signature>
class RepeatingState;
template <typename R, typename... Args>
class RepeatingState<R(Args...)> : public OnceState<R(Args...)> {
 public:
  virtual R Run(Args... args) = 0;
  R RunOnce(Args... args) override {
    return Run(std::forward<Args>(args)...);
  }
};

}  // namespace internal

template <typename R, typename... Args>
class OnceCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);

  constexpr OnceCallback() = default;
  OnceCallback(std::nullptr_t) = delete;
  explicit OnceCallback(std::shared_ptr<internal::OnceState<R(Args...)>> state)
      : state_(std::move(state)) {}

  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;

  // A repeating callback can always stand where a once callback is asked for.
  OnceCallback(RepeatingCallback<R(Args...)> other)
      : state_(std::move(other.state_)) {}
  OnceCallback& operator=(RepeatingCallback<R(Args...)> other) {
    state_ = std::move(other.state_);
    return *this;
  }

  bool is_null() const { return !state_; }
  explicit operator bool() const { return !is_null(); }
  bool IsCancelled() const { return state_ && state_->IsCancelled(); }
  bool MaybeValid() const { return state_ && !state_->IsCancelled(); }
  void Reset() { state_.reset(); }

  // Consumes the callback: std::move(callback).Run(...).
  R Run(Args... args) && {
    auto state = std::move(state_);
    return state->RunOnce(std::forward<Args>(args)...);
  }
  R Run(Args... args) & = delete;

 private:
  std::shared_ptr<internal::OnceState<R(Args...)>> state_;
};

template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);

  constexpr RepeatingCallback() = default;
  RepeatingCallback(std::nullptr_t) = delete;
  explicit RepeatingCallback(
      std::shared_ptr<internal::RepeatingState<R(Args...)>> state)
      : state_(std::move(state)) {}

  bool is_null() const { return !state_; }
  explicit operator bool() const { return !is_null(); }
  bool IsCancelled() const { return state_ && state_->IsCancelled(); }
  bool MaybeValid() const { return state_ && !state_->IsCancelled(); }
  void Reset() { state_.reset(); }

  // The state is held for the call so that the callback may reset itself.
  R Run(Args... args) const& {
    auto state = state_;
    return state->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) && {
    auto state = std::move(state_);
    return state->Run(std::forward<Args>(args)...);
  }

  bool operator==(const RepeatingCallback& other) const {
    return state_ == other.state_;
  }
  bool operator!=(const RepeatingCallback& other) const {
    return !operator==(other);
  }

 private:
  friend class OnceCallback<R(Args...)>;
  std::shared_ptr<internal::RepeatingState<R(Args...)>> state_;
};

}  // namespace base

#include "include/base/cef_bind.h"

#endif  // CEF_INCLUDE_BASE_CEF_CALLBACK_H_
