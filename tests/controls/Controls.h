#pragma once

#include <QList>
#include <QLocale>
#include <QVector>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "../support/BoxRecorder.h"
#include "TempStore.h"
#include "store/Session.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/MessageBox.h"

// A fresh store, this copy's session on it, and a view with its data link per table.
struct StoreViews {
    TempStore store;
    korvana::Session session{store.path()};
    std::unique_ptr<korvana::TableView> cad;
    std::unique_ptr<korvana::TableView> msg;
    std::unique_ptr<korvana::DataSource> dsCad;
    std::unique_ptr<korvana::DataSource> dsMsg;

    StoreViews() {
        session.store().open();
        cad = std::make_unique<korvana::TableView>(&session.store(), QStringLiteral("TbCad"));
        msg = std::make_unique<korvana::TableView>(&session.store(), QStringLiteral("TBMsg"));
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
