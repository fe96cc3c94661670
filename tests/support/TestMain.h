#pragma once

#include <QTest>

#include "toolkit/Application.h"

// main() for a Qt Test suite: the program's own application object, which never quits the
// process on terminate(), so tests can assert on the request.
#define KORVANA_TEST_MAIN(TestClass)             \
    int main(int argc, char** argv) {            \
        korvana::Application app(argc, argv);    \
        app.setQuitOnTerminate(false);           \
        app.setTitle(QStringLiteral("Korvana")); \
        QTEST_SET_MAIN_SOURCE_PATH               \
        TestClass test;                          \
        return QTest::qExec(&test, argc, argv);  \
    }
