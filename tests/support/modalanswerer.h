#pragma once
#include "widgets/messages.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

// Answers modal boxes and prompts while a test drives the real windows. Each planned answer
// matches a modal widget by the start of its window title (or its text, for boxes without a title)
// and acts on it; a modal widget that no plan matches is recorded and rejected, so a fault fails
// fast instead of hanging. Other modal windows (the client's own forms) are left to the test
// unless a plan names their window title.
//
// The client's boxes (Messages::show) are answered before they are shown, through the hook of
// widgets/messages: a box planned with expectBox returns its button at once, an unplanned one is
// recorded and answered as a rejected box is (no button). Only a box whose plan is an action on
// the widget is shown, and found by polling the modal widget as every other prompt is.

class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;
        bool expected = false;
    };

    explicit ModalAnswerer(QObject *parent = nullptr);
    ~ModalAnswerer() override;

    // Answer the next modal widget matching `match` (start of its title or text) by clicking the
    // button of the given StandardButton value (QMessageBox) or, for other dialogs, by `action`.
    void expectBox(const QString &match, int standardButton);
    void expect(const QString &match, std::function<void(QWidget *)> action);
    // Accept a QInputDialog with this double value; cancel it when `accept` is false.
    void expectNumber(double value, bool accept = true);

    const QList<Seen> &seen() const { return m_seen; }
    QStringList titles() const;
    QList<Seen> unexpected() const;
    int pending() const { return m_plans.size(); }
    void clear();

private:
    void poll();
    bool answer(const Messages::Box &box, QMessageBox::StandardButton *button);
    struct Plan
    {
        QString match;
        std::function<void(QWidget *)> action;
        int button = -1; // expectBox's button: answers a box of Messages::show without showing it
    };
    QList<Plan> m_plans;
    QList<Seen> m_seen;
    QTimer m_timer;
    QWidget *m_last = nullptr;
    ModalAnswerer *m_outer = nullptr; // the answerer this one stands in for while it lives
};
