#include "app/SerialMonitor.h"

#include "app/DeviceSimulate.h"
#include "app/SerialComboBox.h"
#include "app/SerialParameters.h"

#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QLabel>

SerialMonitor::SerialMonitor(QWidget* parent)
    : QWidget(parent)
    , box_(new SerialComboBox(this))
    , icon_(new QLabel(this))
{
    // The pictures live in the host library; a static library registers them by hand.
    Q_INIT_RESOURCE(SerialMonitor);
    setObjectName("SerialMonitor");
    setFocusPolicy(Qt::NoFocus);
    open_ = QPixmap(":/Resources/nm_adhoc.png");
    closed_ = QPixmap(":/Resources/nm_no_connection.png");
    box_->setFocusPolicy(Qt::NoFocus);
    // Keys belong to the transmitter's display, even while the list is open.
    box_->view()->setFocusPolicy(Qt::NoFocus);
    icon_->setFixedWidth(qMax(open_.width(), closed_.width()));
    icon_->setPixmap(closed_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(box_);
    layout->addWidget(icon_);
    // Queued: changes come from the firmware thread, and a burst of them makes a few refreshes.
    connect(SerialNotifier::instance(), &SerialNotifier::changed, this, &SerialMonitor::refresh,
            Qt::QueuedConnection);
    refresh();
}

void SerialMonitor::refresh()
{
    // A shared reference: the firmware thread may delete the device link meanwhile.
    const std::shared_ptr<SerialParameters> settings = DeviceSimulate::sharedSettings();
    if (settings && settings->isOpen()) {
        const QString name = settings->portName();
        if (name != box_->currentText() && (!name.isEmpty() || box_->currentIndex() != 0)) {
            const int index = box_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index > 0)
                box_->setCurrentIndex(index);
            else
                box_->fillPortsInfo();
        }
        if (!showsOpen_)
            icon_->setPixmap(open_);
        showsOpen_ = true;
        return;
    }
    box_->setCurrentIndex(0);
    if (showsOpen_)
        icon_->setPixmap(closed_);
    showsOpen_ = false;
}
