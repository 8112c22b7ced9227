#pragma once

#include "DispatchQueue.h"
#include "Error.h"

#include <QMutex>
#include <QMutexLocker>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// An asynchronous result: pending, then fulfilled with a value or rejected with an Error, once.
// Later fulfil/reject calls are ignored and return false.
//
// then/catchError/recover/finally continuations always run on the main queue, asynchronously, never inside
// the call that registers them or the call that settles the promise; continuations of one promise run in
// the order they were registered. A promise may be settled from any thread.
//
// Copies share one state: a copy handed to the producer settles the consumer's promise.
template <typename T>
class Promise;

namespace promise_detail {

template <typename T>
struct IsPromise : std::false_type {};
template <typename U>
struct IsPromise<Promise<U>> : std::true_type {};

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename F, typename T>
struct ResultOf {
    using type = std::invoke_result_t<F, const T &>;
};
template <typename F>
struct ResultOf<F, void> {
    using type = std::invoke_result_t<F>;
};

// The promise a continuation returning R yields: R itself when it is a promise, else Promise<R>.
template <typename R>
struct ChainOf {
    using type = Promise<R>;
};
template <typename U>
struct ChainOf<Promise<U>> {
    using type = Promise<U>;
};

} // namespace promise_detail

template <typename T>
class Promise {
public:
    using Value = T;
    using Stored = promise_detail::Stored<T>;

    Promise() : d(std::make_shared<State>()) {}

    static Promise fulfilled(Stored value) requires(!std::is_void_v<T>)
    {
        Promise p;
        p.fulfill(std::move(value));
        return p;
    }
    static Promise fulfilled() requires std::is_void_v<T>
    {
        Promise p;
        p.fulfill();
        return p;
    }
    static Promise rejected(const Error &error)
    {
        Promise p;
        p.reject(error);
        return p;
    }

    bool fulfill(Stored value) const requires(!std::is_void_v<T>) { return settle(std::move(value), std::nullopt); }
    bool fulfill() const requires std::is_void_v<T> { return settle(Stored{}, std::nullopt); }
    bool reject(const Error &error) const { return settle(std::nullopt, error); }

    // Settles this promise as other settles.
    void adopt(const Promise &other) const
    {
        const Promise self = *this;
        other.whenSettled([self, other] { self.settle(other.storedValue(), other.error()); });
    }

    bool isPending() const { return status() == Status::Pending; }
    bool isFulfilled() const { return status() == Status::Fulfilled; }
    bool isRejected() const { return status() == Status::Rejected; }

    // The value once fulfilled (for Promise<void>, a monostate).
    std::optional<Stored> value() const { return storedValue(); }
    std::optional<Error> error() const
    {
        QMutexLocker lock(&d->mutex);
        return d->error;
    }

    // Runs f(value) once fulfilled; a rejection skips f and passes on. f may return a value, nothing, or a promise
    // whose result the returned promise takes.
    template <typename F>
    auto then(F f) const
    {
        using R = typename promise_detail::ResultOf<F, T>::type;
        using Next = typename promise_detail::ChainOf<R>::type;
        Next next;
        const Promise self = *this;
        whenSettled([self, next, f = std::move(f)]() mutable {
            if (const auto e = self.error()) {
                next.reject(*e);
                return;
            }
            if constexpr (promise_detail::IsPromise<R>::value) {
                next.adopt(self.call(f));
            } else if constexpr (std::is_void_v<R>) {
                self.call(f);
                next.fulfill();
            } else {
                next.fulfill(self.call(f));
            }
        });
        return next;
    }

    // Runs f(error) on rejection. The returned promise settles as this one does, after f has run.
    Promise catchError(std::function<void(const Error &)> f) const
    {
        Promise next;
        const Promise self = *this;
        whenSettled([self, next, f = std::move(f)] {
            if (const auto e = self.error())
                f(*e);
            next.settle(self.storedValue(), self.error());
        });
        return next;
    }

