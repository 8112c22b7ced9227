#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

// Logs where a control is on the screen while it shows ("<name> at X,Y WxH.", again whenever that changes: it follows
// every widget the control lies in, its window included) and its focus ("<name> has the focus.", "<name> lost the
// focus."), so that whoever reads the log can point at the control. The name is asked for at each line, as a window
// title it holds may change. Owned by the control. With a part, the place logged is that part of the control (in the
// control's coordinates, asked at each line), for a control that draws several targets.
//
// Main thread only.
class TVXScreenPlaceLog : public QObject {
    Q_OBJECT
public:
    TVXScreenPlaceLog(QWidget *control, std::function<QString()> name, std::function<QRect()> part = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void logPlace();

    QWidget *m_control;
    std::function<QString()> m_name;
    std::function<QRect()> m_part;
    QRect m_logged;
};
