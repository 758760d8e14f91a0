/*
 * Each published frame schedules a repaint; the paint event copies the display's front buffer into
 * the kept image and draws that at the widget's top left corner.
 */
#include "app/DisplayView.h"

#include "graphics/Display.h"

#include <QPainter>

DisplayView::DisplayView(QWidget* parent)
    : QWidget(parent)
    , display_(new Display(this))
    , frame_(Display::WIDTH, Display::HEIGHT, QImage::Format_RGB888)
{
    setAutoFillBackground(true);
    // Updates asked for before the event loop paints merge into one paint event.
    connect(display_, &Display::framePublished, this, QOverload<>::of(&QWidget::update));
}

void DisplayView::paintEvent(QPaintEvent*)
{
    ++paintCount_;
    // Rows of the frame follow each other without padding (320 pixels of 3 bytes).
    static_assert(Display::BYTES_PER_ROW % 4 == 0, "a QImage row is the display's row");
    display_->copyFrontBuffer(frame_.bits());
    QPainter painter(this);
    painter.drawImage(0, 0, frame_);
}
