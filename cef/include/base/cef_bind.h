// base::BindOnce, base::BindRepeating and the argument wrappers
// (base::Unretained, base::Owned, base::RetainedRef).
//
// As in Chromium: a raw pointer to a reference-counted receiver of a bound
// method is retained for the callback's life; a base::WeakPtr receiver makes
// the call a no-op once the pointer is invalidated.
#ifndef CEF_INCLUDE_BASE_CEF_BIND_H_
#define CEF_INCLUDE_BASE_CEF_BIND_H_
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "include/base/cef_callback.h"
#include "include/base/cef_scoped_refptr.h"
#include "include/base/cef_weak_ptr.h"

namespace base {
namespace internal {

// Turns a functor and some leading arguments into a callback that takes only the remaining ones.
// BindOnce and BindRepeating work out the leftover signature with FunctorTraits, store the
// arguments in a tuple built by MakeBoundTuple, and put functor and tuple into a shared state
// object held by the callback. Running the callback reaches InvokeBound, which unwraps the stored
// arguments, appends those given to Run and makes the call. The once path moves stored arguments
// out; the repeating path passes them as lvalues so that they last for the next run. A method's
// receiver is tuple element 0 and is handled apart from the rest.
template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* o) : ptr_(o) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

// Ties the object's life to the bound state. The functor gets a raw pointer, and the object is
// deleted when the last copy of the wrapper goes, not at the end of a repeating callback's run.
template <typename T>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(T* o) : ptr_(o) {}
  explicit OwnedWrapper(std::unique_ptr<T>&& o) : ptr_(std::move(o)) {}
  T* get() const { return ptr_.get(); }

 private:
  std::shared_ptr<T> ptr_;  // Shared so that a repeating callback may copy it.
};

// Keeps a counted reference in the bound state while the functor receives a plain T*. It serves
// arguments other than the receiver, since MakeBoundTuple turns only a raw receiver pointer into a
// scoped_refptr.
template <typename T>
class RetainedRefWrapper {
 public:
  explicit RetainedRefWrapper(T* o) : ptr_(o) {}
  explicit RetainedRefWrapper(scoped_refptr<T> o) : ptr_(std::move(o)) {}
  T* get() const { return ptr_.get(); }

 private:
  scoped_refptr<T> ptr_;
};

// --- Signature arithmetic ---------------------------------------------------

template <typename... T>
struct TypeList {};

// Removes the first N types from a list, one per step. DropTypeList<1, TypeList<int, bool>>
// recurses to DropTypeList<0, TypeList<bool>>, which lands in this primary template and ends as
// TypeList<bool>.
template <std::size_t N, typename List>
struct DropTypeList {
  using type = List;
};
// Without the constraint, N == 0 would also match here and N - 1 would wrap around to the largest
// size_t, dropping the whole list.
template <std::size_t N, typename H, typename... T>
  requires(N > 0)
struct DropTypeList<N, TypeList<H, T...>> {
  using type = typename DropTypeList<N - 1, TypeList<T...>>::type;
};

template <typename R, typename List>
struct MakeSignature;
template <typename R, typename... A>
struct MakeSignature<R, TypeList<A...>> {
  using type = R(A...);
};

// Left undefined, so a functor that fits no specialization fails to compile. That includes generic
// lambdas and classes with an overloaded operator(), because &F::operator() does not name a single
// function there.
template <typename F, typename = void>
struct FunctorTraits;

template <typename R, typename... A>
struct FunctorTraits<R (*)(A...)> {
  using Return = R;
  using Params = TypeList<A...>;
  static constexpr bool is_method = false;
};
// Since C++17 noexcept is part of the function type, so the noexcept forms need a match of their
// own; they inherit everything from the plain form.
template <typename R, typename... A>
struct FunctorTraits<R (*)(A...) noexcept> : FunctorTraits<R (*)(A...)> {};

template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...)> {
  using Return = R;
  using Params = TypeList<A...>;
  static constexpr bool is_method = true;
};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) const> : FunctorTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) noexcept>
    : FunctorTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FunctorTraits<R (C::*)(A...) const noexcept>
    : FunctorTraits<R (C::*)(A...)> {};

