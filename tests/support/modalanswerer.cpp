/*
 * Answers dialogs for a test in two ways. Boxes built by Messages::show reach answer() through a
 * hook set in the constructor, which picks a button from a plan without showing the box. Every
 * other modal widget is found by poll(), which a 20 ms timer runs, and is handed to a plan's
 * action or rejected. Answerers nest: the global pointer names the newest, each keeps the one it
 * replaced, and the hook is removed once none is left. Plans are tried in the order they were
 * added, the first match is consumed, and each dialog is recorded in m_seen, flagged if a plan
 * expected it.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace {
ModalAnswerer *g_active = nullptr; // the answerer the boxes of Messages::show go to
} // namespace

ModalAnswerer::ModalAnswerer(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
    // Kept so the destructor can hand the role back to the answerer this one replaced.
    m_outer = g_active;
    g_active = this;
    // The hook forwards to whichever answerer is active when a box is built, and returns false
    // when none is.
    Messages::setAnswerer([](const Messages::Box &box, QMessageBox::StandardButton *button) {
        return g_active && g_active->answer(box, button);
    });
}

ModalAnswerer::~ModalAnswerer()
{
    // Only the active answerer restores the previous one; once no answerer is left, the hook is
    // cleared.
    if (g_active == this)
        g_active = m_outer;
    if (!g_active)
        Messages::setAnswerer({});
}

bool ModalAnswerer::answer(const Messages::Box &box, QMessageBox::StandardButton *button)
{
    Seen seen{QStringLiteral("QMessageBox"), box.title, box.text};
    // Plans with an empty match, made by expectNumber, are skipped here because they are meant
    // only for input dialogs.
    for (int i = 0; i < m_plans.size(); ++i) {
        const QString &m = m_plans[i].match;
        if (m.isEmpty() || !(box.title.startsWith(m) || box.text.startsWith(m)))
            continue;
        // A plan made by expect() has no button, so false lets the box be shown. The plan stays in
        // the list for poll() to act on.
        if (m_plans[i].button < 0)
            return false; // the plan acts on the widget: shown, and answered by the poll
        // The plan is consumed. If the box lacks the planned button, it is answered with NoButton,
        // e.g. Yes planned for a box that only has OK.
        const auto planned = QMessageBox::StandardButton(m_plans.takeAt(i).button);
        *button = box.buttons.testFlag(planned) ? planned : QMessageBox::NoButton;
        seen.expected = true;
        m_seen.append(seen);
        return true;
    }
    // An unplanned box is recorded as unexpected and answered as rejected; returning true keeps it
    // from being shown.
    m_seen.append(seen);
    *button = QMessageBox::NoButton;
    return true;
}

void ModalAnswerer::expectBox(const QString &match, int standardButton)
{
    // The action covers a box that does reach the screen: it clicks the planned button, or rejects
    // the dialog when there is no such button.
    expect(match, [standardButton](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QAbstractButton *b = box->button(QMessageBox::StandardButton(standardButton))) {
                b->click();
                return;
            }
        }
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
    // Setting the button after expect() lets answer() settle Messages::show boxes without showing
    // them.
    m_plans.last().button = standardButton;
}

void ModalAnswerer::expect(const QString &match, std::function<void(QWidget *)> action)
{
    m_plans.append({match, std::move(action)});
}

void ModalAnswerer::expectNumber(double value, bool accept)
{
    // An empty match makes poll() apply this plan to the next QInputDialog, whatever its title.
    expect(QString(), [value, accept](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        if (!input) {
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            return;
        }
        if (accept) {
            input->setDoubleValue(value);
            input->accept();
        } else {
            input->reject();
        }
    });
}

QStringList ModalAnswerer::titles() const
{
    QStringList out;
    for (const Seen &s : m_seen)
        out << s.title;
    return out;
}

QList<ModalAnswerer::Seen> ModalAnswerer::unexpected() const
{
    QList<Seen> out;
    for (const Seen &s : m_seen)
        if (!s.expected)
            out << s;
    return out;
}

void ModalAnswerer::clear()
{
    m_plans.clear();
    m_seen.clear();
}

void ModalAnswerer::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    // Only dialogs that block (boxes and prompts) are answered; the client's own modal
    // windows under test are driven by the test itself.
    const bool isBox = qobject_cast<QMessageBox *>(w) || qobject_cast<QInputDialog *>(w);
    if (!isBox) {
        // Another modal window (a form of the client): answered only when a plan names its title.
        bool planned = false;
        for (const Plan &p : qAsConst(m_plans))
            planned = planned || (!p.match.isEmpty() && w->windowTitle().startsWith(p.match));
        if (!planned)
            return;
    }
    // m_last keeps a dialog that was already answered but is still closing from being handled
    // twice; it is cleared when that widget is destroyed.
    if (w == m_last)
        return; // already answered; waiting for it to close
    m_last = w;
    QPointer<QWidget> guard(w);
    connect(w, &QObject::destroyed, this, [this, w] {
        if (m_last == w)
            m_last = nullptr;
    });

    Seen seen;
    seen.className = QString::fromLatin1(w->metaObject()->className());
    seen.title = w->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(w))
        seen.text = box->text();
    else if (auto *input = qobject_cast<QInputDialog *>(w))
        seen.text = input->labelText();

    for (int i = 0; i < m_plans.size(); ++i) {
        const QString &m = m_plans[i].match;
        const bool isInput = qobject_cast<QInputDialog *>(w) != nullptr;
        // An empty match fits only input dialogs; any other match must begin the title or, for
        // boxes and prompts, the text.
        const bool matches = m.isEmpty() ? isInput : (seen.title.startsWith(m) || seen.text.startsWith(m));
        if (matches) {
            // The plan is removed before its action runs, so it can answer only once.
            Plan plan = m_plans.takeAt(i);
            seen.expected = true;
            m_seen.append(seen);
            plan.action(w);
            // For forms, and for boxes already hidden, m_last is reset so the next modal widget,
            // even the same one shown again, is handled; a box still visible stays in m_last until
            // it closes.
            if (!isBox || (guard && !guard->isVisible()))
                m_last = nullptr;
            return;
        }
    }
    // Anything unplanned is recorded as unexpected and rejected, so a test fails instead of
    // waiting on it.
    m_seen.append(seen);
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
}
