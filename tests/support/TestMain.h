#pragma once

#include <QTest>

#include "toolkit/Application.h"

// Fails the running test: an exception escaped a slot or an event handler and reached the
// application's last-resort catch.
inline void failOnLastResort() {
    QTest::qFail(
        "an exception reached Application::notify: a slot or an event handler let its "
        "error escape",
        __FILE__, __LINE__);
}

// main() for a Qt Test suite: the program's own application object, which never quits the
// process on terminate(), so tests can assert on the request; the last-resort catch armed.
#define KORVANA_TEST_MAIN(TestClass)             \
    int main(int argc, char** argv) {            \
        korvana::Application app(argc, argv);    \
        app.setQuitOnTerminate(false);           \
        app.setTitle(QStringLiteral("Korvana")); \
        app.setLastResortHook(failOnLastResort); \
        QTEST_SET_MAIN_SOURCE_PATH               \
        TestClass test;                          \
        return QTest::qExec(&test, argc, argv);  \
    }
