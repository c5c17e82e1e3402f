#pragma once

#include <deque>
#include <functional>
#include <vector>

#include <QDialog>
#include <QStringList>

#include <gtest/gtest.h>

#include "app/platform.h"

namespace vistrel::test {

// Answers the window's dialogs from a script and records every message box,
// so that no test ever waits for a real modal dialog. Installed for as
// long as it lives.
class ScriptedPrompter : public Prompter {
public:
    struct Message {
        MessageKind kind;
        QString title;
        QString text;
    };

    ScriptedPrompter() { Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(nullptr); }

    // The next file dialog returns these paths (none: the user cancels).
    void answer(QStringList paths) { answers_.push_back(std::move(paths)); }
    void cancel() { answers_.push_back({}); }

    QStringList chooseFiles(QWidget*, const FileRequest& request) override {
        requests.push_back(request);
        if (answers_.empty()) {
            ADD_FAILURE() << "a file dialog was opened that the test did not expect";
            return {};
        }
        QStringList paths = std::move(answers_.front());
        answers_.pop_front();
        return paths;
    }

    void showMessage(QWidget*, MessageKind kind, const QString& title,
                     const QString& text) override {
        messages.push_back({kind, title, text});
        if (onMessage)
            onMessage(messages.back());
    }

    // Plays the user on a dialog of the window's own, shown but not modal;
    // returns whether it was accepted.
    bool runDialog(QWidget*, QDialog& dialog) override {
        if (!onDialog) {
            ADD_FAILURE() << "a dialog was opened that the test did not expect";
            return false;
        }
        dialog.show();
        const bool accepted = onDialog(dialog);
        dialog.hide();
        return accepted;
    }

    QStringList texts() const {
        QStringList all;
        for (const Message& m : messages)
            all << m.text;
        return all;
    }

    std::vector<FileRequest> requests;
    std::vector<Message> messages;
    // Runs while a message box is "on screen".
    std::function<void(const Message&)> onMessage;
    // Runs while one of the window's dialogs is "on screen"; returns
    // whether the user accepted it.
    std::function<bool(QDialog&)> onDialog;

private:
    std::deque<QStringList> answers_;
};

} // namespace vistrel::test
