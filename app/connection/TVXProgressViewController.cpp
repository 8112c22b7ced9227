/*
 * Builds a window-modal dialog whose layout holds one text-free progress bar, kept in a member so
 * that callers can reach it.
 */
#include "TVXProgressViewController.h"

#include <QProgressBar>
#include <QVBoxLayout>

TVXProgressViewController::TVXProgressViewController(QWidget *parent) : QDialog(parent), m_progressIndicator(new QProgressBar(this))
{
    setWindowModality(Qt::WindowModal);
    m_progressIndicator->setRange(0, 0); // indeterminate: spins while shown
    m_progressIndicator->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_progressIndicator);
}
