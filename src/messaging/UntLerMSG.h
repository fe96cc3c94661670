#pragma once

#include "store/Session.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntLerMSG.h"

// The read window: one message, and the button that answers it or closes.
class TFrmLerMSG : public korvana::Form {
    Q_OBJECT
public:
    // Its view closed until the mailbox opens it filtered to one message (OpenMessage).
    explicit TFrmLerMSG(korvana::Session& session, QWidget* parent = nullptr);
    ~TFrmLerMSG() override;

    // The mailbox's opening: the view filtered to that message and read (its body too).
    void OpenMessage(qint64 id);
    void SetButtonCaption(const QString& caption) { ui_.BdcResponder->setText(caption); }

signals:
    // "Responder": an answer to the sender, on the same subject. The opener closes this window
    // once the answer is ready and shows the answer modally.
    void answerAsked(const QString& subject, const QString& recipient);

private:
    void BdcResponderClick();

    Ui::TFrmLerMSG ui_;
    korvana::TableView* TbLerMSG = nullptr;
    korvana::DataSource* DsLerMSG = nullptr;
};
