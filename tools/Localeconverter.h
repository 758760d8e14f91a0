#pragma once

#include <QFrame>

// The language converter window.
class Localeconverter : public QFrame
{
    Q_OBJECT

public:
    explicit Localeconverter(QWidget* parent = nullptr);
};