// Callbacks can be bound again (currying further arguments).
template <typename R, typename... A>
struct FunctorTraits<OnceCallback<R(A...)>> {
  using Return = R;
  using Params = TypeList<A...>;
  static constexpr bool is_method = false;
};
template <typename R, typename... A>
struct FunctorTraits<RepeatingCallback<R(A...)>> {
  using Return = R;
  using Params = TypeList<A...>;
  static constexpr bool is_method = false;
};

// Lambdas and other function objects.
template <typename F>
struct FunctorTraits<F, std::void_t<decltype(&F::operator())>> {
  using Method = FunctorTraits<decltype(&F::operator())>;
  using Return = typename Method::Return;
  using Params = typename Method::Params;
  // Method::is_method is true because operator() is a member function, but the function object
  // itself is the functor and no receiver is bound. Passing that value on would put the argument
  // count off by one.
  static constexpr bool is_method = false;
};

// The receiver of a method counts among the bound arguments but not among
// the method's parameters.
template <typename F, std::size_t BoundCount>
using UnboundSignature = typename MakeSignature<
    typename FunctorTraits<F>::Return,
    typename DropTypeList<BoundCount - (FunctorTraits<F>::is_method ? 1 : 0),
                          typename FunctorTraits<F>::Params>::type>::type;

// --- Storage and unwrapping of bound arguments -------------------------------

template <typename T>
concept RefCountedType = requires(T* p) {
  p->AddRef();
  p->Release();
};

template <typename T>
struct ReceiverStorage {
  using type = T;
};
// Applies only to raw pointers to counted types. A raw pointer to any other type is stored as
// given, and its object must then outlive the callback.
template <typename T>
  requires RefCountedType<T>
struct ReceiverStorage<T*> {
  using type = scoped_refptr<T>;
};

template <typename T>
struct IsArgWrapper : std::false_type {};
template <typename T>
struct IsArgWrapper<UnretainedWrapper<T>> : std::true_type {};
template <typename T>
struct IsArgWrapper<OwnedWrapper<T>> : std::true_type {};
template <typename T>
struct IsArgWrapper<RetainedRefWrapper<T>> : std::true_type {};
// Lets std::ref(x) reach a T& parameter: the tuple stores the reference_wrapper, and Unwrap hands
// on the T& inside it.
template <typename T>
struct IsArgWrapper<std::reference_wrapper<T>> : std::true_type {};

// Wrappers hand over what they wrap; anything else passes as it is.
template <typename T>
decltype(auto) Unwrap(T&& o) {
  // With decltype(auto) a wrapper yields what its get() returns, while any other argument comes
  // back as a reference to the stored object, so nothing is copied at this point.
  if constexpr (IsArgWrapper<std::remove_cvref_t<T>>::value)
    return o.get();
  else
    return std::forward<T>(o);
}

// These overloads reduce each accepted kind of stored receiver to a raw pointer for std::invoke.
// Only the WeakPtr overload checks for invalidation, giving null in that case.
template <typename T>
auto* ReceiverPointer(T* p) {
  return p;
}
template <typename T>
T* ReceiverPointer(const scoped_refptr<T>& p) {
  return p.get();
}
template <typename T>
T* ReceiverPointer(const WeakPtr<T>& p) {
  return p.get();
}
template <typename T>
T* ReceiverPointer(const UnretainedWrapper<T>& p) {
  return p.get();
}
template <typename T>
T* ReceiverPointer(const RetainedRefWrapper<T>& p) {
  return p.get();
}
template <typename T>
T* ReceiverPointer(const OwnedWrapper<T>& p) {
  return p.get();
}

template <typename T>
struct IsOnceCallback : std::false_type {};
template <typename S>
struct IsOnceCallback<OnceCallback<S>> : std::true_type {};
template <typename T>
struct IsRepeatingCallback : std::false_type {};
template <typename S>
struct IsRepeatingCallback<RepeatingCallback<S>> : std::true_type {};

