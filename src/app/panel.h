#pragma once

#include <QFrame>
#include <QString>

namespace vistrel {

// A raised panel with a caption drawn at its centre, beneath its children.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(const QString& caption, QWidget* parent = nullptr);
    const QString& caption() const noexcept { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

} // namespace vistrel
