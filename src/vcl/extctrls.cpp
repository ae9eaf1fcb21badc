#include "vcl/extctrls.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace vcl {
namespace {

class TopLine : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

}  // namespace

TImage::TImage(TForm* form) : TControl(form, new QLabel), label_(static_cast<QLabel*>(widget()))
{
    fireOnMouseRelease();
}

void TImage::LoadPicture(const std::string& resource, int width, int height)
{
    const QString path = QString::fromStdString(resource);
    const QPixmap picture = width > 0 && height > 0 ? QIcon(path).pixmap(QSize(width, height)) : QPixmap(path);
    label_->setPixmap(picture);
    label_->resize(picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize());
}

bool TImage::HasPicture() const
{
    return !label_->pixmap().isNull();
}

TBevel::TBevel(TForm* form, TBevelShape) : TControl(form, new TopLine) {}

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer)
{
    timer_->setInterval(interval_);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        if (OnTimer)
            OnTimer(this);
    });
}

TTimer::~TTimer()
{
    delete timer_;
}

void TTimer::setInterval(int milliseconds)
{
    interval_ = milliseconds;
    timer_->setInterval(milliseconds);
}

void TTimer::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (enabled)
        timer_->start();
    else
        timer_->stop();
}

}  // namespace vcl
