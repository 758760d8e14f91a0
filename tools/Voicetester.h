#pragma once

#include <QDialog>

// The voice tester dialog.
class Voicetester : public QDialog
{
    Q_OBJECT

public:
    explicit Voicetester(QWidget* parent = nullptr);
};
