#include "toolkit/Style.h"

#include <QStyleFactory>

namespace korvana {

// Qt's "Windows" style draws group boxes the classic way (an etched frame with the caption on
// its top edge, nothing filled); the rest stays with the platform's style.
Style::Style() : frames_(QStyleFactory::create(QStringLiteral("Windows"))) {}

Style::~Style() = default;

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
    if (element == PE_FrameGroupBox && frames_) {
        frames_->drawPrimitive(element, option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                               QPainter* painter, const QWidget* widget) const {
    if (control == CC_GroupBox && frames_) {
        frames_->drawComplexControl(control, option, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect Style::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                            SubControl sub, const QWidget* widget) const {
    if (control == CC_GroupBox && frames_)
        return frames_->subControlRect(control, option, sub, widget);
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

int Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                     QStyleHintReturn* returnData) const {
    // Styles that open a list over its box as a menu (Fusion among them) size it to every item,
    // up to the whole screen, and ignore the combo box's number of visible rows.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace korvana
