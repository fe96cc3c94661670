#pragma once

#include <QList>
#include <QLocale>
#include <QVector>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "../support/BoxRecorder.h"
#include "TempStore.h"
#include "store/Store.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/MessageBox.h"

// A fresh store, this copy's connection to it, and a view with its data link per table.
struct StoreViews {
    TempStore store;
    std::unique_ptr<korvana::Store> owned = korvana::Store::forSetting(store.path());
    korvana::Store& connection = *owned;
    std::unique_ptr<korvana::TableView> cad;
    std::unique_ptr<korvana::TableView> msg;
    std::unique_ptr<korvana::DataSource> dsCad;
    std::unique_ptr<korvana::DataSource> dsMsg;

    StoreViews() {
        connection.open();
        cad = std::make_unique<korvana::TableView>(&connection, QStringLiteral("TbCad"));
        msg = std::make_unique<korvana::TableView>(&connection, QStringLiteral("TBMsg"));
        dsCad = std::make_unique<korvana::DataSource>(cad.get());
        dsMsg = std::make_unique<korvana::DataSource>(msg.get());
    }
    ~StoreViews() {
        dsCad.reset();
        dsMsg.reset();
        cad.reset();
        msg.reset();
    }
};

// A shown, active top-level window, so that focus changes really happen offscreen.
inline bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    const bool active = QTest::qWaitForWindowActive(&window);
    QCoreApplication::processEvents();  // what the activation queued (a list's first read)
    return active;
}

inline void usePortugueseLocale() {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}
