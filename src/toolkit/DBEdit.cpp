#include "toolkit/DBEdit.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <QValidator>

#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/DateText.h"
#include "toolkit/LowerCase.h"
#include "toolkit/MessageBox.h"

namespace korvana {

namespace {

// A typed text that does not convert to its column's type: the input refuses to be left.
class ConversionError : public StoreError {
public:
    using StoreError::StoreError;
};

// The input whose refusal is being shown; other inputs do not check while it runs, so two
// refusing inputs cannot take the focus from each other in turn.
QPointer<DBEdit> refusing;

constexpr int kNoLimit = 32767;  // QLineEdit's own default

bool isWindowFocusChange(const QFocusEvent* event) {
    return event->reason() == Qt::ActiveWindowFocusReason ||
           event->reason() == Qt::PopupFocusReason;
}

// Drops halves of surrogate pairs, left where a length limit cut a character in two.
QString withoutLoneSurrogates(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result += c;
            result += text.at(++i);
        } else if (!c.isSurrogate()) {
            result += c;
        }
    }
    return result;
}

int surrogatePairs(const QString& text) {
    int pairs = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) ++pairs, ++i;
    return pairs;
}

// Undoes an edit that puts a number character other than 0-9 into a digit position of the
// mask, whether typed, pasted or dropped.
class MaskDigits : public QValidator {
public:
    MaskDigits(const EditMask& mask, QObject* parent) : QValidator(parent), mask_(mask) {}
    State validate(QString& input, int&) const override {
        return mask_.digitsAreAscii(input) ? Acceptable : Invalid;
    }

private:
    EditMask mask_;
};

QDate dateOf(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime().date();
    if (value.metaType().id() == QMetaType::QDate) return value.toDate();
    if (value.metaType().id() == QMetaType::QString)
        return QDateTime::fromString(value.toString(), Qt::ISODate).date();
    return {};
}

}  // namespace

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    // Any change not made by the binding itself counts, as the program's own setText does.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!loading_) modified_ = true;
        updateLimit();
    });
    connect(this, &QLineEdit::textEdited, this, &DBEdit::fixTypedText);
}

TableView* DBEdit::view() const { return source_ ? source_->view() : nullptr; }

void DBEdit::bind(DataSource* source, const QString& column) {
    source_ = source;
    column_ = bindField(this, source, column,
                        {[this] { return modified_; }, [this] { return writing_; },
                         [this] { readFromField(); }, [this] { writeToField(); }},
                        binding_);
    disconnect(maskLink_);
    if (TableView* v = view(); v && column_ >= 0) {
        maskLink_ = connect(v, &TableView::editMaskChanged, this, [this](int changed) {
            TableView* v = view();
            if (changed == column_ && v && v->editMask(column_) != mask_) applyMask();
        });
    }
    modified_ = false;
    applyMask();
}

void DBEdit::setLowerCase(bool on) {
    if (on == lowerCase_) return;
    lowerCase_ = on;
    if (editMask_.isEmpty()) setInputValidator();
}

void DBEdit::setInputValidator() {
    if (const QValidator* old = validator()) {
        setValidator(nullptr);
        delete old;
    }
    if (!editMask_.isEmpty())
        setValidator(new MaskDigits(editMask_, this));
    else if (lowerCase_)
        setValidator(new LowerCase(this));
}

void DBEdit::applyMask() {
    TableView* v = view();
    const QString mask = v && column_ >= 0 ? v->editMask(column_) : QString();
    const QString typed = text();
    const bool keepTyped = modified_;
    const bool isDate =
        v && column_ >= 0 && source_->columnDef(column_).type == ColumnType::DateTime;

    loading_ = true;
    mask_ = mask;
    editMask_ = EditMask::parse(mask, isDate ? DateText::layoutOf(QLocale()).separator : QChar());
    setInputValidator();
    if (editMask_.isEmpty()) {
        setInputMask(QString());
        blank_ = u' ';
        limit_ = 0;
        if (v && column_ >= 0) {
            const ColumnDef& def = source_->columnDef(column_);
            if (def.type == ColumnType::Text && def.width > 0) limit_ = def.width;
        }
        updateLimit();
    } else {
        blank_ = hasFocus() ? editMask_.editBlank() : QChar(u' ');
        setInputMask(editMask_.qtMask(blank_));
    }
    loading_ = false;

    if (keepTyped) {
        loading_ = true;
        setShownText(typed);
        loading_ = false;
    } else {
        readFromField();
    }
}