// Calls a function object, or runs a callback.
template <bool kMove, typename F, typename... Args>
decltype(auto) InvokeFunctor(F& functor, Args&&... args) {
  // OnceCallback::Run exists only for rvalues, hence the move. A RepeatingCallback is run as an
  // lvalue so that it keeps its state.
  if constexpr (IsOnceCallback<F>::value)
    return std::move(functor).Run(std::forward<Args>(args)...);
  else if constexpr (IsRepeatingCallback<F>::value)
    return functor.Run(std::forward<Args>(args)...);
  else if constexpr (kMove)
    return std::invoke(std::move(functor), std::forward<Args>(args)...);
  else
    return std::invoke(functor, std::forward<Args>(args)...);
}

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

// Calls the functor with the bound arguments (moved when |kMove|) followed by
// the arguments given to Run.
template <bool kMove, typename F, typename Tuple, std::size_t... I,
          typename... Unbound>
decltype(auto) InvokeBound(F& functor, Tuple& bound, std::index_sequence<I...>,
                           Unbound&&... unbound) {
  // The explicit decltype(auto) return type matters: plain auto would return by value, copying
  // each argument of a repeating callback and breaking T& parameters.
  auto arg = [](auto& a) -> decltype(auto) {
    if constexpr (kMove)
      return Unwrap(std::move(a));
    else
      return Unwrap(a);
  };
  if constexpr (FunctorTraits<F>::is_method) {
    // Read once, so that the null test and the call below use the same pointer even if the WeakPtr
    // is invalidated in between.
    auto* receiver = ReceiverPointer(std::get<0>(bound));
    using R = typename FunctorTraits<F>::Return;
    if constexpr (IsWeakPtr<std::tuple_element_t<0, Tuple>>::value) {
      // A call dropped for a dead receiver has no value to return.
      static_assert(std::is_void_v<R>,
                    "A method bound to a WeakPtr must return void");
      if (!receiver)
        return;
    }
    return std::invoke(functor, receiver, arg(std::get<I + 1>(bound))...,
                       std::forward<Unbound>(unbound)...);
  } else {
    return InvokeFunctor<kMove>(functor, arg(std::get<I>(bound))...,
                                std::forward<Unbound>(unbound)...);
  }
}

// Number of bound arguments without the receiver; it sets the length of the index sequence for
// InvokeBound. A tuple of 3 gives 2 for a method and 3 for a function.
template <typename F, typename Tuple>
constexpr std::size_t kInvokeArgCount =
    std::tuple_size_v<Tuple> - (FunctorTraits<F>::is_method ? 1 : 0);

template <typename F, typename Tuple>
bool BoundIsCancelled(const Tuple& bound) {
  // The weak test is nested rather than joined with &&, because tuple_element_t<0, Tuple> must not
  // be instantiated for an empty tuple. A WeakPtr bound as an ordinary argument does not cancel
  // the call.
  if constexpr (FunctorTraits<F>::is_method && std::tuple_size_v<Tuple> > 0) {
    if constexpr (IsWeakPtr<std::tuple_element_t<0, Tuple>>::value)
      return !std::get<0>(bound);
  }
  return false;
}

template <typename F, typename Signature, typename Tuple>
class OnceBindState;
template <typename F, typename R, typename... A, typename Tuple>
class OnceBindState<F, R(A...), Tuple> : public OnceState<R(A...)> {
 public:
  OnceBindState(F functor, Tuple bound)
      : functor_(std::move(functor)), bound_(std::move(bound)) {}
  R RunOnce(A... args) override {
    // Moves the stored arguments into the call, which is why this state can serve one run only and
    // why move-only arguments such as std::unique_ptr can be bound.
    return static_cast<R>(InvokeBound<true>(
        functor_, bound_,
        std::make_index_sequence<kInvokeArgCount<F, Tuple>>(),
        std::forward<A>(args)...));
  }
  bool IsCancelled() const override { return BoundIsCancelled<F>(bound_); }

 private:
  F functor_;
  Tuple bound_;
};

