#pragma once

#include <QDialog>

class QProgressBar;

// A sheet holding only a spinning progress indicator, shown while a background step runs.
class TVXProgressViewController : public QDialog {
    Q_OBJECT
public:
    explicit TVXProgressViewController(QWidget *parent = nullptr);
    QProgressBar *progressIndicator() const { return m_progressIndicator; }

private:
    QProgressBar *m_progressIndicator;
};
