#include "toolkit/Handler.h"

#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/MessageBox.h"

namespace korvana {

void reportCurrentException() {
    try {
        throw;
    } catch (const Abort&) {
        // The silent abort: the action stops, nothing is shown.
    } catch (const StoreError& e) {
        MessageBox::error(e.text());
    } catch (const std::exception& e) {
        MessageBox::error(QString::fromUtf8(e.what()));
    } catch (...) {
        MessageBox::error(QStringLiteral("Ocorreu um erro inesperado"));
    }
}

bool guard(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

}  // namespace korvana
