#pragma once

#include <QProgressDialog>
#include <QString>

namespace vistrel {

// The progress of a batch. It stays hidden while the batch shows a message,
// so that the message is the window in front that takes OK and Enter, and
// comes back once the message is closed. It is no modal window: closing the
// main window during a batch cancels it, and Qt lets no close through to a
// window that a modal one blocks.
class BatchProgress : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

    void setVisible(bool visible) override {
        if (visible && held_)
            wanted_ = true;
        else
            QProgressDialog::setVisible(visible);
    }

    // Hidden from hold() to release(), shown again after if it was, or
    // would have been meanwhile.
    void hold() {
        held_ = true;
        wanted_ = isVisible();
        QProgressDialog::setVisible(false);
    }
    void release() {
        held_ = false;
        if (wanted_)
            QProgressDialog::setVisible(true);
    }

    // The file in hand, from a report of the batch's progress: the one
    // started last, until it is done. A report whose count of files done
    // has moved on tells of a file finished, and one whose count has not of
    // a file started; they come in the order they happened, so while files
    // run side by side the name is one of those running, never one done.
    QString inHand(int done, const QString& file) {
        if (done == done_) {
            inHand_ = file;
        } else {
            done_ = done;
            if (file == inHand_)
                inHand_.clear();
        }
        return inHand_;
    }

private:
    QString inHand_;
    int done_ = 0;
    bool held_ = false;
    bool wanted_ = false;
};

} // namespace vistrel