QString DBEdit::text() const {
    if (editMask_.isEmpty()) return QLineEdit::text();
    return editMask_.programText(displayText(), blank_);
}

void DBEdit::setText(const QString& text) { setShownText(text); }

void DBEdit::setShownText(const QString& programText) {
    if (editMask_.isEmpty())
        QLineEdit::setText(programText);
    else
        QLineEdit::setText(editMask_.displayText(programText, blank_));
}

bool DBEdit::isEmptyText() const {
    return editMask_.isEmpty() ? text().isEmpty() : editMask_.isBlank(text());
}

QString DBEdit::fieldText() const {
    TableView* v = view();
    if (!v || column_ < 0) return editMask_.isEmpty() ? QString() : editMask_.blankText();
    const QVariant value = v->currentValue(column_);
    if (source_->columnDef(column_).type == ColumnType::DateTime) {
        const QDate date = dateOf(value);
        if (!date.isValid()) return editMask_.isEmpty() ? QString() : editMask_.blankText();
        if (editMask_.isEmpty()) return QLocale().toString(date, QLocale::ShortFormat);
        const int yearDigits = qBound(2, editMask_.slotCount() - 4, 4);
        return DateText::format(date, QLocale(), yearDigits);
    }
    if (value.isNull() || !value.isValid())
        return editMask_.isEmpty() ? QString() : editMask_.blankText();
    return value.toString();
}

void DBEdit::readFromField() {
    loading_ = true;
    setShownText(fieldText());
    loading_ = false;
    modified_ = false;
    // A value the program puts in shows from its start, as a platform input does (Qt would
    // leave the cursor at its end, and a long text shows only its end).
    setCursorPosition(0);
}

QVariant DBEdit::convertedValue() const {
    const QString typed = text();
    switch (source_->columnDef(column_).type) {
        case ColumnType::DateTime: {
            if (editMask_.isEmpty() && typed.trimmed().isEmpty()) return QVariant();
            const auto date = DateText::parse(typed, QLocale(), QDate::currentDate(),
                                              notAfterToday_ ? DateText::ShortYears::NotAfterToday
                                                             : DateText::ShortYears::AroundToday);
            if (!date)
                throw ConversionError(
                    QStringLiteral("'%1' is not a valid date and time").arg(typed),
                    StoreError::Kind::Invalid);
            return *date;
        }
        case ColumnType::Boolean: {
            const QString word = typed.trimmed().toLower();
            if (word.isEmpty()) return QVariant();
            static const QStringList yes = {"true", "1", "s", "sim", "y", "yes", "verdadeiro"};
            return yes.contains(word);
        }
        case ColumnType::AutoIncrement:
            return typed.trimmed().isEmpty() ? QVariant() : QVariant(typed.trimmed().toLongLong());
        default:
            return typed;
    }
}

void DBEdit::writeToField() {
    TableView* v = view();
    // On a row that is neither pending nor edited, typing is allowed and nothing is stored.
    if (!v || column_ < 0 || !modified_ || !v->isEditing()) return;
    // A post while this input is refusing its text stops silently: the refusal's box is the
    // one the user sees.
    if (refusing == this) throw Abort();
    const QVariant value = convertedValue();
    writing_ = true;
    try {
        v->setCurrentValue(column_, value);
    } catch (...) {
        writing_ = false;
        throw;
    }
    writing_ = false;
    modified_ = false;
    // Show the value as stored (a date typed "1 /2 /03" reads "01/02/03" again).
    if (!hasFocus()) readFromField();
}

bool DBEdit::setBlank(QChar blank) {
    if (editMask_.isEmpty() || blank == blank_) return false;
    const QString shown = text();
    const int cursor = cursorPosition();
    const int selStart = selectionStart();
    const int selLength = selectionLength();
    loading_ = true;
    blank_ = blank;
    setInputMask(editMask_.qtMask(blank));
    setShownText(shown);
    loading_ = false;
    if (selStart >= 0)
        setSelection(selStart, selLength);
    else
        setCursorPosition(cursor);
    return true;
}

