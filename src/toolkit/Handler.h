#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace korvana {

// Runs fn at the handler boundary: StoreError and other errors are shown in the error box,
// Abort shows nothing; nothing unwinds into Qt's frames. Returns false when fn threw.
bool guard(const std::function<void()>& fn);

// Inside a catch block: shows the exception being handled the way guard() does.
void reportCurrentException();

// The text guard() shows for an error; none for the silent abort.
std::optional<QString> errorText(const std::exception_ptr& error);

// Connects a signal to a member handler through guard(). The handler may take the signal's
// arguments or none. method may also be any callable (a lambda), with receiver as the context.
template <typename Sender, typename Signal, typename Receiver, typename Method>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, Receiver* receiver,
                                       Method method) {
    return QObject::connect(sender, signal, receiver, [receiver, method](auto&&... args) {
        guard([&] {
            if constexpr (std::is_member_function_pointer_v<Method>) {
                if constexpr (std::is_invocable_v<Method, Receiver*, decltype(args)...>)
                    std::invoke(method, receiver, std::forward<decltype(args)>(args)...);
                else
                    std::invoke(method, receiver);
            } else {
                if constexpr (std::is_invocable_v<Method, decltype(args)...>)
                    std::invoke(method, std::forward<decltype(args)>(args)...);
                else
                    std::invoke(method);
            }
        });
    });
}

}  // namespace korvana