    // On rejection, f(error) supplies a replacement value (or a promise of one); a fulfilment passes on.
    template <typename F>
    Promise recover(F f) const
    {
        Promise next;
        const Promise self = *this;
        whenSettled([self, next, f = std::move(f)]() mutable {
            const auto e = self.error();
            if (!e) {
                next.settle(self.storedValue(), std::nullopt);
                return;
            }
            using R = std::invoke_result_t<F, const Error &>;
            if constexpr (promise_detail::IsPromise<R>::value) {
                next.adopt(f(*e));
            } else if constexpr (std::is_void_v<R>) {
                f(*e);
                next.settle(Stored{}, std::nullopt);
            } else {
                next.fulfill(f(*e));
            }
        });
        return next;
    }

    // Runs f when settled either way. The returned promise settles as this one does, after f has run.
    Promise finally(std::function<void()> f) const
    {
        Promise next;
        const Promise self = *this;
        whenSettled([self, next, f = std::move(f)] {
            f();
            next.settle(self.storedValue(), self.error());
        });
        return next;
    }

    // Queues callback on the main queue once this promise is settled.
    void whenSettled(std::function<void()> callback) const
    {
        {
            QMutexLocker lock(&d->mutex);
            if (d->status == Status::Pending) {
                d->callbacks.push_back(std::move(callback));
                return;
            }
        }
        DispatchQueue::main()->async(std::move(callback));
    }

private:
    template <typename>
    friend class Promise;

    enum class Status { Pending, Fulfilled, Rejected };

    struct State {
        mutable QMutex mutex;
        Status status = Status::Pending;
        std::optional<Stored> value;
        std::optional<Error> error;
        std::vector<std::function<void()>> callbacks;
    };

    Status status() const
    {
        QMutexLocker lock(&d->mutex);
        return d->status;
    }

    std::optional<Stored> storedValue() const
    {
        QMutexLocker lock(&d->mutex);
        return d->value;
    }

    bool settle(std::optional<Stored> value, std::optional<Error> error) const
    {
        std::vector<std::function<void()>> callbacks;
        {
            QMutexLocker lock(&d->mutex);
            if (d->status != Status::Pending)
                return false;
            if (error) {
                d->status = Status::Rejected;
                d->error = std::move(error);
            } else {
                d->status = Status::Fulfilled;
                d->value = std::move(value);
            }
            callbacks.swap(d->callbacks);
        }
        for (auto &callback : callbacks)
            DispatchQueue::main()->async(std::move(callback));
        return true;
    }

    template <typename F>
    decltype(auto) call(F &f) const
    {
        if constexpr (std::is_void_v<T>)
            return f();
        else
            return f(*storedValue());
    }

    std::shared_ptr<State> d;
};

namespace Promises {

// Fulfils with every value, in the order given, once all are fulfilled; rejects with the first rejection.
template <typename T>
Promise<std::vector<T>> all(const std::vector<Promise<T>> &promises) requires(!std::is_void_v<T>)
{
    Promise<std::vector<T>> result;
    if (promises.empty()) {
        result.fulfill({});
        return result;
    }
    auto values = std::make_shared<std::vector<std::optional<T>>>(promises.size());
    auto remaining = std::make_shared<size_t>(promises.size());
    for (size_t i = 0; i < promises.size(); ++i) {
        const Promise<T> p = promises[i];
        p.whenSettled([p, i, values, remaining, result] {
            if (const auto e = p.error()) {
                result.reject(*e);
                return;
            }
            (*values)[i] = p.value();
            if (--*remaining == 0 && result.isPending()) {
                std::vector<T> out;
                out.reserve(values->size());
                for (auto &v : *values)
                    out.push_back(std::move(*v));
                result.fulfill(std::move(out));
            }
        });
    }
    return result;
}

// Fulfils once all are fulfilled; rejects with the first rejection.
Promise<void> all(const std::vector<Promise<void>> &promises);

} // namespace Promises