void DBEdit::updateLimit(int extraUnits) {
    // A masked input takes its length from the mask; an unbound one keeps the length it was given.
    if (!editMask_.isEmpty() || !view()) return;
    // Qt counts UTF-16 units, the column counts characters: a character outside the basic
    // plane takes two units.
    const int units =
        limit_ > 0 ? limit_ + surrogatePairs(QLineEdit::text()) + extraUnits : kNoLimit;
    if (units == maxLength()) return;
    // Qt sets its text again on a new limit, which moves the cursor to the end.
    const int cursor = cursorPosition();
    const int selStart = selectionStart();
    const int selLength = selectionLength();
    const bool wasLoading = loading_;
    loading_ = true;
    setMaxLength(units);
    loading_ = wasLoading;
    if (selStart >= 0)
        setSelection(selStart, selLength);
    else
        setCursorPosition(cursor);
}

void DBEdit::fixTypedText() {
    if (!editMask_.isEmpty()) return;
    const QString typed = QLineEdit::text();
    QString fixed = withoutLoneSurrogates(typed);
    if (limit_ > 0 && view()) fixed = source_->columnDef(column_).cut(fixed);
    if (fixed == typed) return;
    const int cursor = cursorPosition() - static_cast<int>(typed.size() - fixed.size());
    QLineEdit::setText(fixed);
    setCursorPosition(qBound(0, cursor, static_cast<int>(fixed.size())));
}

void DBEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    const bool entering = setBlank(editMask_.editBlank());
    // Entering by keyboard or by the program: typing starts at the first position (Qt would
    // leave the cursor after the mask, where nothing can be typed).
    if (!editMask_.isEmpty() && event->reason() != Qt::MouseFocusReason) {
        if (isEmptyText())
            setCursorPosition(0);
        else if (entering || !isWindowFocusChange(event))
            selectAll();
    }
}

void DBEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A click lands where it lands; into an empty mask that is after the mask, where typing
    // does nothing: the typing starts at the first position instead.
    if (!editMask_.isEmpty() && isEmptyText()) setCursorPosition(0);
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another window or a popup taking the focus (a message box too) is not leaving the input.
    if (isWindowFocusChange(event)) return;
    setBlank(u' ');
    if (refusing) return;
    leave();
}

void DBEdit::leave() {
    try {
        writeToField();
    } catch (const ConversionError& error) {
        refuse(error.text());
    } catch (const StoreError& error) {
        MessageBox::errorLater(this, error.text());
    } catch (const Abort&) {
        // The refusal of another input is the box the user sees.
    }
}

void DBEdit::refuse(const QString& message) {
    refusing = this;
    QTimer::singleShot(0, this, [this, message] {
        if (isVisible()) {
            setFocus(Qt::OtherFocusReason);
            selectAll();
            MessageBox::error(message);
            // Not every platform gives the activation back to the window after a box.
            if (!window()->isActiveWindow()) window()->activateWindow();
            setFocus(Qt::OtherFocusReason);
            selectAll();
        }
        refusing = nullptr;
    });
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && view() &&
        column_ >= 0 && modified_) {
        readFromField();
        selectAll();
        event->accept();
        return;
    }
    // Qt's mask takes a blank only as the character shown for an empty position.
    if (!editMask_.isEmpty() && blank_ != u' ' && event->text() == QStringLiteral(" ")) {
        QKeyEvent blankKey(event->type(), event->key(), event->modifiers(), QString(blank_),
                           event->isAutoRepeat(), event->count());
        QLineEdit::keyPressEvent(&blankKey);
        event->setAccepted(blankKey.isAccepted());
        return;
    }
    const int typedPairs = surrogatePairs(event->text());
    if (typedPairs > 0) updateLimit(typedPairs);
    QLineEdit::keyPressEvent(event);
    if (typedPairs > 0) updateLimit();
}

}  // namespace korvana