template <typename F, typename Signature, typename Tuple>
class RepeatingBindState;
template <typename F, typename R, typename... A, typename Tuple>
class RepeatingBindState<F, R(A...), Tuple> : public RepeatingState<R(A...)> {
 public:
  RepeatingBindState(F functor, Tuple bound)
      : functor_(std::move(functor)), bound_(std::move(bound)) {}
  R Run(A... args) override {
    // The arguments stay in bound_ and are passed as lvalues, so a by-value parameter gets a fresh
    // copy on each run, and a change made through a T& parameter is seen by the next run.
    return static_cast<R>(InvokeBound<false>(
        functor_, bound_,
        std::make_index_sequence<kInvokeArgCount<F, Tuple>>(),
        std::forward<A>(args)...));
  }
  bool IsCancelled() const override { return BoundIsCancelled<F>(bound_); }

 private:
  F functor_;
  Tuple bound_;
};

// Arguments are stored by decayed type: references become values and arrays become pointers, so a
// string literal is held as const char* and its text is not copied.
template <typename F, typename... Bound>
auto MakeBoundTuple(Bound&&... bound) {
  if constexpr (FunctorTraits<F>::is_method) {
    return [](auto&& receiver, auto&&... rest) {
      using Receiver = typename ReceiverStorage<
          std::decay_t<decltype(receiver)>>::type;
      // The tuple type is spelled out because std::make_tuple would turn a reference_wrapper into
      // a plain reference. Building Receiver from a raw counted pointer takes the reference here,
      // at bind time.
      return std::tuple<Receiver, std::decay_t<decltype(rest)>...>(
          Receiver(std::forward<decltype(receiver)>(receiver)),
          std::forward<decltype(rest)>(rest)...);
    }(std::forward<Bound>(bound)...);
  } else {
    return std::tuple<std::decay_t<Bound>...>(std::forward<Bound>(bound)...);
  }
}

}  // namespace internal

// The count of Args includes the receiver. For a void method taking (int, bool), binding the
// receiver and an int gives 2 - 1 = 1 type to drop, and so a callback of type void(bool).
template <typename Functor, typename... Args>
auto BindOnce(Functor&& functor, Args&&... args) {
  using F = std::decay_t<Functor>;
  using Signature = internal::UnboundSignature<F, sizeof...(Args)>;
  auto bound = internal::MakeBoundTuple<F>(std::forward<Args>(args)...);
  using State = internal::OnceBindState<F, Signature, decltype(bound)>;
  return OnceCallback<Signature>(std::make_shared<State>(
      F(std::forward<Functor>(functor)), std::move(bound)));
}

// Copies of the resulting callback share one state, so changes that a run makes to the functor or
// the bound arguments show up in all of them.
template <typename Functor, typename... Args>
auto BindRepeating(Functor&& functor, Args&&... args) {
  using F = std::decay_t<Functor>;
  using Signature = internal::UnboundSignature<F, sizeof...(Args)>;
  auto bound = internal::MakeBoundTuple<F>(std::forward<Args>(args)...);
  using State = internal::RepeatingBindState<F, Signature, decltype(bound)>;
  return RepeatingCallback<Signature>(std::make_shared<State>(
      F(std::forward<Functor>(functor)), std::move(bound)));
}

// Opts out of retention: the caller must keep the object alive for as long as the callback may
// run.
template <typename T>
internal::UnretainedWrapper<T> Unretained(T* o) {
  return internal::UnretainedWrapper<T>(o);
}

// Takes ownership at once, so the object is deleted even if the callback is dropped without being
// run.
template <typename T>
internal::OwnedWrapper<T> Owned(T* o) {
  return internal::OwnedWrapper<T>(o);
}
template <typename T>
internal::OwnedWrapper<T> Owned(std::unique_ptr<T>&& o) {
  return internal::OwnedWrapper<T>(std::move(o));
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(T* o) {
  return internal::RetainedRefWrapper<T>(o);
}
template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(scoped_refptr<T> o) {
  return internal::RetainedRefWrapper<T>(std::move(o));
}

// A callback of any void signature that does nothing.
class DoNothing {
 public:
  // The argument types are deduced from the callback type being converted to, so one DoNothing()
  // fits wherever a void callback is expected.
  template <typename... Args>
  operator OnceCallback<void(Args...)>() const {
    return BindOnce([](Args...) {});
  }
  template <typename... Args>
  operator RepeatingCallback<void(Args...)>() const {
    return BindRepeating([](Args...) {});
  }
};

}  // namespace base

#endif  // CEF_INCLUDE_BASE_CEF_BIND_H_
