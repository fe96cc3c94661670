#pragma once

#include <QProxyStyle>
#include <memory>

namespace korvana {

// The program's style: the platform's, except for group boxes, which are drawn as the layouts
// mean them: the caption on the top edge of the frame and the inside in the box's own colour,
// with no tint of the style's; and for drop-down lists, which open below their box with a
// bounded number of rows and a scroll bar. Installed once by the application object.
class Style : public QProxyStyle {
    Q_OBJECT
public:
    Style();
    ~Style() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    std::unique_ptr<QStyle> frames_;
};

}  // namespace korvana
