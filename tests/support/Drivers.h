#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <utility>

#include "AppFixture.h"
#include "FindControl.h"
#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "toolkit/DBEdit.h"
#include "toolkit/DBLookupComboBox.h"
#include "toolkit/DBMemo.h"

// What a user does in the compose and registration windows, step by step, for the suites that
// go through those steps: real key and mouse events on the windows' controls.
namespace drive {

// Types text key by key, a line break being the Return key. Accented letters come as key
// events carrying their text, which QTest::keyClicks cannot send.
inline void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else if (c.unicode() < 128)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline korvana::DBLookupComboBox* recipients(TFrmEnviarMSG* w) {
    return control<korvana::DBLookupComboBox>(w, "TxtLocUsu");
}

// Chooses a login in the recipient list with the mouse: the list dropped down, the login
// clicked.
inline void pickRecipient(TFrmEnviarMSG* w, const QString& login) {
    korvana::DBLookupComboBox* box = recipients(w);
    const int index = box->findText(login);
    QVERIFY2(index >= 0, qPrintable(login));
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    QTRY_VERIFY(list->isVisible());
    // The open list ignores a release that comes within a double-click time of opening.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect item = list->visualRect(list->model()->index(index, box->modelColumn()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTRY_VERIFY(!list->isVisible());
}

// Chooses a login in the recipient list with the arrow keys.
inline void chooseRecipient(TFrmEnviarMSG* w, const QString& login) {
    korvana::DBLookupComboBox* box = recipients(w);
    const int index = box->findText(login);
    QVERIFY2(index >= 0, qPrintable(login));
    box->setFocus();
    for (int i = 0; i < box->count() && box->currentIndex() != index; ++i)
        QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(box->shownValue(), login);
}

// Fills the compose window: the recipient (none when empty), the subject and the body.
inline void compose(TFrmEnviarMSG* w, const QString& to, const QString& subject,
                    const QString& body, bool byMouse = false) {
    if (!to.isEmpty() && byMouse) pickRecipient(w, to);
    if (!to.isEmpty() && !byMouse) chooseRecipient(w, to);
    type(control<korvana::DBEdit>(w, "TxtAssunto"), subject);
    type(control<korvana::DBMemo>(w, "TxtMSG"), body);
}

// Presses "&Enviar MSG".
inline void send(TFrmEnviarMSG* w) {
    QTest::mouseClick(control<QPushButton>(w, "BdcEnviar"), Qt::LeftButton);
}

// What is typed in the registration window; an empty text leaves its input untouched.
struct Registration {
    QString dn = "010203";
    QString nome = "Ana Souza";
    QString login = "ana";
    QString senha = "s3nha";
    QString conf = "s3nha";
    QString end, cep, bairro, cidade;
};

// Types into an input the way a user does: focus it, go to its start, type.
inline void typeInto(QLineEdit* input, const QString& text) {
    input->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(input, Qt::Key_Home);
    type(input, text);
}

// Opens a registration window the way the login window's link does, and waits until it is the
// active window; nullptr when none became active.
inline TFrmCadUsu* openRegistration() {
    QTest::mouseClick(control<QLabel>(FrmMain, "Label4"), Qt::LeftButton);
    AppFixture::settle();
    TFrmCadUsu* w = FrmCadUsu;
    if (w && !QTest::qWaitForWindowActive(w)) return nullptr;
    return w;
}

inline void fill(TFrmCadUsu* w, const Registration& r) {
    const std::pair<const char*, QString> inputs[] = {
        {"TxtDN", r.dn},       {"TxtNome", r.nome},     {"TxtLogin", r.login},
        {"TxtSenha", r.senha}, {"TxtConfS", r.conf},    {"TxtEnd", r.end},
        {"TxtCep", r.cep},     {"TxtBairro", r.bairro}, {"TxtCidade", r.cidade}};
    for (const auto& [input, text] : inputs) {
        if (!text.isEmpty()) typeInto(control<QLineEdit>(w, input), text);
    }
}

// Presses "&Salvar" and lets what follows happen.
inline void save(TFrmCadUsu* w) {
    QTest::mouseClick(control<QPushButton>(w, "BdcSalvar"), Qt::LeftButton);
    AppFixture::settle();
}

// Opens, fills and saves a registration: the window, gone (nullptr) once it saved and closed.
inline QPointer<TFrmCadUsu> registerAccount(const Registration& r) {
    QPointer<TFrmCadUsu> w = openRegistration();
    if (!w) return w;
    fill(w, r);
    save(w);
    return w;
}

}  // namespace drive
