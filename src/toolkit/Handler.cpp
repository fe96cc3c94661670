/*
 * Sorts whatever a handler throws into a text to show or into silence: guard() catches it,
 * reportCurrentException() takes hold of it, and errorText() rethrows it to choose by type.
 */
#include "toolkit/Handler.h"

#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/MessageBox.h"

namespace korvana {

std::optional<QString> errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Abort&) {
        // The silent abort: the action stops, nothing is shown.
        return std::nullopt;
    } catch (const StoreError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Ocorreu um erro inesperado");
    }
}

void reportCurrentException() {
    if (const std::optional<QString> text = errorText(std::current_exception()))
        MessageBox::error(*text);
}

bool guard(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        // Called while the catch block is still open: after it std::current_exception() would be
        // null, which errorText() could not rethrow.
        reportCurrentException();
        return false;
    }
}

}  // namespace korvana
